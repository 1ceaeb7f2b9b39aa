#include "jar/AudioSync.h"

#include "common/Characters.h"
#include "common/DurableFile.h"
#include "jar/FileNames.h"
#include "jar/JarSchema.h"
#include "jar/StoreContext.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

#include <tuple>

namespace blumo {

namespace {

auto rank(const Idea& idea)
{
    return std::make_tuple(idea.keptAt.has_value(), characterCount(idea.transcript) + characterCount(idea.note),
                           characterCount(idea.title), -idea.createdAt.toMSecsSinceEpoch());
}

// What a duplicate about to go holds that the keeper ranks by.
void takeContent(Idea& keeper, const Idea& best)
{
    if (!keeper.keptAt)
        keeper.keptAt = best.keptAt;
    if (characterCount(best.transcript) + characterCount(best.note)
            > characterCount(keeper.transcript) + characterCount(keeper.note)
        || characterCount(best.title) > characterCount(keeper.title)) {
        keeper.title = best.title;
        keeper.transcript = best.transcript;
        keeper.transcriptionStateRaw = best.transcriptionStateRaw;
        keeper.note = best.note;
    }
}

// Notes written on copies about to go, which the keeper does not hold yet, are joined to its
// own: each may have been written on another computer, and nothing else keeps them. In the
// order of the copies' names, so every computer joins them alike.
void keepNotes(StoreContext& context, Idea& keeper, const QString& ownNote, const QList<Idea*>& group)
{
    QList<std::pair<QString, QString>> others; // name, note
    for (const Idea* other : group)
        if (other != &keeper && !other->note.isEmpty())
            others.append({context.recordName(other), other->note});
    std::sort(others.begin(), others.end());
    QString notes = ownNote;
    for (const auto& [name, note] : others)
        notes = joinedText(notes, note);
    keeper.note = notes;
}

} // namespace

int dedupeIdeas(StoreContext& context)
{
    // Duplicates are rare and the jar can be large: find the identifiers that occur more than
    // once from the identifiers alone, then read the records of those only, in store order.
    persist::FetchRequest scan = IdeaQuery::all().request();
    scan.properties = {jar::idea::id};
    const std::optional<QList<persist::Row>> rows = context.container().fetch(scan);
    if (!rows)
        return 0;
    QHash<QUuid, int> seen;
    seen.reserve(rows->size());
    QList<QUuid> shared;
    for (const persist::Row& row : *rows) {
        const QUuid id = row.values.value(0).toUuid();
        if (++seen[id] == 2)
            shared.append(id);
    }

    int deleted = 0;
    for (const QUuid& id : std::as_const(shared)) {
        const std::optional<QList<Idea*>> group = context.fetch(IdeaQuery::withId(id));
        if (!group)
            return 0;
        if (group->size() < 2)
            continue;
        Idea* best = group->first();
        for (Idea* other : *group)
            if (rank(*other) > rank(*best))
                best = other;
        // Every computer mirrored to the same server must keep the same copy, whatever each
        // holds of them: the copy whose name comes first, when the copies have names. The
        // keeper takes the best copy's content, so nothing the ranking values is lost.
        Idea* keeper = best;
        QString keeperName;
        for (Idea* other : *group) {
            const QString name = context.recordName(other);
            if (!name.isEmpty() && (keeperName.isEmpty() || name < keeperName)) {
                keeper = other;
                keeperName = name;
            }
        }
        const QString ownNote = keeper->note;
        if (keeper != best)
            takeContent(*keeper, *best);
        keepNotes(context, *keeper, ownNote, *group);
        for (Idea* other : *group)
            if (other != keeper) {
                context.remove(other);
                ++deleted;
            }
    }
    if (deleted > 0)
        context.save();
    return deleted;
}

int syncAudio(StoreContext& context, const QString& folder, const QDateTime& now)
{
    IdeaQuery query = IdeaQuery::withAudio();
    query.properties = {jar::idea::audioFileName, jar::idea::letGoAt};
    const std::optional<QList<Idea*>> ideas = context.fetch(query);
    if (!ideas)
        return 0;
    QSet<QString> wanted;
    for (const Idea* idea : *ideas)
        wanted.insert(idea->audioFileName);

    const std::optional<QList<IdeaAudio*>> records = context.fetchAudio();
    if (!records)
        return 0;
    QHash<QString, IdeaAudio*> byName;
    QList<QString> order; // names in fetch order, for the download and prune walk
    for (IdeaAudio* record : *records) {
        if (byName.contains(record->fileName)) {
            context.remove(record);
            continue;
        }
        byName.insert(record->fileName, record);
        order.append(record->fileName);
    }

    auto fileOf = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    int created = 0;
    for (const Idea* idea : *ideas) {
        const QString& name = idea->audioFileName;
        if (idea->letGoAt || created >= uploadsPerPass || byName.contains(name) || name.endsWith(QLatin1String(".caf")))
            continue;
        if (!isBareFileName(name) || !QFileInfo::exists(fileOf(name)))
            continue;
        QFile file(fileOf(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            continue;
        byName.insert(name, context.insert(IdeaAudio::make(now, name, bytes)));
        ++created;
    }

    for (const QString& name : std::as_const(order)) {
        IdeaAudio* record = byName.value(name);
        if (wanted.contains(name)) {
            if (!isBareFileName(name) || QFileInfo::exists(fileOf(name)))
                continue;
            if (const std::optional<QByteArray> bytes = context.data(record))
                writeFileDurably(fileOf(name), *bytes);
        } else if (record->addedAt.msecsTo(now) > unclaimedAudioSeconds * 1000) {
            context.remove(record);
        }
    }

    if (context.hasChanges() && !context.save())
        return 0;
    return created;
}

} // namespace blumo
