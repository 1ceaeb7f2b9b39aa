#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// Xlib's display type, without Xlib's headers outside this folder's sources.
typedef struct _XDisplay Display;

class QSocketNotifier;

namespace blumo::x11 {

// Xlib reports protocol errors through one process-wide handler. While a trap is alive, errors
// are counted instead of ending the process (a window may vanish between two requests, another
// client may hold a key we ask for).
class ErrorTrap {
public:
    // Sync::yes waits for the server's answers before telling whether a request failed, and
    // again when the trap goes, so that no late error reaches the process-wide handler.
    // Sync::no is for traps around requests that wait for a reply anyway: their errors have
    // arrived by the time they return, and one more round trip would only cost time.
    enum class Sync { yes, no };

    explicit ErrorTrap(Display* dpy, Sync sync = Sync::yes);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether any request since the trap was set failed.
    bool failed();

private:
    Display* dpy_;
    Sync sync_;
    // The handler to put back, kept as a number so that Xlib's types stay in the source file.
    std::uintptr_t previous_;
};

// One client connection to an X display and the whole of its life: opening it (with the reason
// in words when it cannot), reading its socket on the main thread, and living on when the server
// goes away (Xlib would end the process) until its owner lets it go.
class Connection {
public:
    // display: an X display name; empty for $DISPLAY.
    explicit Connection(const QString& display);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Null when the display could not be opened.
    Display* display() const { return dpy_; }
    // The root window of the default screen.
    unsigned long root() const { return root_; }
    // False when the display could not be opened or has gone away: no request may be made then.
    bool isAlive() const { return dpy_ && !lost_; }
    // Why the display cannot be used, in words for the user; empty while it can.
    QString problem() const { return problem_; }

    // readEvents runs on the main thread whenever the display's socket has something to read
    // (inside a Qt application only; elsewhere the owner reads when it wants).
    void watch(std::function<void()> readEvents);
    // fn runs on the main thread, once, when the display goes away.
    void onLost(std::function<void()> fn) { tellLost_ = std::move(fn); }
    // A request that waited for the server's answer may have queued events that the socket will
    // not announce again: they are read on the next turn of the loop.
    void readQueuedSoon();

private:
    static void lost(Display* dpy, void* self);

    Display* dpy_ = nullptr;
    unsigned long root_ = 0;
    bool lost_ = false;
    QString problem_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> readEvents_;
    std::function<void()> tellLost_;
};

} // namespace blumo::x11
