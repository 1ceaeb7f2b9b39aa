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
};

} // namespace blumo
