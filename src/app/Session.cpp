/*
 * Tells from environment variables which kind of session runs and, under Wayland, which compositor
 * draws it. detect() settles the kind first and looks for a compositor only under Wayland, so an
 * X11 session keeps Compositor::unknown even when its desktop is GNOME or KDE. name() turns the
 * result into words for messages.
 */
#include "app/Session.h"

#include <QStringList>

namespace blumo {

namespace {

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME"); any entry may name the desktop.
bool names(const QStringList& desktops, std::initializer_list<const char*> wanted)
{
    for (const QString& d : desktops)
        for (const char* w : wanted)
            if (d.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace

Session Session::detect(const QProcessEnvironment& env)
{
    Session s;
    s.desktop = env.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    const QString type = env.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    // Wayland is tested before X11 because a Wayland session usually sets DISPLAY too, for
    // XWayland. With WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0 the answer is Wayland.
    if (!env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() || type == QLatin1String("wayland"))
        s.kind = Kind::wayland;
    else if (!env.value(QStringLiteral("DISPLAY")).isEmpty() || type == QLatin1String("x11"))
        s.kind = Kind::x11;
    if (s.kind != Kind::wayland)
        return s;

    const QStringList desktops = s.desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The order decides when several hints are present: a compositor's own variable comes before
    // the desktop names of those tested after it. No match leaves unknown, which
    // speaksWlrProtocols() counts as able.
    if (!env.value(QStringLiteral("SWAYSOCK")).isEmpty() || names(desktops, {"sway"}))
        s.compositor = Compositor::sway;
    else if (!env.value(QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE")).isEmpty() || names(desktops, {"Hyprland"}))
        s.compositor = Compositor::hyprland;
    else if (names(desktops, {"KDE"}))
        s.compositor = Compositor::kde;
    else if (names(desktops, {"GNOME", "GNOME-Classic", "GNOME-Flashback"}))
        s.compositor = Compositor::gnome;
    else if (names(desktops, {"river", "labwc", "Wayfire", "wlroots", "dwl", "niri"}))
        s.compositor = Compositor::wlroots;
    return s;
}

QString Session::name() const
{
    switch (kind) {
    case Kind::none: return QStringLiteral("no desktop");
    case Kind::x11: return QStringLiteral("X11");
    case Kind::wayland: break;
    }
    // Reached only for Wayland. Without a default label, a compiler that warns about unhandled
    // enumerators points here when one is added.
    switch (compositor) {
    case Compositor::sway: return QStringLiteral("sway (Wayland)");
    case Compositor::hyprland: return QStringLiteral("Hyprland (Wayland)");
    case Compositor::kde: return QStringLiteral("KDE Plasma (Wayland)");
    case Compositor::gnome: return QStringLiteral("GNOME (Wayland)");
    case Compositor::wlroots:
    case Compositor::unknown: break;
    }
    // Other compositors go by the desktop's own text, so "river" reads "river (Wayland)".
    return desktop.isEmpty() ? QStringLiteral("Wayland") : desktop + QStringLiteral(" (Wayland)");
}

} // namespace blumo
