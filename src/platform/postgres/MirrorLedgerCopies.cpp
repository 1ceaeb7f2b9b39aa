// What a copy of a record another computer removed still holds, handed to the copy that stays.
#include "platform/postgres/MirrorLedger.h"

#include "common/Characters.h"
#include "platform/postgres/LedgerColumns.h"
#include "platform/postgres/ServerTables.h"
#include "platform/sqlite/SqliteStore.h"
#include "platform/sqlite/SqliteValues.h"

#include <QDateTime>

#include <limits>

namespace blumo {

using persist::Entity;
using sqlite::quoted;
using sqlite::Step;

namespace {

struct Copy {
    qint64 key = 0;
    QString recordName;
    QHash<QString, qint64> times; // of each field's last change, agreed with the server or made here since
    QVariantList values;          // by attribute; external data is left out
};

} // namespace

// Two computers may each hold the same record as a copy of its own until one of them removes a
// copy (the jar's clean-up keeps the copy whose record name comes first). A change written on
// the removed copy that the removing computer had not seen would go with it: here, where that
// copy and another are both held, it goes to the copy that stays first, the one whose name comes
// first as the clean-up has it, and travels on from there. Joined texts are joined whatever
// their times; any other field is taken when it was written after the removed copy was made
// and after the staying copy's own, and the value it replaces goes to the history.
bool MirrorLedger::handOver(int entityIndex, qint64 removedKey)
{
    const Entity& entity = schema().entities.at(entityIndex);
    if (entity.copyKey < 0)
        return true;
    const QString table = quoted(entity.name);
    const QString key = quoted(SqliteStore::keyColumn);
    const QString name = quoted(SqliteStore::recordNameColumn);
    const QString copyKey = quoted(entity.attributes[entity.copyKey].name);
    QStringList columns{key, name,
                        QStringLiteral("json_patch(coalesce(%1, '{}'), coalesce(%2, '{}'))")
                            .arg(quoted(ledger::agreedFieldsColumn), quoted(SqliteStore::fieldChangesColumn))};
    QList<int> compared;
    for (int i = 0; i < entity.attributes.size(); ++i) {
        if (entity.attributes[i].external || i == entity.copyKey)
            continue;
        compared << i;
        columns << quoted(entity.attributes[i].name);
    }
    auto fetch = [&](const QString& where, Copy& copy) -> std::optional<bool> {
        sqlite::Statement stmt = db().prepare(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns.join(QStringLiteral(", ")), table, where));
        if (!stmt.bindInteger(1, removedKey))
            return std::nullopt;
        const Step step = stmt.step();
        if (step != Step::row)
            return step == Step::done ? std::optional<bool>(false) : std::nullopt;
        copy.key = stmt.integer(0);
        if (stmt.kind(1) == sqlite::Kind::text)
            copy.recordName = stmt.text(1);
        copy.times = ledger::timesOf(stmt.utf8(2), &entity);
        copy.values.resize(entity.attributes.size());
        for (int n = 0; n < compared.size(); ++n)
            copy.values[compared[n]] =
                sqlite::readValue(stmt, 3 + n, entity.attributes[compared[n]], store_->externalFiles());
        return true;
    };
    Copy gone;
    Copy kept;
    const std::optional<bool> found = fetch(QStringLiteral("%1 = ?1").arg(key), gone);
    const std::optional<bool> other = found != true
        ? found
        : fetch(
            QStringLiteral("%1 = (SELECT %1 FROM %2 WHERE %3 = ?1) AND %3 <> ?1 ORDER BY %4 IS NULL, %4, %3 LIMIT 1")
                .arg(copyKey, table, key, name),
            kept);
    if (!other || !*other)
        return other.has_value();

    // The copy key never changes: its time is when the removed copy was (last) written whole.
    const qint64 made = gone.times.value(entity.attributes[entity.copyKey].name, std::numeric_limits<qint64>::max());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<int> changed;
    QHash<QString, qint64> times;
    QList<HistoryEntry> replaced;
    for (int i : std::as_const(compared)) {
        if (gone.values[i] == kept.values[i])
            continue;
        const persist::Attribute& a = entity.attributes[i];
        const qint64 at = gone.times.value(a.name, 0);
        const qint64 keptAt = kept.times.value(a.name, 0);
        if (entity.joined.contains(i)) {
            const QString joined = joinedText(kept.values[i].toString(), gone.values[i].toString());
            if (joined == kept.values[i].toString())
                continue;
            kept.values[i] = joined;
            times.insert(a.name, std::max(at, keptAt) > 0 ? std::max(at, keptAt) : now);
        } else if (at > made && at > keptAt) {
            replaced.append(
                {entity.name, kept.recordName, a.name, mirror::historyText(a, kept.values[i]), keptAt, now, 0});
            kept.values[i] = gone.values[i];
            times.insert(a.name, at);
        } else {
            continue;
        }
        changed << i;
    }
    if (changed.isEmpty())
        return true;

    // A change of its own, newer than the one this import stamps the rows it takes with: the
    // staying copy may have been taken from the server earlier in this very import, and must
    // still go up with what it was handed, not pass for agreed with the server.
    const std::optional<qint64> change = store_->takeChange();
    if (!change)
        return false;
    QStringList sets;
    for (int i : std::as_const(changed))
        sets << quoted(entity.attributes[i].name) + QStringLiteral(" = ?");
    sqlite::Statement update =
        db().prepare(QStringLiteral("UPDATE %1 SET %2, %3 = ?, %4 = json_patch(coalesce(%4, '{}'), ?) WHERE %5 = ?")
                         .arg(table, sets.join(QStringLiteral(", ")), quoted(SqliteStore::changeColumn),
                              quoted(SqliteStore::fieldChangesColumn), key));
    QStringList written; // stays empty: no external data is handed over
    bool ok = bool(update);
    int n = 1;
    for (int i : std::as_const(changed))
        ok = ok
            && sqlite::bindValue(update, n++, entity.attributes[i], kept.values[i], store_->externalFiles(), written);
    ok = ok && update.bindInteger(n++, *change) && update.bindText(n++, ledger::timesText(times))
        && update.bindInteger(n, kept.key) && update.run();
    for (const HistoryEntry& h : std::as_const(replaced))
        ok = ok && noteHistory(h);
    return ok;
}

} // namespace blumo
