/*
 * Checks that Player keeps one playback at a time: starting a recording ends the one before it,
 * even when the new file turns out to be unplayable. The fake platform player logs what was opened
 * and whether it is still alive.
 */
#include "audio/Player.h"

#include "common/AppFolder.h"
#include "fakes/FakeAudio.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

TEST(PlayerTest, GIVEN_a_playback_WHEN_another_starts_THEN_the_first_ends_and_the_second_plays)
{
    TempHome home;
    FakeAudioPlayer platform;
    Player player{platform};
    player.playRecording(QStringLiteral("A.m4a"));
    player.playRecording(QStringLiteral("B.m4a"));
    ASSERT_EQ(platform.opened.size(), 2u);
    EXPECT_FALSE(platform.opened[0]->alive);
    EXPECT_TRUE(platform.opened[1]->playing);
    // Player is given a bare file name and looks it up in the recordings folder.
    EXPECT_EQ(platform.opened[1]->path, recordingsFolder() + QStringLiteral("/B.m4a"));
}

TEST(PlayerTest, GIVEN_a_file_that_cannot_be_played_THEN_silence_and_the_slot_is_empty)
{
    TempHome home;
    FakeAudioPlayer platform;
    Player player{platform};
    player.playRecording(QStringLiteral("A.m4a"));
    platform.unplayable.insert(recordingsFolder() + QStringLiteral("/broken.m4a"));
    player.playRecording(QStringLiteral("broken.m4a"));
    EXPECT_FALSE(platform.opened[0]->alive) << "the earlier playback ends all the same";
    EXPECT_FALSE(player.hasPlayer());
}

} // namespace
