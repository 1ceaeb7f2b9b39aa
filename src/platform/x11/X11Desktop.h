#pragma once

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace blumo {

class DesktopEntries;

// The X11 desktop, read through EWMH on a connection of our own: the active window
// (_NET_ACTIVE_WINDOW) names the front application, _NET_WM_NAME or WM_NAME its title.
// Window names need no permission on X11, so the trust checks answer true.
// Whether the X display ($DISPLAY) can be opened now: the companion's windows need one, on X11
// and, through XWayland, on Wayland.
bool x11DisplayReachable();

class X11Desktop : public Workspace, public Accessibility {
public:
    // display: an X display name; empty for $DISPLAY.
    explicit X11Desktop(const QString& display = {});
    ~X11Desktop() override;

    // False when the display could not be opened or has gone away.
    bool isConnected() const;
    // Why there is no front application, for a line on standard error; empty when all is well.
    QString problem() const;

    // fn runs on the main thread, once, when the display goes away.
    void onLost(std::function<void()> fn);

    std::optional<FrontApplication> frontApplication() override;
    void onActivate(std::function<void()> fn) override;

    bool isTrusted() override { return true; }
    bool isTrustedWithPrompt() override { return true; }
    std::optional<QString> focusedWindowTitle(const FrontApplication& app) override;

private:
    struct Ewmh;
    void readEvents();

    std::unique_ptr<Ewmh> x_;
    std::unique_ptr<DesktopEntries> entries_;
    std::vector<std::function<void()>> observers_;
};

} // namespace blumo
