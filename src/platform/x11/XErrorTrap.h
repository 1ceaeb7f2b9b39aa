#pragma once

#include <QString>

#include <cstdint>

// Xlib's display type, without Xlib's headers outside this folder's sources.
typedef struct _XDisplay Display;

namespace blumo::x11 {

// Xlib reports protocol errors through one process-wide handler. While a trap is alive, errors
// are counted instead of ending the process (a window may vanish between two requests, another
// client may hold a key we ask for).
class ErrorTrap {
public:
    explicit ErrorTrap(Display* dpy);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether any request since the trap was set failed; waits for the server's answers.
    bool failed();

private:
    Display* dpy_;
    // The handler to put back, kept as a number so that Xlib's types stay in the source file.
    std::uintptr_t previous_;
};

// Opens the named display ($DISPLAY when empty). Null when it cannot, with `problem` saying so
// in words for the user.
Display* openDisplay(const QString& display, QString& problem);

} // namespace blumo::x11
