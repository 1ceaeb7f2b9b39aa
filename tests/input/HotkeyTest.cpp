/*
 * Drives the hotkey with invented key events and simulated time, and counts the taps, holds and
 * escapes it reports. Events enter through the fake key source, are handled when the scheduler
 * runs posted work, and holds come due as the scheduler advances. A press of the companion key can
 * end as a tap, a hold or nothing, depending on its length and on what else happened during it.
 * Escape has two routes, the key source and a separate hot key, and must be reported once
 * whichever delivers it.
 */
#include "input/Hotkey.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeKeys.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// A release carries just otherFlags, so a test passes there whatever other keys are still held.
KeyEvent companion(bool down, quint64 otherFlags = 0)
{
    return {KeyEvent::Type::flagsChanged,
            companionKeyCode,
            otherFlags | (down ? ModifierFlag::command | ModifierFlag::companionDevice : 0),
            {},
            {}};
}

// Gives an event its own time, for tests where that differs from the moment of handling.
KeyEvent at(KeyEvent event, double time)
{
    event.time = time;
    return event;
}

// Stands for a button as well as the wheel, since the tests need only that the pointer was used.
KeyEvent mouse()
{
    return {KeyEvent::Type::pointer, 0, 0, {}, {}};
}

// Super, held by a key other than the companion key.
constexpr quint64 super = ModifierFlag::command | ModifierFlag::otherCommandDevice;

// The key code is the same for every letter, so the hotkey can tell g from h only by the text.
KeyEvent letter(const QString& text, quint64 flags = 0)
{
    return {KeyEvent::Type::keyDown, 0x1000 + 42, flags, text, {}};
}

// The flags are the whole state after the change, not the difference: 0 means that no modifier is
// held any more.
KeyEvent modifier(quint64 flags)
{
    return {KeyEvent::Type::flagsChanged, 0x1000 + 50, flags, {}, {}};
}

KeyEvent escapeDown()
{
    return {KeyEvent::Type::keyDown, escapeKeyCode, 0, QStringLiteral("\x1b"), {}};
}

class HotkeyTest : public testing::Test {
protected:
    void SetUp() override
    {
        hotkey.onTap = [this] { ++taps; };
        hotkey.onHold = [this] { ++holds; };
        hotkey.onEscape = [this] { ++escapes; };
        ASSERT_TRUE(hotkey.start());
    }

    // A key event from the desktop, handled on the next turn of the main loop.
    void send(const KeyEvent& event)
    {
        // The total must not move during keys.send(): the callbacks may run only from posted work,
        // outside the source's read.
        const int before = taps + holds + escapes;
        keys.send(event);
        EXPECT_EQ(taps + holds + escapes, before) << "handled inside the key source's read";
        scheduler.runPosted();
    }

    // Declared before hotkey, which is built on them and must be destroyed before them.
    FakeClock clock;
    ManualScheduler scheduler{&clock};
    FakeKeySource keys;
    FakeEscapeHotKey escapeKey;
    Hotkey hotkey{keys, escapeKey, scheduler, clock};
    int taps = 0;
    int holds = 0;
    int escapes = 0;
};

TEST_F(HotkeyTest, GIVEN_a_press_of_the_companion_key_WHEN_released_after_a_while_THEN_tap_hold_or_nothing)
{
    // Times are in seconds from press to release.
    struct Case {
        double releaseAfter;
        int taps;
        int holds;
    };
    // The edges are the point here: 0.44 is still a tap, 0.45 and 0.47 are neither, and 0.5 is
    // already a hold.
    const Case cases[] = {{0.2, 1, 0}, {0.44, 1, 0}, {0.45, 0, 0}, {0.47, 0, 0}, {0.5, 0, 1}, {0.6, 0, 1}, {3.0, 0, 1}};
    for (const Case& c : cases) {
        taps = holds = 0;
        send(companion(true));
        scheduler.advance(c.releaseAfter);
        send(companion(false));
        // Runs well past the hold time after the release, so a hold timer left behind by a short
        // press would show up in the count.
        scheduler.advance(1.0);
        EXPECT_EQ(taps, c.taps) << "released after " << c.releaseAfter;
        EXPECT_EQ(holds, c.holds) << "released after " << c.releaseAfter;
        EXPECT_FALSE(hotkey.isDown());
    }
}

TEST_F(HotkeyTest, GIVEN_another_key_during_the_press_THEN_neither_tap_nor_hold)
{
    struct Case {
        const char* what;
        std::vector<KeyEvent> during;
        double releaseAfter;
    };
    // Each disturbance is tried with a short and a long press, 0.2 s and 0.6 s, which alone would
    // give a tap and a hold.
    const Case cases[] = {
        {"a letter, quick release", {letter(QStringLiteral("a"), ModifierFlag::command)}, 0.2},
        {"a letter, long press", {letter(QStringLiteral("a"), ModifierFlag::command)}, 0.6},
        {"Shift down and up",
         {modifier(ModifierFlag::command | ModifierFlag::shift), modifier(ModifierFlag::command)},
         0.2},
        {"Shift down and up, long press",
         {modifier(ModifierFlag::command | ModifierFlag::shift), modifier(ModifierFlag::command)},
         0.6},
    };
    for (const Case& c : cases) {
        taps = holds = 0;
        send(companion(true));
        scheduler.advance(0.1);
        for (const KeyEvent& e : c.during)
            send(e);
        // releaseAfter counts from the press, of which 0.1 s has already passed.
        scheduler.advance(c.releaseAfter - 0.1);
        send(companion(false));
        scheduler.advance(1.0);
        EXPECT_EQ(taps, 0) << c.what;
        EXPECT_EQ(holds, 0) << c.what;
    }
}

TEST_F(HotkeyTest, GIVEN_a_chord_with_the_mouse_or_another_modifier_THEN_neither_tap_nor_hold)
{
    using namespace ModifierFlag;
    // before and after press and release the other keys around the companion key; heldAtPress
    // repeats the flags of those already down, because the companion's own events report them too.
    struct Case {
        const char* what;
        std::vector<KeyEvent> before;
        std::vector<KeyEvent> during;
        quint64 heldAtPress;
        std::vector<KeyEvent> after;
    };
    const Case cases[] = {
        {"press, button, release", {}, {mouse()}, 0, {}},
        {"press, wheel, release", {}, {mouse(), mouse(), mouse()}, 0, {}},
        {"Super down, press, release", {modifier(super)}, {}, super, {modifier(0)}},
        {"press, Super, release", {}, {modifier(super | companionDevice)}, 0, {modifier(0)}},
        {"left Control held, press, release", {modifier(control)}, {}, control, {modifier(0)}},
        {"Alt held, press, release", {modifier(option)}, {}, option, {modifier(0)}},
        {"Shift held, press, release", {modifier(shift)}, {}, shift, {modifier(0)}},
    };
    // One length from the tap range and one from the hold range, so that both outcomes are ruled
    // out.
    for (const double releaseAfter : {0.2, 0.7}) {
        for (const Case& c : cases) {
            taps = holds = 0;
            for (const KeyEvent& e : c.before)
                send(e);
            send(companion(true, c.heldAtPress));
            scheduler.advance(0.05);
            for (const KeyEvent& e : c.during)
                send(e);
            scheduler.advance(releaseAfter - 0.05);
            // What else is held stays held as the companion key comes up.
            send(companion(false,
                           c.heldAtPress | (c.during.empty() ? 0 : c.during.back().modifierFlags & ~companionDevice)));
            scheduler.advance(1.0);
            // Letting go of the other keys is a flags change as well, and must not start or finish
            // a press.
            for (const KeyEvent& e : c.after)
                send(e);
            scheduler.advance(1.0);
            EXPECT_EQ(taps, 0) << c.what << ", released after " << releaseAfter;
            EXPECT_EQ(holds, 0) << c.what << ", released after " << releaseAfter;
            EXPECT_FALSE(hotkey.isDown()) << c.what;
        }
    }
}

TEST_F(HotkeyTest, GIVEN_super_held_on_WHEN_the_companion_key_comes_up_THEN_it_is_up_and_no_hold_follows)
{
    send(companion(true));
    send(modifier(super | ModifierFlag::companionDevice));
    // The command flag stays set because Super is still down, so only the missing companion device
    // bit shows that this key came up.
    send(companion(false, super));
    EXPECT_FALSE(hotkey.isDown());
    // Goes far past the hold time to show that the release ended the press.
    scheduler.advance(2.0);
    EXPECT_EQ(holds, 0);
    // Super must be up first, or it would spoil the plain tap that follows.
    send(modifier(0));
    send(companion(true));
    scheduler.advance(0.1);
    send(companion(false));
    EXPECT_EQ(taps, 1) << "the next plain tap still taps";
}

TEST_F(HotkeyTest, GIVEN_event_times_WHEN_handled_late_THEN_the_times_of_the_events_decide)
{
    struct Case {
        const char* what;
        double pressedFor;   // between the events' own times
        double handledAfter; // between their handling
        int taps;
        int holds;
    };
    // By handling time the first two would be holds and the last too short to tell apart from a
    // quick tap; the middle one has no delay and must still fall between tap and hold.
    const Case cases[] = {
        {"a 0.1 s tap handled 0.8 s apart", 0.1, 0.8, 1, 0},
        {"a 0.44 s tap handled 2 s apart", 0.44, 2.0, 1, 0},
        {"a 0.47 s press handled at once", 0.47, 0.47, 0, 0},
        {"a 0.3 s press handled 0.1 s apart", 0.3, 0.1, 1, 0},
    };
    // The events' own time line, moved separately from the fake clock; ten seconds between cases
    // keep the presses apart.
    double t = 100;
    for (const Case& c : cases) {
        taps = holds = 0;
        send(at(companion(true), t));
        // The release has happened but waits behind a busy main thread.
        keys.queue(at(companion(false), t + c.pressedFor));
        // In the first two cases the hold time passes while the release is still waiting, and no
        // hold may be reported.
        scheduler.advance(c.handledAfter);
        keys.deliverPending();
        scheduler.runPosted();
        scheduler.advance(1.0);
        EXPECT_EQ(taps, c.taps) << c.what;
        EXPECT_EQ(holds, c.holds) << c.what;
        t += 10;
    }

    // A tap and the next press both wait: the first press's hold does not fall on the second.
    taps = holds = 0;
    send(at(companion(true), t));
    keys.queue(at(companion(false), t + 0.1));
    keys.queue(at(companion(true), t + 0.3));
    // The hold time of the first press passes at 0.5 s, with both its release and the next press
    // still queued.
    scheduler.advance(0.6);
    // The tap is counted before this test delivers anything itself, so the queued events were
    // taken in when the hold time came.
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(holds, 0);
    // The second press lasts from t + 0.3 to t + 0.5, which is 0.2 s and so a tap, although its
    // handling is crowded together with the first.
    keys.queue(at(companion(false), t + 0.5));
    keys.deliverPending();
    scheduler.runPosted();
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(holds, 0);
    t += 10;

    taps = holds = 0;
    send(at(companion(true), t));
    scheduler.advance(0.6);
    EXPECT_EQ(holds, 1) << "a key still down holds on our own clock";
    // The release of a press that has already been reported as a hold adds no tap.
    send(at(companion(false), t + 0.6));
    EXPECT_EQ(taps, 0);
}

TEST_F(HotkeyTest, GIVEN_a_spoiled_or_held_press_WHEN_the_next_press_is_a_quick_one_THEN_it_taps)
{
    // Three presses in a row: one spoiled by a letter, one held for 0.7 s and one quick. Neither
    // the spoiling nor the hold may carry over to the next.
    send(companion(true));
    send(letter(QStringLiteral("x"), ModifierFlag::command));
    send(companion(false));
    send(companion(true));
    scheduler.advance(0.7);
    send(companion(false));
    ASSERT_EQ(holds, 1);

    send(companion(true));
    scheduler.advance(0.1);
    send(companion(false));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(holds, 1);
}

// Shift is already up when the companion key goes down; only modifiers still held at the press
// spoil it.
TEST_F(HotkeyTest, GIVEN_modifiers_before_the_press_THEN_they_do_not_spoil_it)
{
    send(modifier(ModifierFlag::shift));
    send(modifier(0));
    send(companion(true));
    scheduler.advance(0.1);
    send(companion(false));
    EXPECT_EQ(taps, 1);
}

TEST_F(HotkeyTest, GIVEN_a_release_without_a_press_THEN_nothing)
{
    send(companion(false));
    // Long enough for a hold to appear if the stray release had started a press.
    scheduler.advance(1);
    EXPECT_EQ(taps + holds, 0);
}

// Control-Option-g works as a second way to tap and counts on key down, without the companion key.
// The modifiers must match exactly, so an extra one such as Caps Lock rules it out.
TEST_F(HotkeyTest, GIVEN_the_letter_g_WHEN_held_with_modifiers_THEN_only_control_option_taps)
{
    struct Case {
        const char* what;
        quint64 flags;
        QString text;
        int taps;
    };
    using namespace ModifierFlag;
    const Case cases[] = {
        {"Control-Option-g", control | option, QStringLiteral("g"), 1},
        {"device-dependent bits are ignored", control | option | 0x1234, QStringLiteral("g"), 1},
        {"capital G from the layout", control | option, QStringLiteral("G"), 1},
        {"Control-Option-Shift-g", control | option | shift, QStringLiteral("g"), 0},
        {"Control-Option-g with Caps Lock on", control | option | capsLock, QStringLiteral("g"), 0},
        {"Control-Option-Command-g", control | option | command, QStringLiteral("g"), 0},
        {"Control-g", control, QStringLiteral("g"), 0},
        {"Option-g", option, QStringLiteral("g"), 0},
        {"Control-Option-h", control | option, QStringLiteral("h"), 0},
    };
    for (const Case& c : cases) {
        taps = 0;
        send(letter(c.text, c.flags));
        EXPECT_EQ(taps, c.taps) << c.what;
    }
}

TEST_F(HotkeyTest, GIVEN_the_escape_hot_key_off_THEN_escape_comes_through_the_key_monitor)
{
    send(escapeDown());
    EXPECT_EQ(escapes, 1);
    // While the hot key is off, its press is ignored and the count stays at 1.
    escapeKey.press();
    EXPECT_EQ(escapes, 1);
}

TEST_F(HotkeyTest, GIVEN_the_escape_hot_key_on_THEN_escape_comes_once_through_the_hot_key)
{
    hotkey.setEscape(true);
    ASSERT_TRUE(hotkey.isEscapeRegistered());
    // The same physical press may reach both.
    escapeKey.press();
    // With the hot key registered, the escape seen by the key source is passed over, so one
    // physical press counts once.
    send(escapeDown());
    EXPECT_EQ(escapes, 1);

    hotkey.setEscape(false);
    escapeKey.press();
    EXPECT_EQ(escapes, 1);
    // Once the hot key is off, the key source reports escape again.
    send(escapeDown());
    EXPECT_EQ(escapes, 2);
}

TEST_F(HotkeyTest, GIVEN_set_escape_repeated_THEN_registered_once_and_released_once)
{
    hotkey.setEscape(false);
    // Switching off what was never on must not reach the escape key at all.
    EXPECT_EQ(escapeKey.unregistrations, 0);
    hotkey.setEscape(true);
    hotkey.setEscape(true);
    EXPECT_EQ(escapeKey.registrations, 1);
    hotkey.setEscape(false);
    hotkey.setEscape(false);
    EXPECT_EQ(escapeKey.unregistrations, 1);
    hotkey.setEscape(true);
    EXPECT_EQ(escapeKey.registrations, 2);
    // The handler is set a single time and serves both registrations.
    EXPECT_EQ(escapeKey.handlersSet, 1);
}

TEST_F(HotkeyTest, GIVEN_escape_held_by_another_program_THEN_escape_still_comes_through_the_monitor)
{
    escapeKey.heldElsewhere = true;
    hotkey.setEscape(true);
    // The registration failed, so the key source stays in charge of escape even though
    // setEscape(true) was called.
    EXPECT_FALSE(hotkey.isEscapeRegistered());
    send(escapeDown());
    EXPECT_EQ(escapes, 1);
}

// Escape does two things at once: it is reported itself, and as another key during the press it
// takes away the tap.
TEST_F(HotkeyTest, GIVEN_escape_during_a_press_THEN_it_spoils_the_tap)
{
    send(companion(true));
    send(escapeDown());
    send(companion(false));
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(escapes, 1);
}

TEST(HotkeyLifetime, GIVEN_the_hotkey_gone_WHEN_keys_and_escape_still_arrive_THEN_nothing_happens)
{
    FakeClock clock;
    ManualScheduler scheduler{&clock};
    FakeKeySource keys;
    FakeEscapeHotKey escapeKey;
    int calls = 0;
    {
        // The inner scope destroys the hotkey while the source, the escape key and the scheduler
        // live on and can still call back.
        Hotkey hotkey{keys, escapeKey, scheduler, clock};
        hotkey.onTap = hotkey.onHold = hotkey.onEscape = [&] { ++calls; };
        hotkey.start();
        hotkey.setEscape(true);
        keys.send(companion(true));
        // The press is handled, so it is still down, with its hold ahead, when the hotkey goes.
        scheduler.runPosted();
        // Sent without running posted work, so the release is still waiting in the scheduler when
        // the hotkey is destroyed.
        keys.send(companion(false));
    }
    // Runs the waiting release and passes the hold time; neither may reach the destroyed hotkey or
    // its callbacks.
    scheduler.advance(1);
    keys.send(companion(true));
    escapeKey.press();
    scheduler.advance(1);
    EXPECT_EQ(calls, 0);
}

} // namespace
