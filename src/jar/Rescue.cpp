#include "jar/Rescue.h"

#include "common/DurableFile.h"
#include "common/RunLog.h"
#include "jar/FileNames.h"
#include "jar/IdeaState.h"
#include "jar/Snapshot.h"
#include "jar/StoreContext.h"

#include <QDir>
#include <QFile>

namespace blumo {

namespace {

// A rescue file is ours, but it sits in a folder the user may put anything into.
constexpr qint64 largestRescueFile = 64 * 1024 * 1024;

// The file's version of an idea the jar already holds, written in as an edit of its snapshot, so
// the comeback date follows the same rules as any edit.
void takeInto(Idea& record, const LegacyIdea& e)
{
    const MacIdea before = snapshot(record, nullptr);
    MacIdea after = before;
    after.title = e.title;
    after.words = e.words;
    after.note = e.note.value_or(QString());
    after.usedAt = e.usedAt;
    after.restAt = e.usedAt ? std::nullopt : e.restAt;
    apply(after, record, before);
    if (e.letGoAt && !record.letGoAt)
        record.letGoAt = e.letGoAt;
}

} // namespace

std::optional<QString> writeRescueFile(const QString& folder, const QList<LegacyIdea>& ideas, const QDateTime& now)
{
    QDir().mkpath(folder);
    const QString stem = folder + QLatin1Char('/') + QLatin1String(rescueFilePrefix)
        + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString path = stem + QStringLiteral(".json");
    for (int n = 2; QFile::exists(path); ++n)
        path = stem + QStringLiteral("-%1.json").arg(n);
    if (!writeFileDurably(path, encodeLegacyIdeas(ideas)))
        return std::nullopt;
    return path;
}

bool takeRescuedIdeas(const QList<LegacyIdea>& ideas, StoreContext& context, const QString& recordingsFolder,
                      const QDateTime& now)
{
    for (const LegacyIdea& e : ideas) {
        const std::optional<QList<Idea*>> held = context.fetch(IdeaQuery::withId(e.id));
        if (!held)
            return false;
        if (!held->isEmpty()) {
            takeInto(*held->first(), e);
            continue;
        }
        const QString audioName = e.audioFile && isBareFileName(*e.audioFile)
                && QFile::exists(recordingsFolder + QLatin1Char('/') + *e.audioFile)
            ? *e.audioFile
            : QString();
        Idea record = legacyRecord(e, audioName, e.tone.value_or(toString(Tone::orange)), now);
        // An idea kept here that never reached the jar: its comeback as if it had.
        if (record.nextComebackAt)
            record.nextComebackAt = firstComebackAt(e.createdAt);
        record.letGoAt = e.letGoAt;
        context.insert(std::move(record));
    }
    return true;
}

QStringList takeRescueFiles(const QString& folder, StoreContext& context, const QString& recordingsFolder,
                            const QDateTime& now)
{
    QStringList taken;
    const QStringList names =
        QDir(folder).entryList({QLatin1String(rescueFilePrefix) + QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > largestRescueFile)
            continue;
        const std::optional<QList<LegacyIdea>> ideas = decodeLegacyIdeas(file.readAll());
        if (!ideas) {
            runLog(QStringLiteral("jar: %1 cannot be read; it stays where it is").arg(name));
            continue;
        }
        // Nothing to compare with: better to try the whole file again next time.
        if (!takeRescuedIdeas(*ideas, context, recordingsFolder, now))
            return taken;
        runLog(QStringLiteral("jar: took in %1 unsaved ideas from %2").arg(ideas->size()).arg(name));
        taken << path;
    }
    return taken;
}

} // namespace blumo
