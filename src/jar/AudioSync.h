#pragma once

#include <QDateTime>
#include <QString>

namespace blumo {

class StoreContext;

// Keeps one Idea record per idea identifier, the one with the most in it; saves when it removed
// any. Returns how many records it removed. Looks at the saved records: it runs in a context of
// its own.
int dedupeIdeas(StoreContext& context);

// Copies up to `uploadsPerPass` of this computer's recordings into audio records, writes the
// recordings other devices sent back out to files, and drops audio records no idea has named for
// three days. Returns how many audio records it made; 0 when a fetch or the save failed.
int syncAudio(StoreContext& context, const QString& folder, const QDateTime& now);

inline constexpr int uploadsPerPass = 12;
inline constexpr qint64 unclaimedAudioSeconds = 259200;

} // namespace blumo
