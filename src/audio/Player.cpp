/*
 * Opens a recording by name and starts it; the new playback is opened before the old one is
 * destroyed.
 */
#include "audio/Player.h"

#include "common/AppFolder.h"

namespace blumo {

Player::Player(AudioPlayer& platform) : platform_(platform)
{
}

void Player::playRecording(const QString& fileName)
{
    player_ = platform_.open(recordingsFolder() + QLatin1Char('/') + fileName);
    if (player_)
        player_->play();
}

} // namespace blumo
