#pragma once

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace blumo {

class DesktopEntries;

// The window in front on wlroots compositors (sway, Hyprland, river, labwc, Wayfire): the
// foreign-toplevel protocol announces every toplevel with its app id, its title and whether it
// is activated. Everything arrives as events on a connection of our own, read on the main
// thread; no question ever waits on the compositor for long. Window names need no permission,
// so the trust checks answer true; where the protocol is missing there is simply no window in
// front, and problem() says why.
class WlrToplevels : public Workspace, public Accessibility {
public:
    // display: a Wayland display name or path; empty for $WAYLAND_DISPLAY.
    explicit WlrToplevels(const QString& display = {});
    ~WlrToplevels() override;

    // Why there is no window in front, for one line; empty when all is well.
    QString problem() const;

    std::optional<FrontApplication> frontApplication() override;
    void onActivate(std::function<void()> fn) override;

    bool isTrusted() override { return true; }
    bool isTrustedWithPrompt() override { return true; }
    std::optional<QString> focusedWindowTitle(const FrontApplication& app) override;

    // How many toplevels the compositor has announced (for tests and the benchmark).
    int toplevelCount() const;

    struct Connection;

private:
    void readEvents();

    std::unique_ptr<Connection> wl_;
    std::unique_ptr<DesktopEntries> entries_;
    std::vector<std::function<void()>> observers_;
};

} // namespace blumo
