#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace blumo {

// The kind of desktop session blumo runs in, read from the environment the session gives its
// programs. It decides where keys and the window in front come from; blumo's own windows always
// go through X11 (XWayland in a Wayland session).
struct Session {
    enum class Kind { none, x11, wayland };
    // Under Wayland, who draws the desktop: each needs its own way to report keys and windows.
    enum class Compositor { unknown, sway, hyprland, wlroots, kde, gnome };

    Kind kind = Kind::none;
    Compositor compositor = Compositor::unknown;
    // XDG_CURRENT_DESKTOP as given, for messages.
    QString desktop;

    bool isWayland() const { return kind == Kind::wayland; }
    // Compositors built on wlroots speak the foreign-toplevel protocol (and an unknown one may).
    bool speaksWlrProtocols() const
    {
        return compositor == Compositor::sway || compositor == Compositor::hyprland || compositor == Compositor::wlroots
            || compositor == Compositor::unknown;
    }
    // "sway", "KDE Plasma", "X11", ... for lines a user reads.
    QString name() const;

    static Session detect(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
};

} // namespace blumo
