#include "platform/postgres/MirrorLedger.h"

#include "common/Characters.h"
#include "platform/postgres/LedgerSql.h"
#include "platform/sqlite/SqliteStore.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace blumo {

using ledger::quoted;
using persist::Entity;

namespace {

struct Copy {
    qint64 key = 0;
    QString recordName;
    QHash<QString, qint64> times; // of each field's last change, agreed with the server or made here since
    QVariantList values;          // by attribute; external data and the copy key are left out
};

} // namespace

// Two computers may each hold the same record as a copy of its own until one of them removes a
// copy (the jar's clean-up keeps the copy whose record name comes first). A change written on
// the removed copy that the removing computer had not seen would go with it: here, where that
// copy and another are both held, it goes to the copy that stays first, the one whose name comes
// first as the clean-up has it, and travels on from there. Joined texts are joined whatever
// their times; any other field is taken when it was written after the removed copy was made
// and after the staying copy's own, and the value it replaces goes to the history.
//
// The copy that stays may not be here yet: a row is rewritten in place, so a copy written again
// after the removal comes later in the server's order. A removed copy holding a change of its
// own then stays, as a change still to send: it goes up again, and a computer holding both
// copies joins it to the one that stays. Copies of entities with external data never stay.
std::optional<bool> MirrorLedger::handOver(int entityIndex, qint64 removedKey, qint64 change)
{
    const Entity& entity = schema().entities.at(entityIndex);
    if (entity.copyKey < 0)
        return true;
    const QString table = quoted(entity.name);
    const QString key = quoted(SqliteStore::keyColumn);
    const QString name = quoted(SqliteStore::recordNameColumn);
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
        SqliteStore::Statement stmt(store_->prepare(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns.join(QStringLiteral(", ")), table, where)));
        if (!stmt || sqlite3_bind_int64(stmt.get(), 1, removedKey) != SQLITE_OK)
            return std::nullopt;
        const int rc = sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? std::optional<bool>(false) : std::nullopt;
        copy.key = sqlite3_column_int64(stmt.get(), 0);
        if (sqlite3_column_type(stmt.get(), 1) == SQLITE_TEXT)
            copy.recordName = ledger::columnText(stmt.get(), 1);
        copy.times = ledger::timesOf(ledger::columnText(stmt.get(), 2));
        copy.values.resize(entity.attributes.size());
        for (int n = 0; n < compared.size(); ++n)
            copy.values[compared[n]] = store_->read(stmt.get(), 3 + n, entity.attributes[compared[n]]);
        return true;
    };
    Copy gone;
    Copy kept;
    const std::optional<bool> found = fetch(QStringLiteral("%1 = ?1").arg(key), gone);
    const std::optional<bool> other = found != true
        ? found
        : fetch(
            QStringLiteral("%1 = (SELECT %1 FROM %2 WHERE %3 = ?1) AND %3 <> ?1 ORDER BY %4 IS NULL, %4, %3 LIMIT 1")
                .arg(copyKey(entity), table, key, name),
            kept);
    if (!other)
        return std::nullopt;
    if (!*found)
        return true;

    // The copy key never changes: its time is when the removed copy was (last) written whole.
    const qint64 made = gone.times.value(entity.attributes[entity.copyKey].name, std::numeric_limits<qint64>::max());
    if (!*other) {
        const bool changedSince = std::any_of(compared.begin(), compared.end(), [&](int i) {
            return (entity.joined.contains(i) && !gone.values[i].toString().isEmpty())
                || gone.times.value(entity.attributes[i].name, 0) > made;
        });
        const bool external = std::any_of(entity.attributes.begin(), entity.attributes.end(),
                                          [](const persist::Attribute& a) { return a.external; });
        if (!changedSince || external)
            return true;
        return keepCopy(entity, gone.key, change) ? std::optional<bool>(false) : std::nullopt;
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QHash<int, QVariant> taken;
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
            taken.insert(i, joined);
            times.insert(a.name, std::max(at, keptAt) > 0 ? std::max(at, keptAt) : now);
        } else if (at > made && at > keptAt) {
            replaced.append(
                {entity.name, kept.recordName, a.name, mirror::historyText(a, kept.values[i]), keptAt, now, 0});
            taken.insert(i, gone.values[i]);
            times.insert(a.name, at);
        }
    }
    return taken.isEmpty() || takeInto(entity, kept.key, taken, times, replaced, change) ? std::optional<bool>(true)
                                                                                         : std::nullopt;
}

QString MirrorLedger::copyKey(const Entity& entity)
{
    return quoted(entity.attributes[entity.copyKey].name);
}

bool MirrorLedger::keepCopy(const Entity& entity, qint64 key, qint64 change)
{
    // Every field goes up with the time it last changed, merged with whatever the server holds.
    SqliteStore::Statement stay(store_->prepare(
        QStringLiteral("UPDATE %1 SET %2 = ?, %3 = json_patch(coalesce(%4, '{}'), coalesce(%3, '{}')) WHERE %5 = ?")
            .arg(quoted(entity.name), quoted(SqliteStore::changeColumn), quoted(SqliteStore::fieldChangesColumn),
                 quoted(ledger::agreedFieldsColumn), quoted(SqliteStore::keyColumn))));
    return stay && sqlite3_bind_int64(stay.get(), 1, change) == SQLITE_OK
        && sqlite3_bind_int64(stay.get(), 2, key) == SQLITE_OK && sqlite3_step(stay.get()) == SQLITE_DONE;
}

bool MirrorLedger::takeInto(const Entity& entity, qint64 key, const QHash<int, QVariant>& taken,
                            const QHash<QString, qint64>& times, const QList<HistoryEntry>& replaced, qint64 change)
{
    QList<int> order = taken.keys();
    std::sort(order.begin(), order.end());
    QStringList sets;
    for (int i : std::as_const(order))
        sets << quoted(entity.attributes[i].name) + QStringLiteral(" = ?");
    SqliteStore::Statement update(store_->prepare(
        QStringLiteral("UPDATE %1 SET %2, %3 = ?, %4 = json_patch(coalesce(%4, '{}'), ?) WHERE %5 = ?")
            .arg(quoted(entity.name), sets.join(QStringLiteral(", ")), quoted(SqliteStore::changeColumn),
                 quoted(SqliteStore::fieldChangesColumn), quoted(SqliteStore::keyColumn))));
    QStringList written; // stays empty: no external data is handed over
    bool ok = bool(update);
    int n = 1;
    for (int i : std::as_const(order))
        ok = ok && store_->bind(update.get(), n++, entity.attributes[i], taken.value(i), written);
    ok = ok && sqlite3_bind_int64(update.get(), n++, change) == SQLITE_OK
        && ledger::bindText(update.get(), n++, ledger::timesText(times))
        && sqlite3_bind_int64(update.get(), n, key) == SQLITE_OK && sqlite3_step(update.get()) == SQLITE_DONE;
    for (const HistoryEntry& h : replaced) {
        SqliteStore::Statement noted(
            store_->prepare(QStringLiteral("INSERT INTO \"_history\" VALUES (?, ?, ?, ?, ?, ?, ?)")));
        ok = ok && noted && ledger::bindText(noted.get(), 1, h.entity) && ledger::bindText(noted.get(), 2, h.recordName)
            && ledger::bindText(noted.get(), 3, h.attribute) && ledger::bindText(noted.get(), 4, h.value)
            && sqlite3_bind_int64(noted.get(), 5, h.writtenAt) == SQLITE_OK
            && sqlite3_bind_int64(noted.get(), 6, h.replacedAt) == SQLITE_OK
            && sqlite3_bind_int64(noted.get(), 7, h.sequence) == SQLITE_OK && sqlite3_step(noted.get()) == SQLITE_DONE;
    }
    return ok;
}

} // namespace blumo
