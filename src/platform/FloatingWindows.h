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
    // to give it the keyboard back later, as a click on it would.
    virtual quintptr activeWindow() = 0;
    virtual void activate(quintptr window) = 0;
    // Where a window lies on the whole desktop (the toolkit's global coordinates); empty when
    // it cannot be told.
    virtual QRect frameOf(quintptr window) = 0;
};

} // namespace blumo
