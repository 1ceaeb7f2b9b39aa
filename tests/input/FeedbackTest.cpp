/*
 * Checks how feedback pairs each sound with a haptic, spaces sounds out and silences them, using a
 * fake output, fake haptics and a clock held in a plain variable. A test moves that clock through
 * playAt() and then compares the feedback's own log with what reached the fakes. The log also
 * holds dropped sounds with their reason, so the two can differ on purpose. The last tests leave
 * the fixture and check the shared instance and the installed sound files.
 */
#include "input/Feedback.h"

#include "fakes/FakeSound.h"

#include <gtest/gtest.h>

#include <limits>

using namespace blumo;
using namespace blumo::test;

namespace {

using Event = Feedback::Event;

const QString sound = QStringLiteral("sound");
const QString haptic = QStringLiteral("haptic");

class FeedbackTest : public testing::Test {
protected:
    // The clock is set first because the feedback reads it through the seam while it plays.
    void playAt(double at, Sound s)
    {
        now = at;
        feedback.play(s);
    }

    // These come before feedback, which holds pointers to the fakes and a lambda that reads the
    // other fields; members are built in this order and destroyed in reverse.
    FakeSoundOutput output;
    FakeHaptics haptics;
    double now = 100;
    QSet<QString> missing;
    int lookups = 0;
    Feedback feedback{Feedback::Seam{&output, &haptics, [this] { return now; },
                                     [this](const QString& name) {
                                         // Counts every search for a sound file, which shows
                                         // whether an earlier result was kept.
                                         ++lookups;
                                         return missing.contains(name) ? QString()
                                                                       : QStringLiteral("/sounds/%1.wav").arg(name);
                                     }}};
};

TEST_F(FeedbackTest, GIVEN_two_sounds_a_tenth_apart_THEN_the_second_is_too_soon_and_both_haptics_run)
{
    playAt(100, Sound::pop);
    playAt(100.1, Sound::soft);
    const QList<Event> expected{
        {sound, QStringLiteral("blumo-pop"), 100, std::nullopt},
        {haptic, QStringLiteral("pop"), 100, std::nullopt},
        {sound, QStringLiteral("blumo-pop-soft"), 100.1, QStringLiteral("too soon")},
        {haptic, QStringLiteral("soft"), 100.1, std::nullopt},
    };
    EXPECT_EQ(feedback.log(), expected);
    // Only the first sound reaches the output. The stop before play rewinds a sound that may still
    // be running.
    EXPECT_EQ(output.actions,
              (QStringList{"load /sounds/blumo-pop.wav", "stop /sounds/blumo-pop.wav", "play /sounds/blumo-pop.wav"}));
    EXPECT_EQ(haptics.performed, (std::vector{HapticPattern::levelChange, HapticPattern::alignment}));
    // The sound dropped at 100.1 leaves the time of the last sound at 100.
    EXPECT_EQ(feedback.lastSoundAt(), 100);
}

// The gap runs from the last sound that played. The third comes only 0.15 s after the dropped one
// but 0.35 s after the first, so it plays.
TEST_F(FeedbackTest, GIVEN_sounds_at_0_02_035_THEN_the_dropped_one_does_not_move_the_gap)
{
    playAt(100, Sound::clink);
    playAt(100.2, Sound::clink);
    playAt(100.35, Sound::clink);
    QList<std::optional<QString>> dropped;
    for (const Event& e : feedback.log())
        if (e.kind == sound)
            dropped.append(e.dropped);
    EXPECT_EQ(dropped, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("too soon"), std::nullopt}));
    EXPECT_EQ(feedback.lastSoundAt(), 100.35);
}

TEST_F(FeedbackTest, GIVEN_a_fresh_feedback_THEN_the_first_sound_plays_whatever_the_clock)
{
    // Minus infinity makes the time since the last sound infinite, so no clock value, even a
    // hugely negative one, can be too soon.
    EXPECT_EQ(feedback.lastSoundAt(), -std::numeric_limits<double>::infinity());
    playAt(-1e9, Sound::deflate);
    ASSERT_EQ(feedback.log().size(), 2);
    EXPECT_EQ(feedback.log().first().dropped, std::nullopt);
}

TEST_F(FeedbackTest, GIVEN_an_open_microphone_THEN_the_sound_is_dropped_and_its_haptic_still_runs)
{
    playAt(100, Sound::pop);
    feedback.setMicOpen(true);
    // Forgets the first pop's actions, so that an empty list below speaks for the second sound
    // alone.
    output.actions.clear();
    playAt(105, Sound::deflate);
    // The first pop filled entries 0 and 1, its sound and its haptic. At 105 the gap is long over,
    // which leaves the microphone as the only reason to drop.
    EXPECT_EQ(feedback.log().at(2), (Event{sound, QStringLiteral("blumo-deflate"), 105, QStringLiteral("mic")}));
    EXPECT_EQ(feedback.log().at(3), (Event{haptic, QStringLiteral("deflate"), 105, std::nullopt}));
    EXPECT_TRUE(output.actions.isEmpty());
    EXPECT_EQ(haptics.performed.back(), HapticPattern::generic);
    EXPECT_EQ(feedback.lastSoundAt(), 100);
}

TEST_F(FeedbackTest, GIVEN_a_missing_sound_THEN_logged_as_played_silent_and_looked_up_again_next_time)
{
    missing.insert(QStringLiteral("blumo-pop"));
    playAt(100, Sound::pop);
    EXPECT_EQ(feedback.log().first(), (Event{sound, QStringLiteral("blumo-pop"), 100, std::nullopt}));
    // A sound without a file still takes its place in the gap, as if it had been heard.
    EXPECT_EQ(feedback.lastSoundAt(), 100);
    EXPECT_TRUE(output.actions.isEmpty());

    // The file turns up later. One second is enough to pass the gap, and the second lookup shows
    // that the failure was not remembered.
    missing.clear();
    playAt(101, Sound::pop);
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(output.actions.last(), QStringLiteral("play /sounds/blumo-pop.wav"));
}

TEST_F(FeedbackTest, GIVEN_a_sound_played_twice_THEN_it_is_loaded_once_and_restarted)
{
    playAt(100, Sound::pop);
    playAt(101, Sound::pop);
    EXPECT_EQ(output.actions.filter(QStringLiteral("load")).size(), 1);
    // Skips the single load; each play is then a stop followed by a play of the same loaded sound.
    EXPECT_EQ(output.actions.mid(1),
              (QStringList{"stop /sounds/blumo-pop.wav", "play /sounds/blumo-pop.wav", "stop /sounds/blumo-pop.wav",
                           "play /sounds/blumo-pop.wav"}));
    EXPECT_EQ(lookups, 1);
}

TEST_F(FeedbackTest, GIVEN_each_sound_and_haptic_THEN_its_names_and_pattern)
{
    struct Case {
        Sound sound;
        const char* resource;
        const char* event;
        HapticPattern pattern;
    };
    const Case sounds[] = {{Sound::pop, "blumo-pop", "pop", HapticPattern::levelChange},
                           {Sound::soft, "blumo-pop-soft", "soft", HapticPattern::alignment},
                           {Sound::clink, "blumo-clink", "clink", HapticPattern::levelChange},
                           {Sound::deflate, "blumo-deflate", "deflate", HapticPattern::generic}};
    for (const Case& c : sounds) {
        // Each sound adds two entries, the sound at from and its haptic right after it.
        const qsizetype from = feedback.log().size();
        // A full second between sounds keeps the gap from dropping any of them.
        playAt(now + 1, c.sound);
        EXPECT_EQ(feedback.log().at(from).name, QLatin1String(c.resource));
        EXPECT_EQ(feedback.log().at(from + 1).name, QLatin1String(c.event));
        EXPECT_EQ(haptics.performed.back(), c.pattern) << c.event;
    }

    const qsizetype from = feedback.log().size();
    now = 200;
    // Haptics asked for directly log one entry each, with no sound beside it.
    feedback.haptic(Haptic::key);
    feedback.haptic(Haptic::squish);
    EXPECT_EQ(feedback.log().mid(from),
              (QList<Event>{{haptic, QStringLiteral("key"), 200, std::nullopt},
                            {haptic, QStringLiteral("squish"), 200, std::nullopt}}));
    EXPECT_EQ(haptics.performed.back(), HapticPattern::generic);
    EXPECT_EQ(haptics.performed.at(haptics.performed.size() - 2), HapticPattern::alignment);
}

TEST(FeedbackShared, GIVEN_nothing_installed_THEN_one_is_made_on_first_use_and_kept_until_replaced)
{
    Feedback& first = Feedback::shared();
    EXPECT_EQ(&Feedback::shared(), &first);
    first.play(Sound::pop); // no output: logged, nothing heard
    // One entry for the sound and one for the haptic, which holds only while nothing else has used
    // this shared instance before.
    EXPECT_EQ(first.log().size(), 2);

    auto mine = std::make_unique<Feedback>();
    Feedback* installed = mine.get();
    Feedback::setShared(std::move(mine));
    EXPECT_EQ(&Feedback::shared(), installed);
    // Drops the test's own instance, so that it does not linger as the shared one for later tests.
    Feedback::setShared(nullptr);
}

// Runs against the real files rather than the seam, so it needs the sounds to be built where the
// lookup searches.
TEST(FeedbackSounds, GIVEN_the_built_sounds_THEN_every_resource_is_found)
{
    for (const Sound s : {Sound::pop, Sound::soft, Sound::clink, Sound::deflate})
        EXPECT_FALSE(Feedback::installedSound(Feedback::resourceName(s)).isEmpty())
            << Feedback::resourceName(s).toStdString();
}

} // namespace
