#pragma once

#include "platform/AudioDecoder.h"
#include "platform/Settings.h"
#include "platform/SpeechRecognition.h"

#include <QThread>

#include <memory>

namespace blumo {

// PocketSphinx as a module of its own (libblumo-pocketsphinx.so), loaded the first time a
// recording is transcribed.
struct PocketSphinxModule {
    static constexpr const char* name = "pocketsphinx";
    // The engine reads the settings and answers on `home`, a thread that runs an event loop.
    std::unique_ptr<SpeechRecognition> (*speech)(const Settings& settings, AudioDecoder& decoder, QThread* home);
};

} // namespace blumo
