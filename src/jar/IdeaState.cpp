#include "jar/IdeaState.h"

#include "jar/Idea.h"

namespace blumo {

namespace {

const QString nextName = QStringLiteral("next");
const QString offeredName = QStringLiteral("offered");

std::optional<QDateTime> dateEntry(const QVariantMap& entry, const QString& name)
{
    const auto it = entry.constFind(name);
    if (it == entry.constEnd())
        return std::nullopt;
    return it->toDateTime();
}

// A map from text to (map from text to date), or nothing.
std::optional<QVariantMap> wellShaped(const Settings& settings)
{
    const std::optional<QVariantMap> map = settings.mapValue(QString::fromLatin1(macIdeaStateKey.name));
    if (!map)
        return std::nullopt;
    for (const QVariant& entry : *map) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        for (const QVariant& date : entry.toMap())
            if (date.typeId() != QMetaType::QDateTime)
                return std::nullopt;
    }
    return map;
}

} // namespace

Standing standing(const MacIdea& idea)
{
    if (idea.usedAt)
        return Standing::made;
    if (idea.restAt)
        return Standing::resting;
    return Standing::active;
}

bool isOfferable(const MacIdea& idea, const QDateTime& now)
{
    return standing(idea) == Standing::active && (!idea.nextAt || *idea.nextAt <= now);
}

QDateTime addCalendarDays(const QDateTime& moment, int days)
{
    return moment.toLocalTime().addDays(days).toUTC();
}

QDateTime firstComebackAt(const QDateTime& from)
{
    return addCalendarDays(from, 7);
}

QDateTime laterNextAt(const QDateTime& now)
{
    return addCalendarDays(now, 14);
}

QString ideaKey(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

MacStateMap readMacState(const Settings& settings)
{
    MacStateMap result;
    const std::optional<QVariantMap> map = wellShaped(settings);
    if (!map)
        return result;
    result.reserve(map->size());
    for (auto it = map->constBegin(); it != map->constEnd(); ++it) {
        const QVariantMap entry = it->toMap();
        result.insert(it.key(), MacState{dateEntry(entry, nextName), dateEntry(entry, offeredName)});
    }
    return result;
}

void saveMacState(Settings& settings, const QUuid& id, const std::optional<QDateTime>& next,
                  const std::optional<QDateTime>& offered)
{
    QVariantMap map = wellShaped(settings).value_or(QVariantMap());
    QVariantMap entry;
    if (next)
        entry.insert(nextName, next->toUTC());
    if (offered)
        entry.insert(offeredName, offered->toUTC());
    if (entry.isEmpty())
        map.remove(ideaKey(id));
    else
        map.insert(ideaKey(id), entry);
    macIdeaStateKey.write(settings, map);
}

void apply(const MacIdea& snapshot, Idea& record, const std::optional<MacIdea>& previous)
{
    // An edit writes what it changed, nothing else: the list it was made on may not show yet a
    // field another computer changed in the file meanwhile, and must not write it back.
    auto edited = [&](auto field) { return !previous || snapshot.*field != (*previous).*field; };
    if (edited(&MacIdea::title) && record.title != snapshot.title)
        record.title = snapshot.title;
    if (edited(&MacIdea::words) && record.transcript != snapshot.words) {
        record.transcript = snapshot.words;
        record.transcriptionStateRaw = snapshot.words.isEmpty() ? QStringLiteral("pending") : QStringLiteral("done");
    }
    if (edited(&MacIdea::note) && record.note != snapshot.note)
        record.note = snapshot.note;
    if (edited(&MacIdea::saidInApp))
        record.saidInApp = snapshot.saidInApp;
    if (edited(&MacIdea::saidInWindow))
        record.saidInWindow = snapshot.saidInWindow;
    if (edited(&MacIdea::usedAt))
        record.madeAt = snapshot.usedAt;

    const bool wasActive = !previous || standing(*previous) == Standing::active;
    if (standing(snapshot) == Standing::active) {
        // Back from made or resting, as an undo does: the comeback it had returns with it.
        if (!wasActive)
            record.nextComebackAt = snapshot.comebackAt;
    } else if (wasActive) {
        // Just made or put to rest: it no longer comes back by itself.
        record.nextComebackAt = std::nullopt;
    }
}

} // namespace blumo
