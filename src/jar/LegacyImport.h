#pragma once

#include "common/MacIdea.h"
#include "jar/Idea.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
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
// type or an unreadable date; `why` then names the element and what is wrong with it.
std::optional<QList<LegacyIdea>> decodeLegacyIdeas(const QByteArray& json, QString* why = nullptr);
QByteArray encodeLegacyIdeas(const QList<LegacyIdea>& ideas);
// The file's shape of a snapshot, so another computer can take it in.
LegacyIdea legacyIdea(const MacIdea& idea);

// The record an element of the file becomes, as the import makes it, with that audio name and tone.
Idea legacyRecord(const LegacyIdea& element, const QString& audioName, const QString& tone, const QDateTime& now);
// What became of the legacy file at this start.
struct LegacyImport {
    enum class Outcome {
        none,            // no file, or a save that failed: the next start tries again
        imported,        // its ideas are in the jar
        alreadyImported, // an earlier start imported it and was stopped before moving it
        refused,         // it cannot be imported; `problem` says why, this once
        refusedBefore,   // the same file was refused at an earlier start
    };
    Outcome outcome = Outcome::none;
    int imported = 0;
    // For the run log and the user: why the file was refused.
    QString problem;
    // For the run log: recordings that were not copied, and why.
    QStringList notes;
};

// Imports "ideas.json" from the legacy folder once: every idea but the phone's, with copies of
// their recordings, then moves the file aside. The jar notes the file's digest in the same save
// as its ideas, so a start that finds the note only moves the file. A file that cannot be
// imported stays where it is; the jar notes it too, and it is read again only once it changed.
LegacyImport migrateLegacyFile(const QString& legacyFolder, StoreContext& context, const QString& recordingsFolder,
                               const QDateTime& now);

} // namespace blumo
