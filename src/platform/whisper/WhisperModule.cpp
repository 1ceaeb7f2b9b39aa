/*
 * Fills the module's table with one factory, which builds a WhisperSpeech for a model and
 * language, moves its answers to the home thread and hands it out as a SpeechRecognition.
 */
#include "platform/whisper/WhisperModule.h"

#include "platform/modules/ModuleEntry.h"
#include "platform/whisper/WhisperSpeech.h"

namespace blumo {

namespace {

const WhisperModule table{
    [](const WhisperModelFile& model, AudioDecoder& decoder, const QString& language, QThread* home) {
        WhisperSpeech::Options options;
        options.language = language;
        auto speech = std::make_unique<WhisperSpeech>(model, decoder, options);
        speech->answerOn(home);
        return std::unique_ptr<SpeechRecognition>(std::move(speech));
    },
};

} // namespace

} // namespace blumo

BLUMO_MODULE_ENTRY(blumo::table)
