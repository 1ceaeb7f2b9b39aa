#pragma once

#include "common/MacIdea.h"
#include "jar/Idea.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace blumo {

class StoreContext;

// One element of the legacy ideas file.
struct LegacyIdea {
    QUuid id;
    QString title;
    QString words;
    std::optional<QString> note;
    QDateTime createdAt;
    std::optional<QString> source;
    std::optional<QString> saidInApp;
    std::optional<QString> saidInWindow;
    std::optional<QString> audioFile;
    std::optional<QString> tone;
    std::optional<QDateTime> usedAt;
    std::optional<QDateTime> restAt;
    // Not a key of the legacy file: rescue files of this program carry it for ideas let go
    // while the jar could not be written. A reader that does not know it ignores it.
    std::optional<QDateTime> letGoAt;

    friend bool operator==(const LegacyIdea&, const LegacyIdea&) = default;
};

inline constexpr const char* legacyFileName = "ideas.json";
inline constexpr const char* movedLegacyFileName = "ideas (moved to the shared jar).json";

// "2025-03-01T09:30:00Z" or "2025-03-01T10:30:00+01:00": whole seconds and a zone, nothing else.
std::optional<QDateTime> parseInternetDate(const QString& text);
QString internetDate(const QDateTime& moment);

// The whole file, or nothing when any element lacks a required key or holds a value of the wrong
// type or an unreadable date.
std::optional<QList<LegacyIdea>> decodeLegacyIdeas(const QByteArray& json);
QByteArray encodeLegacyIdeas(const QList<LegacyIdea>& ideas);
// The file's shape of a snapshot, so another computer can take it in.
LegacyIdea legacyIdea(const MacIdea& idea);

// The record an element of the file becomes, as the import makes it, with that audio name and tone.
Idea legacyRecord(const LegacyIdea& element, const QString& audioName, const QString& tone, const QDateTime& now);

// Imports "ideas.json" from the legacy folder once: every idea but the phone's, with copies of
// their recordings, then moves the file aside. Nothing is moved unless every idea was saved, so
// a failed import is tried again at the next start.
void migrateLegacyFile(const QString& legacyFolder, StoreContext& context, const QString& recordingsFolder,
                       const QDateTime& now);

} // namespace blumo
