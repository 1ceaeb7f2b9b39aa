// The companion key handed over by a compositor's bindings, through the real hot key: the words
// `blumo key …` sends become taps, holds and Escape by the same rules as keys watched on X11.
#include "platform/compositor/CompositorKeys.h"
#include "input/Hotkey.h"

#include "fakes/FakeClock.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;
using Word = CompositorKeys::Word;

namespace {

// The real hot key runs on top of the compositor's keys, with time moved by hand. Press and
// release are judged by the hot key, while one-shot words may be reported by the keys themselves.
class CompositorKeysTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Both objects report into the same counters, so a word acted on by both would show up as
        // 2.
        hotkey.onTap = [this] { ++taps; };
        hotkey.onHold = [this] { ++holds; };
        hotkey.onEscape = [this] { ++escapes; };
        keys.onTap = [this] { ++taps; };
        keys.onHold = [this] { ++holds; };
        ASSERT_TRUE(hotkey.start());
    }

    // A word whose command started `ago` seconds before it arrives.
    void word(Word w, double ago = 0.02)
    {
        // The stamp is the time the command started, not the time it arrived. Delivery may post
        // work to the scheduler, so that work is run before a test looks at the counters.
        keys.deliver({w, clock.monotonic() - ago});
        scheduler.runPosted();
    }

    void wait(double seconds) { scheduler.advance(seconds); }

    FakeClock clock;
    ManualScheduler scheduler{&clock};
    bool escapeBound = false;
    // Stands in for the compositor: it remembers whether Escape was last asked for and reports
    // success.
    CompositorKeys keys{clock, [this](bool on) {
                            escapeBound = on;
                            return true;
                        }};
    Hotkey hotkey{keys, keys, scheduler, clock};
    int taps = 0;
    int holds = 0;
    int escapes = 0;
};

} // namespace

TEST_F(CompositorKeysTest, GivenPressAndRelease_WhenReleasedSoonOrLate_ThenTheHotKeysTapAndHoldRulesDecide)
{
    // Each word arrives 0.02 s after its stamp, so the delay cancels out and press and release are
    // as far apart as the wait: 0.2 s here, then 0.6 s and 0.47 s.
    word(Word::press);
    wait(0.2);
    word(Word::release);
    EXPECT_EQ(taps, 1);

    word(Word::press);
    wait(0.6);
    word(Word::release);
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(taps, 1) << "a hold is not also a tap";

    word(Word::press);
    wait(0.47);
    word(Word::release);
    EXPECT_EQ(taps + holds, 2) << "released between the longest tap and the hold: nothing";
}

TEST_F(CompositorKeysTest, GivenAReleaseThatOvertookItsPress_WhenThePressArrives_ThenItIsStillATap)
{
    // The stamps say pressed 0.1 s ago and released 0.01 s ago, a tap of 0.09 s, though the words
    // arrive the other way round.
    keys.deliver({Word::release, clock.monotonic() - 0.01});
    keys.deliver({Word::press, clock.monotonic() - 0.1});
    scheduler.runPosted();
    // Longer than any hold needs, so a key wrongly left down would be counted as a hold here.
    wait(1.0);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(holds, 0);
    EXPECT_FALSE(hotkey.isDown());
}

TEST_F(CompositorKeysTest, GivenTheKeyHeld_WhenTheCompositorRepeatsThePress_ThenTheHoldIsNotRestarted)
{
    word(Word::press);
    wait(0.3);
    // If the repeat restarted the hold, only 0.3 s would have passed at the check and nothing
    // would have fired.
    word(Word::press);
    wait(0.3);
    EXPECT_EQ(holds, 1) << "held 0.6 s since the first press";
    word(Word::release);
    EXPECT_EQ(taps, 0);
}

TEST_F(CompositorKeysTest, GivenShortcutsThatFireOnce_WhenTapHoldAndEscapeArrive_ThenEachActsAtOnce)
{
    word(Word::tap);
    word(Word::hold);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(holds, 1);

    // Escape is bound only on request, and the request travels from the hot key through the keys
    // to the callback.
    hotkey.setEscape(true);
    EXPECT_TRUE(escapeBound) << "the compositor binds Escape while the card wants it";
    word(Word::escape);
    EXPECT_EQ(escapes, 1);
    hotkey.setEscape(false);
    EXPECT_FALSE(escapeBound);
}

TEST_F(CompositorKeysTest, GivenAWordFromLongAgo_WhenItArrives_ThenNoTakeStartsButAReleaseStillCounts)
{
    // Both words are one second past the limit. Acting on them would start something the user
    // asked for long ago.
    word(Word::tap, CompositorKeys::staleSeconds + 1);
    word(Word::press, CompositorKeys::staleSeconds + 1);
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(hotkey.isDown());

    word(Word::press);
    const double pressed = clock.monotonic();
    wait(CompositorKeys::staleSeconds * 2); // the companion was busy
    // By its stamp the release came 0.3 s after the press, yet it arrives after twice the stale
    // limit. Age may drop a press or a tap but not a release, or the key would stay down.
    keys.deliver({Word::release, pressed + 0.3});
    scheduler.runPosted();
    EXPECT_FALSE(hotkey.isDown()) << "a late release must not leave the key down";
}

TEST(CompositorKeysLine, GivenTheChannelsLines_WhenRead_ThenOnlyWellFormedKeyWordsAreTaken)
{
    const auto message = CompositorKeys::fromLine(CompositorKeys::line(Word::release, 1234.5));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->word, Word::release);
    EXPECT_DOUBLE_EQ(message->stamp, 1234.5);

    // The bad lines lack a stamp, name an unknown word, carry an extra field or have a stamp that
    // is no number. A nan must be refused too, since every age comparison with it would be false.
    for (const char* bad :
         {"show", "key", "key press", "key jump 1.0", "key press nan", "key press 1.0 extra", "key press x"})
        EXPECT_FALSE(CompositorKeys::fromLine(QString::fromLatin1(bad))) << bad;
}
