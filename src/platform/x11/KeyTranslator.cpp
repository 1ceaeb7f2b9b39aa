#include "platform/x11/KeyTranslator.h"

#include <X11/keysym.h>

namespace blumo {

namespace {

// Codes for the keys the state machine does not know by number: clear of 53 and 54, and of
// every other code that means something to it.
constexpr int otherKeyBase = 0x1000;

} // namespace

unsigned long KeyTranslator::companionKeysym(const QString& name)
{
    if (name == QLatin1String("Super_R"))
        return XK_Super_R;
    if (name == QLatin1String("Alt_R"))
        return XK_Alt_R;
    if (name == QLatin1String("Menu"))
        return XK_Menu;
    if (name == QLatin1String("Control_R"))
        return XK_Control_R;
    return 0;
}

QString KeyTranslator::text(unsigned long keysym)
{
    // Latin-1 keysyms are their own code points; Unicode keysyms carry theirs above 0x01000000.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return QString(QChar(char16_t(keysym)));
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff) {
        const char32_t code = char32_t(keysym - 0x01000000);
        return QString::fromUcs4(&code, 1);
    }
    switch (keysym) {
    case XK_Escape: return QStringLiteral("\x1b");
    case XK_Return:
    case XK_KP_Enter: return QStringLiteral("\r");
    case XK_Tab: return QStringLiteral("\t");
    case XK_BackSpace: return QStringLiteral("\x7f");
    default: return {};
    }
}

KeyTranslator::KeyTranslator(unsigned long companionKeysym) : companion_(companionKeysym)
{
}

KeyTranslator::Role KeyTranslator::roleOf(unsigned long keysym) const
{
    if (keysym == companion_)
        return Role::companion;
    switch (keysym) {
    case XK_Escape: return Role::escape;
    case XK_Shift_L:
    case XK_Shift_R: return Role::shift;
    case XK_Control_L:
    case XK_Control_R: return Role::control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch: return Role::option;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R: return Role::command;
    case XK_Caps_Lock: return Role::capsLock;
    default: return Role::other;
    }
}

quint64 KeyTranslator::flags(bool capsLocked) const
{
    quint64 f = capsLocked ? ModifierFlag::capsLock : 0;
    for (const auto& [keycode, role] : down_) {
        switch (role) {
        case Role::shift: f |= ModifierFlag::shift; break;
        case Role::control: f |= ModifierFlag::control; break;
        case Role::option: f |= ModifierFlag::option; break;
        case Role::companion: f |= ModifierFlag::command | ModifierFlag::companionDevice; break;
        case Role::command: f |= ModifierFlag::command | ModifierFlag::otherCommandDevice; break;
        default: break;
        }
    }
    return f;
}

int KeyTranslator::keyCodeFor(unsigned keycode, Role role)
{
    if (role == Role::companion)
        return companionKeyCode;
    if (role == Role::escape)
        return escapeKeyCode;
    return otherKeyBase + int(keycode);
}

std::optional<KeyEvent> KeyTranslator::press(unsigned keycode, unsigned long keysym, bool capsLocked)
{
    if (keysym == 0)
        return std::nullopt;
    const auto known = down_.find(keycode);
    // A modifier pressed again without coming up is a repeat. Another key is reported again:
    // it is a repeat or a press whose release we never saw (the X server keeps the release of
    // a grabbed key from us), and must not be swallowed.
    if (known != down_.end() && known->second != Role::escape && known->second != Role::other)
        return std::nullopt;
    const Role role = roleOf(keysym);
    down_[keycode] = role;
    KeyEvent event;
    event.keyCode = keyCodeFor(keycode, role);
    event.modifierFlags = flags(capsLocked);
    if (role == Role::escape || role == Role::other) {
        event.type = KeyEvent::Type::keyDown;
        event.charactersIgnoringModifiers = text(keysym);
    } else {
        event.type = KeyEvent::Type::flagsChanged;
    }
    return event;
}

std::optional<KeyEvent> KeyTranslator::release(unsigned keycode, bool capsLocked)
{
    const auto it = down_.find(keycode);
    if (it == down_.end())
        return std::nullopt;
    const Role role = it->second;
    down_.erase(it);
    // Only modifiers say anything when they come up.
    if (role == Role::escape || role == Role::other)
        return std::nullopt;
    KeyEvent event;
    event.type = KeyEvent::Type::flagsChanged;
    event.keyCode = keyCodeFor(keycode, role);
    event.modifierFlags = flags(capsLocked);
    return event;
}

} // namespace blumo
