#pragma once

#include "platform/KeySource.h"
#include "platform/Settings.h"

#include <QString>

#include <memory>

namespace blumo {

// The keys of the whole X desktop, on a connection of our own read on the main thread.
// XInput 2.2 raw events on the root window arrive whichever window has the focus (ours
// included), once per physical event; they are turned into key events by KeyTranslator. Raw
// button events (mouse buttons and the wheel) come on the same connection, for the chords the
// companion key makes with the mouse. Every event carries the X server's time.
// The Escape hot key is a grab of Escape on the root window.
class X11Keys : public KeySource, public EscapeHotKey {
public:
    // companionKey: a value of the companion key's setting ("hotkey.key"). display: an X display name; empty for
    // $DISPLAY.
    explicit X11Keys(const QString& companionKey, const QString& display = {});
    ~X11Keys() override;

    // Why the companion key cannot be watched, for the user; empty when all is well.
    QString problem() const override;
    // The same, found by starting to watch and stopping again at once: for commands that report
    // on the desktop without running the companion.
    static QString check(const QString& companionKey, const QString& display = {});

    bool start(std::function<void(const KeyEvent&)> fn) override;
    void deliverPending() override;
    void setHandler(std::function<void()> onPressed) override;
    bool registerEscape() override;
    void unregisterEscape() override;

private:
    struct Keyboard;
    void readEvents();

    std::unique_ptr<Keyboard> x_;
};

} // namespace blumo
