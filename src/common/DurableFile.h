#pragma once

#include <QByteArray>
#include <QString>

namespace blumo {

// Replaces `path` with `data` so that a crash at any moment leaves either the old file or the
// whole new one, never a piece: a hidden temporary file beside it, synced, then renamed over it,
// then the folder synced. False when any step failed, with errno saying why; no temporary file
// is left behind.
bool writeFileDurably(const QString& path, const QByteArray& data);

// Copies `from` to `to` the same way, reading `from` as a BoundedFile of at most `limit` bytes.
// Fails, like a plain copy, when `to` already exists; `problem` then says why.
bool copyFileDurably(const QString& from, const QString& to, qint64 limit, QString* problem = nullptr);

// Removes the temporary files that a write or copy above left in `folder` when its process was
// killed; files still being written are left alone. The number removed.
int removeLeftoverTemporaryFiles(const QString& folder);

} // namespace blumo
