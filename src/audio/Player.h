#pragma once

#include "platform/AudioPlayback.h"

#include <QString>

#include <memory>

namespace blumo {

// Plays recordings back, one at a time: a new playback ends the one before. There is no stop,
// pause or end-of-playback handling; a playback ends by itself or when replaced.
class Player {
public:
    explicit Player(AudioPlayer& platform);

    // Plays the named file of the recordings folder; a file that cannot be played is silence.
    void playRecording(const QString& fileName);

    bool hasPlayer() const { return bool(player_); }

private:
    AudioPlayer& platform_;
    std::unique_ptr<AudioPlayback> player_;
};

} // namespace blumo
