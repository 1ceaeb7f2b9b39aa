#pragma once

#include <QString>

#include <memory>

namespace blumo {

// One file being played. Playback ends by itself or when this object is destroyed.
class AudioPlayback {
public:
    virtual ~AudioPlayback() = default;
    virtual void play() = 0;
};

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    // A player for the file; null when it cannot be read. A file that turns out not to be
    // audio plays as silence.
    virtual std::unique_ptr<AudioPlayback> open(const QString& path) = 0;
};

} // namespace blumo
