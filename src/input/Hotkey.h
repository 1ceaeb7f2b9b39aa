#pragma once

#include "platform/Clock.h"
#include "platform/KeySource.h"
#include "platform/Scheduler.h"

#include <functional>
#include <memory>
#include <optional>

namespace blumo {

// The companion key from any application: a short tap says or keeps an idea, holding it opens
// the write card, Control-Option-G works like a tap, and Escape cancels or closes. It reports
// through three callbacks and knows nothing of what they do.
class Hotkey {
public:
    static constexpr double holdSeconds = 0.5;
    static constexpr double longestTapSeconds = 0.45;
    static constexpr quint64 controlOption = ModifierFlag::control | ModifierFlag::option;
    // Modifiers that, held when the companion key goes down, make it part of someone else's chord.
    static constexpr quint64 heldByOthers =
        ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option | ModifierFlag::otherCommandDevice;

    Hotkey(KeySource& keys, EscapeHotKey& escapeKey, Scheduler& scheduler, const Clock& clock);
    ~Hotkey();
    Hotkey(const Hotkey&) = delete;
    Hotkey& operator=(const Hotkey&) = delete;

    // Called on the main thread, with no arguments.
    std::function<void()> onTap;
    std::function<void()> onHold;
    std::function<void()> onEscape;

    // Starts watching the keys of the whole desktop; false when they cannot be watched (the key
    // source's problem() says why).
    bool start();
    // Takes Escape from every application while on.
    void setEscape(bool on);
    // The state machine, for one key event.
    void handle(const KeyEvent& event);

    bool isDown() const { return downAt_.has_value(); }
    // The X server's time of the user's action behind the last onTap or onHold (the tap's
    // release, the moment the press became a hold), with which a card asks the window manager
    // for the keyboard; 0 when the key source does not read that clock.
    quint32 userTime() const { return userTime_; }
    bool isEscapeRegistered() const { return escRef_; }

private:
    void keyDown(const KeyEvent& event);
    void flagsChanged(const KeyEvent& event);
    void holdFired(quint64 press);

    KeySource& keys_;
    EscapeHotKey& escapeKey_;
    Scheduler& scheduler_;
    const Clock& clock_;

    // When the key went down: on our clock when handled, and on the source's clock when it says.
    std::optional<double> downAt_;
    std::optional<double> downTime_;
    quint32 downDisplayTime_ = 0;
    quint32 userTime_ = 0;
    // Counts presses, so that a hold decided late knows whether its press is still the one down.
    quint64 presses_ = 0;
    bool otherKey_ = false;
    bool held_ = false;
    Task holdTimer_;
    bool escRef_ = false;
    bool escHandler_ = false;
    // Handed to the key source and the hot key handler, which must not outlive us with a
    // dangling pointer: they hold this weakly.
    std::shared_ptr<Hotkey*> self_;
};

} // namespace blumo
