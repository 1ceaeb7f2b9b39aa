#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace blumo {

// One input event of the whole desktop, in the terms the hot key state machine reasons in:
// a key went down, a modifier key went down or up, or a mouse button or the wheel was used.
struct KeyEvent {
    enum class Type { pointer = 1, keyDown = 10, flagsChanged = 12 };

    Type type = Type::keyDown;
    int keyCode = 0;
    // The modifiers held (and Caps Lock when locked) after the event, as ModifierFlag bits.
    quint64 modifierFlags = 0;
    // What the key types on its own, without Shift, Caps Lock or any other modifier.
    QString charactersIgnoringModifiers;
    // When the event happened, in seconds on the event source's own clock; none when the source
    // does not say. A busy main thread handles events late, but their times stay true.
    std::optional<double> time;
    // The X server's timestamp of the event, which a window manager compares with the focused
    // window's when blumo asks for the keyboard on the user's behalf; 0 when the source has none.
    quint32 displayTime = 0;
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
// Device-dependent bits (below 0x10000): which physical key holds the Command flag. The
// companion key itself, and any other Command-like key (Super on Linux desktops).
inline constexpr quint64 otherCommandDevice = 0x8;
inline constexpr quint64 companionDevice = 0x10;
// The bits that say which modifiers are held, whichever physical key holds them.
inline constexpr quint64 deviceIndependentMask = ~quint64(0xFFFF);
} // namespace ModifierFlag

// Every key pressed anywhere on the desktop, whichever window has the focus.
class KeySource {
public:
    virtual ~KeySource() = default;
    // fn receives each physical key event once, on the main thread, for as long as the source
    // lives. Returns false when the desktop cannot report keys (no display, no input extension);
    // problem() then says why.
    virtual bool start(std::function<void(const KeyEvent&)> fn) = 0;
    // Hands every event already waiting to fn at once, so that a decision on time (the hold)
    // comes after the events that happened before it. Sources that deliver at once have none.
    virtual void deliverPending() {}
    // Why keys cannot be watched, in words for the user; empty when all is well.
    virtual QString problem() const { return {}; }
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
