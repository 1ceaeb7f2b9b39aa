#pragma once

#include <QString>

#include <functional>

namespace blumo {

// One key event of the whole desktop, in the terms the hot key state machine reasons in:
// a key went down, or a modifier key went down or up.
struct KeyEvent {
    enum class Type { keyDown = 10, flagsChanged = 12 };

    Type type = Type::keyDown;
    int keyCode = 0;
    // The modifiers held (and Caps Lock when locked) after the event, as ModifierFlag bits.
    quint64 modifierFlags = 0;
    // What the key types on its own, without Shift, Caps Lock or any other modifier.
    QString charactersIgnoringModifiers;
};

// The key codes the state machine knows by number; every other key gets a code outside them.
inline constexpr int companionKeyCode = 54;
inline constexpr int escapeKeyCode = 53;

namespace ModifierFlag {
inline constexpr quint64 capsLock = 0x10000;
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
// Set while the companion key (or another Command-like key) is down.
inline constexpr quint64 command = 0x100000;
// The bits that say which modifiers are held, whichever physical key holds them.
inline constexpr quint64 deviceIndependentMask = ~quint64(0xFFFF);
} // namespace ModifierFlag

// Every key pressed anywhere on the desktop, whichever window has the focus.
class KeySource {
public:
    virtual ~KeySource() = default;
    // fn receives each physical key event once, on the main thread, for as long as the source
    // lives. Returns false when the desktop cannot report keys (no display, no input extension).
    virtual bool start(std::function<void(const KeyEvent&)> fn) = 0;
};

// The system-wide Escape hot key: while registered, Escape is taken from every application and
// reported here instead.
class EscapeHotKey {
public:
    virtual ~EscapeHotKey() = default;
    // The one handler for presses of the hot key, called on the main thread; installed once.
    virtual void setHandler(std::function<void()> onPressed) = 0;
    // False when Escape cannot be taken (another program holds it, or there is no display).
    virtual bool registerEscape() = 0;
    virtual void unregisterEscape() = 0;
};

} // namespace blumo
