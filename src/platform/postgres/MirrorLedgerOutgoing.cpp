// What goes up to the server: the records and deletions still to send, and what the server
// answered when it took them.
#include "platform/postgres/MirrorLedger.h"

#include "platform/postgres/LedgerColumns.h"
#include "platform/sqlite/SqliteStore.h"
#include "platform/sqlite/SqliteValues.h"

#include <algorithm>

namespace blumo {

using namespace ledger;
using persist::Attribute;
using persist::Entity;
using sqlite::quoted;
using sqlite::Step;

// Reads in batches what is still to be sent and writes back what the server made of it. Records
// leave through pending(), and their answers return through pushed(), which marks a record as
// agreed or, where the server merged fields, has takeMerged() overwrite it. Deletions go apart,
// through pendingDeletions() and deletionsPushed(), with one stored change number as their mark.
// For records the change number is the link: an answer is applied only while the record still has
// the change that was sent, so a save made in between stays pending.
std::optional<QList<MirrorLedger::Outgoing>> MirrorLedger::pending(int entityIndex, int limit, qint64 byteBudget)
{
    sqlite::Transaction tx(db());
    if (!tx.isOpen())
        return std::nullopt;
    std::optional<QList<Outgoing>> rows = readPending(entityIndex, limit, byteBudget);
    if (!rows)
        return std::nullopt;
    // Named before anything leaves: once the server may hold a record, its deletion must travel.
    for (Outgoing& row : *rows)
        if (row.recordName.isEmpty() && !nameRecord(entityIndex, row))
            return std::nullopt;
    if (!tx.commit())
        return std::nullopt;
    return rows;
}

std::optional<QList<MirrorLedger::Outgoing>> MirrorLedger::readPending(int entityIndex, int limit, qint64 byteBudget)
{
    const Entity& entity = schema().entities.at(entityIndex);
    // Five fixed columns come first, so attribute i is read at 5 + i below; a column added here
    // moves that offset.
    QStringList columns{quoted(SqliteStore::keyColumn), quoted(SqliteStore::changeColumn),
                        quoted(SqliteStore::recordNameColumn), quoted(SqliteStore::fieldChangesColumn),
                        quoted(serverSequenceColumn)};
    for (const Attribute& a : entity.attributes)
        columns << quoted(a.name);
    sqlite::Statement stmt =
        db().cached(QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS NULL OR %4 > %3 ORDER BY %4, %5 LIMIT ?")
                        .arg(columns.join(QStringLiteral(", ")), quoted(entity.name), quoted(pushedColumn),
                             quoted(SqliteStore::changeColumn), quoted(SqliteStore::keyColumn)));
    if (!stmt.bind(limit))
        return std::nullopt;
    QList<Outgoing> rows;
    qint64 bytes = 0;
    Step step;
    while ((step = stmt.step()) == Step::row) {
        Outgoing row;
        row.key = stmt.integer(0);
        row.change = stmt.integer(1);
        // The kind checks leave a NULL column unset instead of reading it as empty or 0. The merge
        // relies on this: without field changes a record goes up as a whole.
        if (stmt.kind(2) == sqlite::Kind::text)
            row.recordName = stmt.text(2);
        if (stmt.kind(3) == sqlite::Kind::text)
            row.fieldChanges = timesOf(stmt.utf8(3), &entity);
        if (stmt.kind(4) == sqlite::Kind::integer)
            row.base = stmt.integer(4);
        for (int i = 0; i < entity.attributes.size(); ++i) {
            const Attribute& a = entity.attributes[i];
            row.values.append(sqlite::readValue(stmt, 5 + i, a, store_->externalFiles()));
            if (a.external)
                bytes += row.values.last().toByteArray().size();
        }
        rows.append(std::move(row));
        // Checked after the row is added, so a record larger than the budget still goes, alone if
        // it is first. With a budget of 10 and rows of 6, 7 and 2, the first two are sent. Only
        // external values are counted.
        if (bytes > byteBudget)
            break;
    }
    if (step == Step::failed)
        return std::nullopt;
    return rows;
}

bool MirrorLedger::nameRecord(int entityIndex, Outgoing& row)
{
    const Entity& entity = schema().entities.at(entityIndex);
    // The name is set in the row as well as in the table, so the list handed out carries it. The
    // change column is left alone: naming is not an edit.
    row.recordName = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sqlite::Statement name = db().cached(
        QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
            .arg(quoted(entity.name), quoted(SqliteStore::recordNameColumn), quoted(SqliteStore::keyColumn)));
    return name.bind(row.recordName, row.key) && name.run();
}

struct MirrorLedger::Pushing {
    qint64 stamp = 0; // the change number of the merged records, taken at the first
    QStringList written;
    QStringList replaced;
    Prewritten files; // by record key
};

bool MirrorLedger::pushed(int entityIndex, const QList<Pushed>& records)
{
    const Entity& entity = schema().entities.at(entityIndex);
    Pushing pushing;
    // What the server merged in goes to its files before the write lock is taken.
    for (const Pushed& p : records) {
        // The record key is the owner number on this side, and takeMerged() has to bind with the
        // same one.
        if (hasExternal(entity, p.merged) && !prewrite(entity, p.key, p.merged, pushing.files)) {
            settleFiles(pushing.files, false);
            return false;
        }
    }
    sqlite::Transaction tx(db());
    bool ok = tx.isOpen();
    for (const Pushed& p : records) {
        // The history entries share the transaction with the record's new state, so neither is
        // kept without the other.
        for (const HistoryEntry& h : p.replaced)
            ok = ok && noteHistory(h);
        if (!ok)
            break;
        // An empty merged list means the server holds the values as they were sent, so marking the
        // record is enough.
        if (!p.merged.isEmpty()) {
            ok = takeMerged(entityIndex, p, pushing);
            continue;
        }
        // ?1 is both the new pushed mark and the change the record must still have. If it was sent
        // at 8 and saved again at 11, no row matches, the statement still succeeds, and the record
        // stays pending with its field changes kept.
        sqlite::Statement stmt =
            db().cached(QStringLiteral("UPDATE %1 SET %2 = ?1, %3 = ?2, %6 = NULL, %7 = ?4 WHERE %4 = ?3 AND %5 = ?1")
                            .arg(quoted(entity.name), quoted(pushedColumn), quoted(serverSequenceColumn),
                                 quoted(SqliteStore::keyColumn), quoted(SqliteStore::changeColumn),
                                 quoted(SqliteStore::fieldChangesColumn), quoted(agreedFieldsColumn)));
        ok = stmt.bind(p.change, p.sequence, p.key) && bindTimes(stmt, 4, p.fieldTimes) && stmt.run();
    }
    // Sequences are taken in the order the records went.
    if (!records.isEmpty() && !records.last().recordName.isEmpty())
        ok = ok && noteLandmark({entityIndex, records.last().recordName, records.last().sequence});
    if (!ok || !tx.commit()) {
        removeExternals(pushing.written);
        settleFiles(pushing.files, false);
        return false;
    }
    removeExternals(pushing.replaced);
    settleFiles(pushing.files, true);
    return true;
}

// The server took some fields from elsewhere: the record here becomes what the server holds, as
// a change of its own so the jar's readers see it, unless it was written again meanwhile (then
// the next export merges once more).
bool MirrorLedger::takeMerged(int entityIndex, const Pushed& p, Pushing& pushing)
{
    const Entity& entity = schema().entities.at(entityIndex);
    if (!pushing.stamp) {
        const std::optional<qint64> stamp = store_->takeChange();
        if (!stamp)
            return false;
        pushing.stamp = *stamp;
    }
    // If the change has moved on, nothing is written; the files prewritten for this record then
    // stay unnamed and pushed() has them removed after the commit.
    sqlite::Statement current =
        db().cached(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? AND %3 = ?")
                        .arg(quoted(entity.name), quoted(SqliteStore::keyColumn), quoted(SqliteStore::changeColumn)));
    if (!current.bind(p.key, p.change))
        return false;
    if (current.hasRow() != true)
        return true;
    if (!externals(entityIndex, p.key, pushing.replaced))
        return false;
    QStringList attributes;
    for (const Attribute& a : entity.attributes)
        attributes << quoted(a.name);
    // Change, pushed and server sequence take positions 1 to 3, the field times 4, the attributes
    // start at 5 and the key comes last. The NULL for the field changes has no position of its
    // own.
    sqlite::Statement update =
        db().cached(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ?, %5 = NULL, %8 = ?, %6 = ? WHERE %7 = ?")
                        .arg(quoted(entity.name), quoted(SqliteStore::changeColumn), quoted(pushedColumn),
                             quoted(serverSequenceColumn), quoted(SqliteStore::fieldChangesColumn),
                             attributes.join(QStringLiteral(" = ?, ")), quoted(SqliteStore::keyColumn),
                             quoted(agreedFieldsColumn)));
    bool ok = update.bind(pushing.stamp, pushing.stamp, p.sequence) && bindTimes(update, 4, p.fieldTimes);
    ok = ok && bindWith(update, 5, entity, p.key, p.merged, pushing.files, pushing.written);
    return ok && update.bindInteger(5 + int(entity.attributes.size()), p.key) && update.run();
}

// The limit counts distinct change numbers, not rows: with the mark at 4, deletions at 5, 5, 7 and
// 9 and a limit of 2, the changes 5 and 7 are chosen and three rows returned. Deletions without a
// record name are left out.
std::optional<QList<MirrorLedger::Deletion>> MirrorLedger::pendingDeletions(int limit)
{
    const std::optional<QVariant> sent = meta(QString::fromLatin1(deletionsSentKey));
    if (!sent)
        return std::nullopt;
    // Whole saves at a time, so the mark never falls between two removals of one save.
    sqlite::Statement stmt = db().cached(QStringLiteral(
        "SELECT \"entity\", \"recordName\", \"_change\" FROM \"_deleted\" WHERE \"recordName\" IS NOT NULL AND "
        "\"_change\" > :sent "
        "AND \"_change\" <= (SELECT max(\"_change\") FROM (SELECT DISTINCT \"_change\" FROM \"_deleted\" "
        "WHERE \"recordName\" IS NOT NULL AND \"_change\" > :sent ORDER BY \"_change\" LIMIT :limit)) "
        "ORDER BY \"_change\""));
    if (!stmt.bindInteger(":sent", sent->toLongLong()) || !stmt.bindInteger(":limit", limit))
        return std::nullopt;
    QList<Deletion> deletions;
    Step step;
    while ((step = stmt.step()) == Step::row) {
        const QString name = stmt.text(0);
        int index = -1;
        for (int i = 0; i < schema().entities.size(); ++i)
            if (schema().entities[i].name == name)
                index = i;
        deletions.append({index, stmt.text(1), stmt.integer(2)});
    }
    // A read that broke off yields no list at all: deletionsPushed() moves the mark to the highest
    // change it is given, which could pass over deletions that were never read.
    if (step != Step::done)
        return std::nullopt;
    return deletions;
}

bool MirrorLedger::deletionsPushed(const QList<Deletion>& deletions)
{
    qint64 upTo = 0;
    for (const Deletion& d : deletions)
        upTo = std::max(upTo, d.change);
    const std::optional<QVariant> sent = meta(QString::fromLatin1(deletionsSentKey));
    if (!sent)
        return false;
    // The mark never goes back: at 7, a list reaching 5 leaves it as it is. An empty list gives 0
    // and writes nothing.
    return upTo <= sent->toLongLong()
        || setMeta(QString::fromLatin1(deletionsSentKey), QVariant::fromValue<qint64>(upTo));
}

} // namespace blumo
