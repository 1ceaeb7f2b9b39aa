#pragma once

#include "platform/AudioCapture.h"
#include "platform/AudioPlayback.h"
#include "platform/SoundOutput.h"

#include <memory>

namespace blumo {

// Qt Multimedia as a module of its own (libblumo-qtmedia.so), loaded the first time the
// microphone, a recording or a sound is used.
struct QtMediaModule {
    static constexpr const char* name = "qtmedia";
    std::unique_ptr<AudioCapture> (*capture)();
    std::unique_ptr<MicrophonePermission> (*permission)();
    std::unique_ptr<AudioPlayer> (*player)();
    std::unique_ptr<SoundOutput> (*sounds)();
};

} // namespace blumo
