/*
 * Chooses, by session, what stands behind DesktopContext, DesktopKeys and FloatingWindows. The
 * context and keys objects own their backend and lend out references to it, so those references
 * die with the returned object. Under Wayland, key presses reach one CompositorKeys by two ways,
 * the portal and `blumo key` messages; on X11 a single X11Keys serves both the companion key and
 * Escape. useX11ForOurWindows stands apart: it has to run before Qt picks its platform.
 */
#include "app/DesktopBackends.h"

#include "app/KeyBindings.h"
#include "common/RunLog.h"
#include "input/CompanionKey.h"
#include "platform/compositor/CompositorKeys.h"
#include "platform/gnome/GnomeShellContext.h"
#include "platform/kde/KWinContext.h"
#include "platform/portal/PortalShortcuts.h"
#include "platform/wayland/WlrToplevels.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11FloatingWindows.h"
#include "platform/x11/X11Keys.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace blumo {

namespace {

// The compositor binds Escape to `blumo key escape` while a card wants it, as X11's grab does.
std::function<bool(bool)> escapeBinding(const Session& session)
{
    // The compositor starts the program later from its own surroundings, so the binding needs an
    // absolute path; canonicalFilePath() also resolves symbolic links.
    const QString blumo = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // The path becomes part of a command line that the compositor parses, so a path that is not
    // plain gets no binding: the function returned is empty.
    if (!keyBindings::isPlainPath(blumo))
        return {};
    // With blumo at /usr/bin/blumo, on sends `bindsym Escape exec /usr/bin/blumo key escape` and
    // off sends `unbindsym Escape`. The result says only that swaymsg was started, not that sway
    // took the binding.
    if (session.compositor == Session::Compositor::sway)
        return [blumo](bool on) {
            return on
                ? QProcess::startDetached(QStringLiteral("swaymsg"),
                                          {QStringLiteral("bindsym"), QStringLiteral("Escape"), QStringLiteral("exec"),
                                           blumo, QStringLiteral("key"), QStringLiteral("escape")})
                : QProcess::startDetached(QStringLiteral("swaymsg"),
                                          {QStringLiteral("unbindsym"), QStringLiteral("Escape")});
        };
    // Hyprland splits the binding at its commas, and the empty field before the first one means no
    // modifier: `,Escape,exec,/usr/bin/blumo key escape`. Here too the result tells only that
    // hyprctl was started.
    if (session.compositor == Session::Compositor::hyprland)
        return [blumo](bool on) {
            return on ? QProcess::startDetached(QStringLiteral("hyprctl"),
                                                {QStringLiteral("keyword"), QStringLiteral("bind"),
                                                 QStringLiteral(",Escape,exec,%1 key escape").arg(blumo)})
                      : QProcess::startDetached(
                          QStringLiteral("hyprctl"),
                          {QStringLiteral("keyword"), QStringLiteral("unbind"), QStringLiteral(",Escape")});
        };
    return {};
}

// One backend object is both the Workspace and the Accessibility, so T must implement both
// interfaces and have problem().
template <typename T>
class ContextOf : public DesktopContext {
public:
    explicit ContextOf(QString backendName) { name = std::move(backendName); }
    Workspace& workspace() override { return backend_; }
    Accessibility& accessibility() override { return backend_; }
    QString problem() const override { return backend_.problem(); }
    void onLost(std::function<void()> fn) override
    {
        // Decided at compile time for each T: with a backend that has no onLost(), fn is dropped
        // and never runs.
        if constexpr (requires { backend_.onLost(fn); })
            backend_.onLost(std::move(fn));
    }

private:
    T backend_;
};

class X11KeysBackend : public DesktopKeys {
public:
    explicit X11KeysBackend(const Session& session, const QString& key) : keys_(key)
    {
        name = desktopKeysName(session);
    }
    KeySource& keys() override { return keys_; }
    EscapeHotKey& escapeKey() override { return keys_; }

private:
    X11Keys keys_;
};

// Under Wayland: the desktop portal's global shortcut where the desktop offers one (the user
// confirms the key in the desktop's dialog), and the compositor's bindings (`blumo key ...`)
// always, for desktops without it and for users who bound the key themselves. Both hand their
// presses and releases to the same keys, which ignore a press while the key is already down.
class HandedOverKeys : public DesktopKeys {
public:
    HandedOverKeys(const Session& session, const QString& key, const Clock& clock)
        : keys_(clock, escapeBinding(session)),
          portal_(key, QStringLiteral("talk to blumo: tap to say an idea, hold to write one"))
    {
        name = desktopKeysName(session);
        // clock is captured by reference and read at each press and release, so the caller's clock
        // must outlive this object. Both callbacks are set before start(), so that the portal's
        // first answer finds them in place.
        portal_.onKey = [this, &clock](bool down) {
            keys_.deliver({down ? CompositorKeys::Word::press : CompositorKeys::Word::release, clock.monotonic()});
        };
        // Any state but bound is logged with the portal's reason. keys_ is left as it is, so
        // `blumo key` goes on working.
        portal_.onStateChanged = [this] {
            if (portal_.state() == PortalShortcuts::State::bound)
                runLog(QStringLiteral("companion key: the desktop portal's global shortcut, on %1")
                           .arg(portal_.trigger().isEmpty() ? QStringLiteral("the key the desktop chose")
                                                            : portal_.trigger()));
            else
                runLog(QStringLiteral("companion key: ") + portal_.problem()
                       + QStringLiteral("; the compositor's bindings stay"));
        };
        portal_.start();
    }
    KeySource& keys() override { return keys_; }
    EscapeHotKey& escapeKey() override { return keys_; }
    CompositorKeys* handedOver() override { return &keys_; }

private:
    // Declared before portal_, so it is made first and destroyed last: portal_.onKey delivers into
    // these keys.
    CompositorKeys keys_;
    PortalShortcuts portal_;
};

class AroundTheWindowManager : public X11FloatingWindows {
public:
    bool bypassesWindowManager() const override { return true; }
};

} // namespace

std::unique_ptr<FloatingWindows> makeFloatingWindows(const Session& session)
{
    if (session.isWayland() && session.speaksWlrProtocols())
        return std::make_unique<AroundTheWindowManager>();
    return std::make_unique<X11FloatingWindows>();
}

std::unique_ptr<DesktopContext> makeDesktopContext(const Session& session)
{
    // The first match wins, so KDE and GNOME are tested ahead of the general wlr case. A Wayland
    // session that passes none of the three tests gets the X11 backend, just as an X11 session
    // does.
    if (session.isWayland() && session.compositor == Session::Compositor::kde)
        return std::make_unique<ContextOf<KWinContext>>(QStringLiteral("KWin scripting"));
    if (session.isWayland() && session.compositor == Session::Compositor::gnome)
        return std::make_unique<ContextOf<GnomeShellContext>>(QStringLiteral("blumo's GNOME Shell extension"));
    if (session.isWayland() && session.speaksWlrProtocols())
        return std::make_unique<ContextOf<WlrToplevels>>(QStringLiteral("wlr-foreign-toplevel-management"));
    return std::make_unique<ContextOf<X11Desktop>>(QStringLiteral("EWMH on X11"));
}

std::unique_ptr<DesktopKeys> makeDesktopKeys(const Session& session, const Settings& settings, const Clock& clock)
{
    if (session.isWayland())
        return std::make_unique<HandedOverKeys>(session, companionKeySetting.read(settings), clock);
    return std::make_unique<X11KeysBackend>(session, companionKeySetting.read(settings));
}

QString desktopKeysName(const Session& session)
{
    return session.isWayland() ? QStringLiteral(
               "the desktop portal's global shortcut where it offers one, and the compositor's bindings (blumo key)")
                               : QStringLiteral("XInput 2.2 on X11");
}

void useX11ForOurWindows(const Session& session)
{
    // Overwrites a platform already set in the environment. companionCommand calls
    // displayReachable() after this, which then finds xcb and tests the X11 display in Wayland
    // sessions too.
    if (session.isWayland())
        qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace blumo
