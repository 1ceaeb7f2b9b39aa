#include "input/Hotkey.h"

namespace blumo {

Hotkey::Hotkey(KeySource& keys, EscapeHotKey& escapeKey, Scheduler& scheduler, const Clock& clock)
    : keys_(keys), escapeKey_(escapeKey), scheduler_(scheduler), clock_(clock), self_(std::make_shared<Hotkey*>(this))
{
}

Hotkey::~Hotkey() = default;

bool Hotkey::start()
{
    std::weak_ptr<Hotkey*> weak = self_;
    // Keys are handled as a task of their own, never inside the source's read of the display,
    // so that a callback may turn the Escape hot key on or off.
    return keys_.start([this, weak](const KeyEvent& event) {
        if (weak.expired())
            return;
        scheduler_.post([weak, event] {
            if (const auto self = weak.lock())
                (*self)->handle(event);
        });
    });
}

void Hotkey::setEscape(bool on)
{
    if (on) {
        if (escRef_)
            return;
        if (!escHandler_) {
            std::weak_ptr<Hotkey*> weak = self_;
            escapeKey_.setHandler([weak] {
                const auto self = weak.lock();
                if (self && (*self)->onEscape)
                    (*self)->onEscape();
            });
            escHandler_ = true;
        }
        escRef_ = escapeKey_.registerEscape();
    } else if (escRef_) {
        escapeKey_.unregisterEscape();
        escRef_ = false;
    }
}

void Hotkey::handle(const KeyEvent& event)
{
    switch (event.type) {
    case KeyEvent::Type::keyDown: keyDown(event); break;
    case KeyEvent::Type::flagsChanged: flagsChanged(event); break;
    case KeyEvent::Type::pointer:
        // Control-click or Control-wheel: the key was part of a mouse chord, not a tap or a hold.
        if (downAt_)
            otherKey_ = true;
        break;
    }
}

void Hotkey::keyDown(const KeyEvent& event)
{
    otherKey_ = true;
    // While the hot key is registered, Escape arrives through it instead.
    if (event.keyCode == escapeKeyCode && !escRef_ && onEscape)
        onEscape();
    // Shift, Command, Caps Lock or Function held as well spoil it.
    if ((event.modifierFlags & ModifierFlag::deviceIndependentMask) == controlOption
        && event.charactersIgnoringModifiers.toLower() == QLatin1String("g") && onTap) {
        userTime_ = event.displayTime;
        onTap();
    }
}

void Hotkey::flagsChanged(const KeyEvent& event)
{
    if (event.keyCode != companionKeyCode) {
        if (downAt_)
            otherKey_ = true;
        return;
    }
    // The companion key's own bit, not the Command flag: Super held as well keeps that flag set
    // while the companion key comes up.
    if (event.modifierFlags & ModifierFlag::companionDevice) {
        downAt_ = clock_.monotonic();
        downTime_ = event.time;
        downDisplayTime_ = event.displayTime;
        // A modifier already held makes this a chord of the window manager's or an application's.
        otherKey_ = (event.modifierFlags & heldByOthers) != 0;
        held_ = false;
        const quint64 press = ++presses_;
        std::weak_ptr<Hotkey*> weak = self_;
        holdTimer_ = scheduler_.after(holdSeconds, [weak, press] {
            const auto self = weak.lock();
            if (!self)
                return;
            // A release that happened before now may still wait behind a busy main thread: it is
            // handled first, in order, and the hold is decided after it.
            (*self)->keys_.deliverPending();
            (*self)->scheduler_.post([weak, press] {
                if (const auto again = weak.lock())
                    (*again)->holdFired(press);
            });
        });
        return;
    }
    if (!downAt_)
        return;
    holdTimer_.cancel();
    // Measured between the events themselves where the source dates them: how late the main
    // thread handles them does not lengthen the press.
    const double pressed = downTime_ && event.time ? *event.time - *downTime_ : clock_.monotonic() - *downAt_;
    if (!held_ && !otherKey_ && pressed < longestTapSeconds && onTap) {
        userTime_ = event.displayTime;
        onTap();
    }
    downAt_.reset();
}

void Hotkey::holdFired(quint64 press)
{
    // Among the events handled first there may have been a release and a new press: this hold
    // belongs to the old one.
    if (!downAt_ || otherKey_ || press != presses_)
        return;
    held_ = true;
    // The hold is the user's act once the key has been down this long; the focused window saw
    // the press itself, and a window manager grants the keyboard only to a later one.
    userTime_ = downDisplayTime_ ? downDisplayTime_ + quint32(holdSeconds * 1000) : 0;
    if (onHold)
        onHold();
}

} // namespace blumo
