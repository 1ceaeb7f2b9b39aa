#pragma once

#include <QtGlobal>

namespace blumo {

// What the desktop must do for the creature's two panels beyond what the toolkit's window flags
// say: keep them on every workspace, out of the taskbar, the pager and window cycling.
class FloatingWindows {
public:
    virtual ~FloatingWindows() = default;
    // window: the native window id; call once it exists (and again after it is shown).
    virtual void makeFloating(quintptr window) = 0;
    // True where the window manager would neither let the panels place themselves nor keep them
    // above a fullscreen window (wlroots compositors centre X11 windows and hide them under a
    // fullscreen one): the panels then go around it.
    virtual bool bypassesWindowManager() const { return false; }
};

} // namespace blumo
