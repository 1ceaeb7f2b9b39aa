#pragma once

#include <QString>

namespace blumo {

// Whether a recording's file name, as it comes from a record, the cloud or the legacy file, may
// be joined to the recordings folder: a bare name, without a path separator, "..", a NUL or a
// leading dot, and short enough to be a file name at all. A record naming anything else keeps
// loading; its audio is treated as missing.
bool isBareFileName(const QString& name);

} // namespace blumo
