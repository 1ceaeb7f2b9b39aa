#pragma once

#include "app/Session.h"
#include "platform/Accessibility.h"
#include "platform/KeySource.h"
#include "platform/Workspace.h"

#include <QString>

#include <functional>
#include <memory>

namespace blumo {

class Clock;
class CompositorKeys;
class FloatingWindows;
class Settings;

// Where the window in front comes from in this session.
class DesktopContext {
public:
    virtual ~DesktopContext() = default;
    virtual Workspace& workspace() = 0;
    virtual Accessibility& accessibility() = 0;
    // Why no window in front can be told, for one line; empty when all is well.
    virtual QString problem() const = 0;
    // fn runs once if the desktop's connection goes away for good.
    virtual void onLost(std::function<void()> fn) = 0;
    // "EWMH on X11", "wlr-foreign-toplevel-management", ... for `blumo context`.
    QString name;
};

// Where the companion key comes from in this session.
class DesktopKeys {
public:
    virtual ~DesktopKeys() = default;
    virtual KeySource& keys() = 0;
    virtual EscapeHotKey& escapeKey() = 0;
    // The keys the compositor's bindings hand over (`blumo key …`); none where blumo watches
    // the keyboard itself.
    virtual CompositorKeys* handedOver() { return nullptr; }
    QString name;
};

// The one choice of backends, by session: X11 where blumo may watch keys and windows itself;
// under Wayland the compositor's bindings for keys and the compositor's own report of its
// windows.
std::unique_ptr<DesktopContext> makeDesktopContext(const Session& session);
std::unique_ptr<DesktopKeys> makeDesktopKeys(const Session& session, const Settings& settings, const Clock& clock);
// The name the keys' backend would have, without opening it.
QString desktopKeysName(const Session& session);

// The panels' desktop services for this session: on wlroots compositors they go around the
// window manager (XWayland's), which would centre them and hide them under fullscreen windows.
std::unique_ptr<FloatingWindows> makeFloatingWindows(const Session& session);

// blumo's own windows go through X11 in every session (XWayland under Wayland): there they may
// float above other windows and place themselves, which Wayland leaves to the compositor. Call
// before the application object is made.
void useX11ForOurWindows(const Session& session);

} // namespace blumo
