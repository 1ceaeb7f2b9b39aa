#pragma once

#include "platform/AudioPlayback.h"
#include "platform/SoundOutput.h"

namespace blumo {

// Recordings played with QMediaPlayer (the FFmpeg backend, chosen in main).
class QtAudioPlayer : public AudioPlayer {
public:
    std::unique_ptr<AudioPlayback> open(const QString& path) override;
};

// Short sounds played with QSoundEffect.
class QtSoundOutput : public SoundOutput {
public:
    std::unique_ptr<LoadedSound> load(const QString& path) override;
};

} // namespace blumo
