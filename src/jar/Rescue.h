#pragma once

#include "jar/LegacyImport.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace blumo {

class StoreContext;

// Changes the jar could not write before the program ended, kept beside the jar in the export
// format ("unsaved-<time>.json") until the next start takes them in.
inline constexpr const char* rescueFilePrefix = "unsaved-";

// Writes a new rescue file into `folder`; its path, or nothing when it could not be written.
std::optional<QString> writeRescueFile(const QString& folder, const QList<LegacyIdea>& ideas, const QDateTime& now);

// Takes ideas kept for rescue into the context, as a rescue file's are taken (below). False,
// with part of them taken, when the store could not be read.
bool takeRescuedIdeas(const QList<LegacyIdea>& ideas, StoreContext& context, const QString& recordingsFolder,
                      const QDateTime& now);

// Takes every rescue file in `folder` into the context: an idea the jar already holds gets the
// file's words, note and standing (and is let go when the file says so); any other is kept as
// new. Answers the files taken, to be removed once the context has been saved. A file that
// cannot be read is left where it is, for the user to look at.
QStringList takeRescueFiles(const QString& folder, StoreContext& context, const QString& recordingsFolder,
                            const QDateTime& now);

} // namespace blumo
