#pragma once

#include "platform/Clock.h"
#include "platform/KeySource.h"

#include <QString>

#include <functional>
#include <optional>

namespace blumo {

// The companion key as the desktop's own bindings report it. Under Wayland no program may watch
// the whole keyboard, so the compositor runs `blumo key press|release|tap|hold|escape`, and the
// running companion receives the word through its single-instance channel. Press and release
// become the key events the hot key reasons about, so its tap and hold rules apply unchanged;
// tap and hold serve desktops whose shortcuts fire only once.
class CompositorKeys : public KeySource, public EscapeHotKey {
public:
    enum class Word { press, release, tap, hold, escape };
    // One word, stamped with the monotonic second its command started: two commands started a
    // moment apart may reach us in the other order.
    struct Message {
        Word word = Word::tap;
        double stamp = 0;
    };

    static std::optional<Word> wordFromString(const QString& text);
    // The line sent over the channel, and the one read back; absent for anything malformed.
    static QString line(Word word, double stamp);
    static std::optional<Message> fromLine(const QString& line);

    // A word older than this when it arrives is dropped (the companion was stopped or frozen):
    // a take must not start long after the key that asked for it.
    static constexpr double staleSeconds = 5.0;

    // bindEscape: turns the compositor's own Escape binding on or off, answering whether it
    // could; absent where the desktop has no such binding (Escape then reaches an open card only).
    explicit CompositorKeys(const Clock& clock, std::function<bool(bool)> bindEscape = {});

    bool start(std::function<void(const KeyEvent&)> fn) override;
    void setHandler(std::function<void()> onPressed) override;
    bool registerEscape() override;
    void unregisterEscape() override;

    // Called on a tap or a hold reported as such.
    std::function<void()> onTap;
    std::function<void()> onHold;

    void deliver(const Message& message);

private:
    void companionKey(bool down);

    const Clock& clock_;
    std::function<bool(bool)> bindEscape_;
    std::function<void(const KeyEvent&)> sink_;
    std::function<void()> onEscape_;
    bool down_ = false;
    double downStamp_ = 0;
    // A release that arrived while the key was up: its press may still be on the way.
    std::optional<double> strayRelease_;
};

} // namespace blumo
