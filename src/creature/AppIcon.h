#pragma once

#include <QIcon>

namespace blumo {

// The app's icon: the creature at rest, the picture the installed theme icons were drawn from,
// drawn here at whatever size a window manager or tray asks for.
QIcon appIcon();

} // namespace blumo
