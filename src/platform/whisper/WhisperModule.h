#pragma once

#include "platform/AudioDecoder.h"
#include "platform/SpeechRecognition.h"
#include "platform/whisper/WhisperModelFile.h"

#include <QThread>

#include <memory>

namespace blumo {

// The whisper engine as a module of its own (libblumo-whisper.so), loaded the first time a
// recording is transcribed with a whisper model.
struct WhisperModule {
    static constexpr const char* name = "whisper";
    // language: "auto" lets the model tell, empty takes the recognizer's locale. The engine
    // answers authorization on `home`, a thread that runs an event loop.
    std::unique_ptr<SpeechRecognition> (*speech)(const WhisperModelFile& model, AudioDecoder& decoder,
                                                 const QString& language, QThread* home);
};

} // namespace blumo
