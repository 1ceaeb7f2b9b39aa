/*
 * Feeds key codes and keysyms to the translator by hand, so no X server is needed, and checks the
 * key events that come out. The key whose keysym was given at construction is reported as the
 * companion's Command key, whatever its usual role; other modifiers keep theirs. A release passes
 * only the key code, so the translator must remember what was pressed. Its answers depend on
 * earlier calls, so each case starts with a new translator.
 */
#include "platform/x11/KeyTranslator.h"

#include <gtest/gtest.h>

using namespace blumo;

namespace {

// Keysyms and key codes of a common PC keyboard.
constexpr unsigned long Control_R = 0xffe4, Control_L = 0xffe3, Alt_L = 0xffe9, Super_R = 0xffec, Shift_L = 0xffe1,
                        Menu = 0xff67, Escape = 0xff1b, letter_g = 0x67, Caps_Lock = 0xffe5;
constexpr unsigned kcControlR = 105, kcControlL = 37, kcAltL = 64, kcSuperR = 134, kcShiftL = 50, kcMenu = 135,
                   kcEscape = 9, kcG = 42, kcCaps = 66;

using Type = KeyEvent::Type;
namespace Flag = ModifierFlag;

TEST(KeyTranslatorTest, GIVEN_the_companion_key_THEN_it_goes_down_and_up_as_the_command_key)
{
    KeyTranslator keys(KeyTranslator::companionKeysym(QStringLiteral("Control_R")));
    // The last argument says whether Caps Lock is on.
    const auto down = keys.press(kcControlR, Control_R, false);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type, Type::flagsChanged);
    EXPECT_EQ(down->keyCode, companionKeyCode);
    // Exact equality matters: the right Control key must not also report Control while it acts as
    // Command.
    EXPECT_EQ(down->modifierFlags, Flag::command | Flag::companionDevice);
    const auto up = keys.release(kcControlR, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->keyCode, companionKeyCode);
    // The flags describe what is held after the change, so nothing is left once the only key is
    // up.
    EXPECT_EQ(up->modifierFlags, 0u);
}

TEST(KeyTranslatorTest, GIVEN_each_setting_THEN_that_key_is_the_companion_and_the_others_keep_their_role)
{
    struct Case {
        const char* setting;
        unsigned keycode;
        unsigned long keysym;
    };
    const Case cases[] = {{"Control_R", kcControlR, Control_R},
                          {"Super_R", kcSuperR, Super_R},
                          {"Alt_R", 108, 0xffea},
                          {"Menu", kcMenu, Menu}};
    // A new translator for each case, so no key held in one can add flags to the next.
    for (const Case& c : cases) {
        KeyTranslator keys(KeyTranslator::companionKeysym(QLatin1String(c.setting)));
        const auto down = keys.press(c.keycode, c.keysym, false);
        ASSERT_TRUE(down) << c.setting;
        EXPECT_EQ(down->keyCode, companionKeyCode) << c.setting;
        EXPECT_EQ(down->modifierFlags, Flag::command | Flag::companionDevice) << c.setting;
    }
    // A name the setting may not hold names no key: the backend reports the key as dead.
    EXPECT_EQ(KeyTranslator::companionKeysym(QStringLiteral("Hyper_Q")), 0u);
    // 0 stands for no key, and an empty setting gives it too.
    EXPECT_EQ(KeyTranslator::companionKeysym(QString()), 0u);

    // With Super as the companion, the right Control key goes back to being plain Control, without
    // any device bit.
    KeyTranslator superCompanion(KeyTranslator::companionKeysym(QStringLiteral("Super_R")));
    const auto control = superCompanion.press(kcControlR, Control_R, false);
    ASSERT_TRUE(control);
    EXPECT_NE(control->keyCode, companionKeyCode);
    EXPECT_EQ(control->modifierFlags, Flag::control);
}

TEST(KeyTranslatorTest, GIVEN_control_alt_g_THEN_a_key_down_with_exactly_control_and_option)
{
    // The companion is the right Control, so the left one used below has to stay an ordinary
    // modifier.
    KeyTranslator keys(Control_R);
    const auto control = keys.press(kcControlL, Control_L, false);
    const auto alt = keys.press(kcAltL, Alt_L, false);
    ASSERT_TRUE(control && alt);
    EXPECT_NE(control->keyCode, companionKeyCode);
    EXPECT_EQ(alt->type, Type::flagsChanged);
    const auto g = keys.press(kcG, letter_g, false);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->type, Type::keyDown);
    EXPECT_EQ(g->charactersIgnoringModifiers, QStringLiteral("g"));
    // The mask removes the bits that tell left from right, since a shortcut compares only which
    // modifiers are held.
    EXPECT_EQ(g->modifierFlags & Flag::deviceIndependentMask, Flag::control | Flag::option);
    EXPECT_FALSE(keys.release(kcG, false)) << "a letter coming up says nothing";
    // Control is still down when Alt comes up, so its flag alone remains.
    EXPECT_EQ(keys.release(kcAltL, false)->modifierFlags, Flag::control);
}

TEST(KeyTranslatorTest, GIVEN_super_and_the_companion_key_THEN_the_device_bits_tell_which_holds_command)
{
    // Two keys share the Command flag, each with its own device bit. Releasing one clears its bit,
    // but the shared flag must stay until the other is up as well.
    KeyTranslator keys(Control_R);
    const auto super = keys.press(kcSuperR, Super_R, false);
    ASSERT_TRUE(super);
    EXPECT_EQ(super->modifierFlags, Flag::command | Flag::otherCommandDevice);
    EXPECT_EQ(keys.press(kcControlR, Control_R, false)->modifierFlags,
              Flag::command | Flag::otherCommandDevice | Flag::companionDevice);
    const auto up = keys.release(kcControlR, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->keyCode, companionKeyCode);
    EXPECT_EQ(up->modifierFlags, Flag::command | Flag::otherCommandDevice) << "Super still holds Command";
}

TEST(KeyTranslatorTest, GIVEN_caps_lock_on_THEN_every_event_carries_its_flag)
{
    KeyTranslator keys(Control_R);
    const auto caps = keys.press(kcCaps, Caps_Lock, true);
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->type, Type::flagsChanged);
    // The key comes up while the lock stays on. The flag therefore follows the state passed with
    // each event, not whether the Caps Lock key is held.
    keys.release(kcCaps, true);
    EXPECT_EQ(keys.press(kcG, letter_g, true)->modifierFlags, Flag::capsLock);
    EXPECT_EQ(keys.press(kcShiftL, Shift_L, true)->modifierFlags, Flag::capsLock | Flag::shift);
}

TEST(KeyTranslatorTest, GIVEN_escape_THEN_a_key_down_with_the_escape_code)
{
    KeyTranslator keys(Control_R);
    const auto esc = keys.press(kcEscape, Escape, false);
    ASSERT_TRUE(esc);
    EXPECT_EQ(esc->type, Type::keyDown);
    EXPECT_EQ(esc->keyCode, escapeKeyCode);
}

TEST(KeyTranslatorTest, GIVEN_odd_keys_THEN_they_are_ignored_and_modifier_repeats_are_reported_once)
{
    KeyTranslator keys(Control_R);
    // Keysym 0 gives no event, and so the release of that key gives none either.
    EXPECT_FALSE(keys.press(200, 0, false)) << "a key code the layout gives no symbol";
    EXPECT_FALSE(keys.release(200, false));
    EXPECT_FALSE(keys.release(kcControlR, false)) << "a release of a key pressed before we listened";
    ASSERT_TRUE(keys.press(kcControlR, Control_R, false));
    // Holding a modifier makes the keyboard repeat its press. Passing that on would look like a
    // second press without a release between.
    EXPECT_FALSE(keys.press(kcControlR, Control_R, false)) << "a repeat";
    EXPECT_TRUE(keys.release(kcControlR, false));
}

TEST(KeyTranslatorTest, GIVEN_a_key_whose_release_was_never_seen_THEN_its_next_press_still_counts)
{
    KeyTranslator keys(Control_R);
    ASSERT_TRUE(keys.press(kcEscape, Escape, false));
    // The release went to a grab of ours; the next press must not pass for a repeat.
    const auto again = keys.press(kcEscape, Escape, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->keyCode, escapeKeyCode);
    // Ordinary keys are not filtered for repeats, so a second press without a release gives an
    // event again. Only modifiers are tracked as held.
    EXPECT_TRUE(keys.press(kcG, letter_g, false));
    EXPECT_TRUE(keys.press(kcG, letter_g, false));
}

TEST(KeyTranslatorTest, GIVEN_a_keyboard_without_the_companion_key_THEN_nothing_is_the_companion)
{
    // The layout has no right Control: the backend finds no keysym for it.
    KeyTranslator keys(0);
    // Without a companion keysym, neither the other Control key nor Super may take its place.
    EXPECT_NE(keys.press(kcControlL, Control_L, false)->keyCode, companionKeyCode);
    EXPECT_NE(keys.press(kcSuperR, Super_R, false)->keyCode, companionKeyCode);
}

TEST(KeyTranslatorTest, GIVEN_keysyms_THEN_the_text_they_type)
{
    // Latin-1 keysyms equal their code points, so 0xe9 is é. Others carry Unicode as 0x01000000
    // plus the code point, so 0x010006c3 gives U+06C3. A modifier types nothing and gives an empty
    // text.
    EXPECT_EQ(KeyTranslator::text(letter_g), QStringLiteral("g"));
    EXPECT_EQ(KeyTranslator::text(0xe9), QStringLiteral("\u00e9"));
    EXPECT_EQ(KeyTranslator::text(0x010006c3), QStringLiteral("\u06c3"));
    EXPECT_EQ(KeyTranslator::text(Control_L), QString());
}

} // namespace
