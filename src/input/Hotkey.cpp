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
    if (event.type == KeyEvent::Type::keyDown)
        keyDown(event);
    else
        flagsChanged(event);
}

void Hotkey::keyDown(const KeyEvent& event)
{
    otherKey_ = true;
    // While the hot key is registered, Escape arrives through it instead.
    if (event.keyCode == escapeKeyCode && !escRef_ && onEscape)
        onEscape();
    // Shift, Command, Caps Lock or Function held as well spoil it.
    if ((event.modifierFlags & ModifierFlag::deviceIndependentMask) == controlOption
        && event.charactersIgnoringModifiers.toLower() == QLatin1String("g") && onTap)
        onTap();
}

void Hotkey::flagsChanged(const KeyEvent& event)
{
    if (event.keyCode != companionKeyCode) {
        if (downAt_)
            otherKey_ = true;
        return;
    }
    if (event.modifierFlags & ModifierFlag::command) {
        downAt_ = clock_.monotonic();
        otherKey_ = false;
        held_ = false;
        holdTimer_ = scheduler_.after(holdSeconds, [this] { holdFired(); });
        return;
    }
    if (!downAt_)
        return;
    holdTimer_.cancel();
    if (!held_ && !otherKey_ && clock_.monotonic() - *downAt_ < longestTapSeconds && onTap)
        onTap();
    downAt_.reset();
}

void Hotkey::holdFired()
{
    if (!downAt_ || otherKey_)
        return;
    held_ = true;
    if (onHold)
        onHold();
}

} // namespace blumo
