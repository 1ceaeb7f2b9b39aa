#pragma once

#include "platform/Workspace.h"

#include <QString>

namespace blumo {

class DesktopEntries;

// Identifiers from a compositor are outside input: they are cut to this many characters.
inline constexpr qsizetype maxAppIdLength = 256;

// The application of a window known by its app id (a desktop-file id or a Wayland app id) and
// its X11 class, either of which may be empty: its identifier is the matching desktop file's id,
// its name that file's name. blumo's own windows carry blumo's identifier, so the filter skips
// them. Without any identifier the result has none (the watcher treats that as nothing).
FrontApplication applicationFor(const DesktopEntries& entries, QString appId, QString windowClass, qint64 processID);

} // namespace blumo
