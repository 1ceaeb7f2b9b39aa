// The companion key, Control-Option-G and Escape on a real X display: keys are typed with xte
// (XTEST) while an xterm has the focus, and reach the hot key through XInput raw events.
#include "platform/x11/X11Keys.h"
#include "input/Hotkey.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtScheduler.h"
#include "support/Desktop.h"
#include "support/WaitUntil.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace blumo;
using namespace blumo::test;

namespace {

// Passes every key event on, and tells when a marker key (F12) has been handled: every event
// before it has then been handled too, since the hot key handles them in order.
class MarkedKeys : public KeySource {
public:
    // Both references are borrowed: the wrapped source and the scheduler must outlive this object.
    MarkedKeys(KeySource& real, Scheduler& scheduler) : real_(real), scheduler_(scheduler) {}
    bool start(std::function<void(const KeyEvent&)> fn) override
    {
        // The real event goes to fn first and the marker is posted only after fn has returned, so
        // a test that sees the count rise knows the handler is done with that key.
        return real_.start([this, fn](const KeyEvent& e) {
            fn(e);
            // F12 is recognised as a key down that has no characters. Escape is left out by its
            // key code, or the Escape tests would count a marker before F12 came. Another key
            // without characters typed in a test would end the wait in type() too early.
            if (e.type == KeyEvent::Type::keyDown && e.charactersIgnoringModifiers.isEmpty()
                && e.keyCode != escapeKeyCode)
                scheduler_.post([this] { ++markers; });
        });
    }
    // Only ever grows, so type() compares it with the value from before its own keys.
    int markers = 0;

private:
    KeySource& real_;
    Scheduler& scheduler_;
};

// Runs the whole chain for each test: xte types, X11Keys sees the key, MarkedKeys passes it on,
// Hotkey judges it and one of the three counters goes up.
class X11KeysTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: run under scripts/test-desktop";
        xterm.start(QStringLiteral("xterm"),
                    {QStringLiteral("-T"), QStringLiteral("keys"), QStringLiteral("-e"), QStringLiteral("sleep"),
                     QStringLiteral("600")});
        QProcess activate;
        // Both --sync flags make xdotool wait, first for the window to exist and then for it to be
        // active, so no key is typed before the xterm has the focus.
        activate.start(QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                        QStringLiteral("^keys$"), QStringLiteral("windowactivate"), QStringLiteral("--sync")});
        ASSERT_TRUE(activate.waitForFinished(20000));
        use(QStringLiteral("Control_R"));
    }

    // Also runs after a skipped SetUp, when the pointers are still null and the xterm was never
    // started; reset and kill do nothing then.
    void TearDown() override
    {
        hotkey.reset();
        keys.reset();
        xterm.kill();
        xterm.waitForFinished(5000);
    }

    // Builds the chain for one companion key; a test may call it again to change the key. The old
    // parts go from the top down, since the hot key refers to the marker wrapper and that to the
    // keys.
    void use(const QString& companionKey)
    {
        hotkey.reset();
        marked.reset();
        keys = std::make_unique<X11Keys>(companionKey);
        ASSERT_TRUE(keys->problem().isEmpty()) << keys->problem().toStdString();
        marked = std::make_unique<MarkedKeys>(*keys, scheduler);
        // Events come through the wrapper, while the second argument, where Escape is registered,
        // is the X11Keys itself.
        hotkey = std::make_unique<Hotkey>(*marked, *keys, scheduler, clock);
        hotkey->onTap = [this] { ++taps; };
        hotkey->onHold = [this] { ++holds; };
        hotkey->onEscape = [this] { ++escapes; };
        ASSERT_TRUE(hotkey->start());
        // Zeroed last, so the counts of a test that calls use() again begin with the new key.
        taps = holds = escapes = 0;
    }

    // Types the keys, then the marker, and waits until the marker has been handled.
    void type(QStringList commands)
    {
        // Read before xte starts, or a marker handled quickly could be missed.
        const int before = marked->markers;
        commands << QStringLiteral("key F12");
        ASSERT_TRUE(xte(commands));
        ASSERT_TRUE(waitUntil([&] { return marked->markers > before; }, 10000)) << "the keys never arrived";
    }

    QProcess xterm;
    // The scheduler and the clock stand before the objects that refer to them: members are
    // destroyed in reverse order, so these two go last.
    QtScheduler scheduler;
    QtClock clock;
    std::unique_ptr<X11Keys> keys;
    std::unique_ptr<MarkedKeys> marked;
    std::unique_ptr<Hotkey> hotkey;
    int taps = 0;
    int holds = 0;
    int escapes = 0;
};

TEST_F(X11KeysTest, GIVEN_the_right_control_key_WHEN_tapped_or_held_THEN_one_tap_or_one_hold)
{
    type(keyPress(QStringLiteral("Control_R"), 150));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(holds, 0);

    // Counts add up over a test: the long press must leave taps at 1 and bring holds to 1.
    type(keyPress(QStringLiteral("Control_R"), 800));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(holds, 1);

    type({QStringLiteral("keydown Control_R"), QStringLiteral("key a"), QStringLiteral("keyup Control_R")});
    EXPECT_EQ(taps, 1) << "another key spoils the tap";
}

TEST_F(X11KeysTest, GIVEN_the_setting_names_super_r_THEN_that_key_taps_and_right_control_does_not)
{
    use(QStringLiteral("Super_R"));
    // Two presses of tap length, one for each key, and a total of one tap: right Control no longer
    // counts once the setting names another key.
    type(keyPress(QStringLiteral("Super_R"), 150));
    type(keyPress(QStringLiteral("Control_R"), 150));
    EXPECT_EQ(taps, 1);
    type(keyPress(QStringLiteral("Super_R"), 700));
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(taps, 1);
}

TEST_F(X11KeysTest, GIVEN_the_companion_key_in_a_chord_with_the_mouse_or_super_THEN_neither_tap_nor_hold)
{
    // Control-click on the desktop away from the terminal, and Control-wheel over the terminal.
    type({QStringLiteral("mousemove 1200 700"), QStringLiteral("keydown Control_R"), QStringLiteral("usleep 100000"),
          QStringLiteral("mouseclick 1"), QStringLiteral("keyup Control_R")});
    // Buttons 4 and 5 are the wheel. Control stays down for 100 + 600 = 700 ms, long enough for a
    // hold, so it must be the wheel that prevents one.
    type({QStringLiteral("mousemove 100 100"), QStringLiteral("keydown Control_R"), QStringLiteral("usleep 100000"),
          QStringLiteral("mouseclick 4"), QStringLiteral("mouseclick 5"), QStringLiteral("usleep 600000"),
          QStringLiteral("keyup Control_R")});
    // Super is down first here and joins second in the next chord. Control is down for only 100
    // ms, the length of a tap, and the 700 ms after it give a wrongly started hold time to fire.
    type({QStringLiteral("keydown Super_L"), QStringLiteral("keydown Control_R"), QStringLiteral("usleep 100000"),
          QStringLiteral("keyup Control_R"), QStringLiteral("usleep 700000"), QStringLiteral("keyup Super_L")});
    type({QStringLiteral("keydown Control_R"), QStringLiteral("keydown Super_L"), QStringLiteral("usleep 100000"),
          QStringLiteral("keyup Control_R"), QStringLiteral("usleep 700000"), QStringLiteral("keyup Super_L")});
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(holds, 0);

    // Shows that the chords left nothing behind; zeros alone would also fit a hot key that had
    // stopped answering.
    type(keyPress(QStringLiteral("Control_R"), 100));
    EXPECT_EQ(taps, 1) << "a plain tap after the chords";
}

TEST_F(X11KeysTest, GIVEN_a_busy_main_thread_WHEN_a_quick_tap_is_handled_late_THEN_it_is_still_a_tap)
{
    QProcess typist;
    // Started without waiting for its end, unlike type(), because the main thread has to be asleep
    // while these keys arrive. Control goes up about 100 ms after it went down, and F12 follows at
    // about 400 ms.
    typist.start(QStringLiteral("xte"),
                 {QStringLiteral("keydown Control_R"), QStringLiteral("usleep 100000"),
                  QStringLiteral("keyup Control_R"), QStringLiteral("usleep 300000"), QStringLiteral("key F12")});
    ASSERT_TRUE(typist.waitForStarted(10000));
    // The press itself must be handled before the sleep, so that the hot key is already waiting
    // for a release or a hold.
    ASSERT_TRUE(waitUntil([&] { return hotkey->isDown(); }, 10000));
    // The main thread is busy while the key comes up, and past the time a hold would fire.
    QThread::msleep(800);
    // Nothing was typed before in this test, so the first marker is the one from xte.
    ASSERT_TRUE(waitUntil([&] { return marked->markers > 0; }, 10000)) << "the keys never arrived";
    typist.waitForFinished(5000);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(holds, 0);
}

TEST_F(X11KeysTest, GIVEN_a_companion_key_setting_that_names_no_key_THEN_keys_report_why_they_are_dead)
{
    // The fixture's own keys work; these separate objects are made to fail. The message has to
    // name the setting, so that the user knows what to change.
    X11Keys unknown(QStringLiteral("Hyper_Q"));
    EXPECT_FALSE(unknown.start([](const KeyEvent&) {}));
    EXPECT_TRUE(unknown.problem().contains(QLatin1String("hotkey.key"))) << unknown.problem().toStdString();

    X11Keys noDisplay(QStringLiteral("Control_R"), QStringLiteral(":4242"));
    EXPECT_FALSE(noDisplay.start([](const KeyEvent&) {}));
    EXPECT_FALSE(noDisplay.problem().isEmpty());
}

TEST_F(X11KeysTest, GIVEN_control_alt_g_THEN_a_tap_and_with_shift_none)
{
    // Left Control is not the companion key, so the one tap can only come from the chord with G.
    type({QStringLiteral("keydown Control_L"), QStringLiteral("keydown Alt_L"), QStringLiteral("key g"),
          QStringLiteral("keyup Alt_L"), QStringLiteral("keyup Control_L")});
    EXPECT_EQ(taps, 1);
    type({QStringLiteral("keydown Control_L"), QStringLiteral("keydown Alt_L"), QStringLiteral("keydown Shift_L"),
          QStringLiteral("key g"), QStringLiteral("keyup Shift_L"), QStringLiteral("keyup Alt_L"),
          QStringLiteral("keyup Control_L")});
    EXPECT_EQ(taps, 1);
}

TEST_F(X11KeysTest, GIVEN_escape_WHEN_the_hot_key_is_on_or_off_THEN_exactly_one_escape_each_time)
{
    type({QStringLiteral("key Escape")});
    EXPECT_EQ(escapes, 1) << "through the key monitor";

    // With Escape registered the key could arrive by two ways, the registration and the monitor. A
    // count of 2 rather than 3 shows that one press is still reported once.
    hotkey->setEscape(true);
    ASSERT_TRUE(hotkey->isEscapeRegistered());
    type({QStringLiteral("key Escape")});
    EXPECT_EQ(escapes, 2) << "through the hot key alone";

    // Giving the registration back must leave the monitor reporting again, hence the third.
    hotkey->setEscape(false);
    type({QStringLiteral("key Escape")});
    EXPECT_EQ(escapes, 3);
}

TEST_F(X11KeysTest, GIVEN_escape_taken_by_another_client_THEN_registering_fails_quietly_and_the_monitor_still_reports)
{
    // Lives to the end of the test and so keeps Escape for itself throughout; the fixture's keys
    // then ask for it in vain.
    X11Keys other(QStringLiteral("Control_R"));
    ASSERT_TRUE(other.registerEscape());
    hotkey->setEscape(true);
    EXPECT_FALSE(hotkey->isEscapeRegistered());
    type({QStringLiteral("key Escape")});
    EXPECT_EQ(escapes, 1);
}

} // namespace
