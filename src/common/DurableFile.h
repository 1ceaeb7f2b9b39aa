#pragma once

#include <QByteArray>
#include <QString>

namespace blumo {

// Replaces `path` with `data` so that a crash at any moment leaves either the old file or the
// whole new one, never a piece: a hidden temporary file beside it, synced, then renamed over it,
// then the folder synced. False when any step failed; no temporary file is left behind.
bool writeFileDurably(const QString& path, const QByteArray& data);

// Copies `from` to `to` the same way. Fails, like a plain copy, when `to` already exists.
bool copyFileDurably(const QString& from, const QString& to);

} // namespace blumo
