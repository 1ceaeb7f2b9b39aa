#pragma once

#include <QList>
#include <QRect>

namespace blumo {

// What the desktop must do for the creature's two panels beyond what the toolkit's window flags
// say: keep them on every workspace, out of the taskbar, the pager and window cycling.
class FloatingWindows {
public:
    virtual ~FloatingWindows() = default;
    // window: the native window id; call once it exists (and again after it is shown).
    virtual void makeFloating(quintptr window) = 0;
    // Where the window takes the pointer, in its own coordinates: a click anywhere else goes to
    // the window below, as if the panel were not there. An empty area takes no clicks at all.
    virtual void setInputArea(quintptr window, const QList<QRect>& area) = 0;
    // The window that has the keyboard now (0: none known), and a request to the window manager
    // to give it the keyboard, as a click on it would. userTime: the X server's time of the
    // user's action behind the request (0: now), which window managers that prevent focus
    // stealing compare with the focused window's last input.
    virtual quintptr activeWindow() = 0;
    virtual void activate(quintptr window, quint32 userTime) = 0;
    // Where a window lies on the whole desktop (the toolkit's global coordinates); empty when
    // it cannot be told.
    virtual QRect frameOf(quintptr window) = 0;
    // True where the window manager would neither let the panels place themselves nor keep them
    // above a fullscreen window (wlroots compositors centre X11 windows and hide them under a
    // fullscreen one): the panels then go around it.
    virtual bool bypassesWindowManager() const { return false; }
};

} // namespace blumo
