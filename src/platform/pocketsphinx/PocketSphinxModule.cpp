/*
 * Exports a table with one function, which makes the PocketSphinx engine.
 */
#include "platform/pocketsphinx/PocketSphinxModule.h"

#include "platform/modules/ModuleEntry.h"
#include "platform/pocketsphinx/PocketSphinxSpeech.h"

namespace blumo {

namespace {

const PocketSphinxModule table{
    [](const Settings& settings, AudioDecoder& decoder, QThread* home) {
        auto speech = std::make_unique<PocketSphinxSpeech>(settings, decoder);
        // Done before the engine is handed out, so that no answer is queued on the wrong thread.
        speech->answerOn(home);
        return std::unique_ptr<SpeechRecognition>(std::move(speech));
    },
};

} // namespace

} // namespace blumo

BLUMO_MODULE_ENTRY(blumo::table)
