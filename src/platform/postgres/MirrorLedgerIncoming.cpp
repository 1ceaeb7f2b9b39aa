// What comes down from the server: its rows applied to the jar's records, the rows refused,
// and the files of external data those rows bring.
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

// Applies a batch of server rows of one entity to the local tables in a single transaction, so the
// rows, the refusals and the sequence reached are kept or dropped together. apply() first has
// external values written to files, then opens the transaction, notes the refusals and hands the
// rows to applyRow(), which skips a row or passes it on to be inserted, updated or removed. One
// Applying travels through these steps and gathers the change number, the count and the lists of
// files. Which files go is decided after the commit has succeeded or failed.
struct MirrorLedger::Applying {
    Applying(int index, const Entity& e) : entityIndex(index), entity(e) {}

    int entityIndex;
    const Entity& entity;
    QStringList written;  // external files the transaction wrote: removed again if it fails
    QStringList replaced; // external files it leaves unnamed: removed once it commits
    Prewritten files;     // recordings written before the transaction, by row sequence
    qint64 deletionsSent = 0;
    qint64 stamp = 0; // the change number of everything written here, taken at the first write
    bool anyRefused = false;
    int changed = 0;
};

bool MirrorLedger::externals(int entityIndex, qint64 key, QStringList& into)
{
    return store_->externalsOf(schema().entities.at(entityIndex), key, into);
}

void MirrorLedger::removeExternals(const QStringList& references)
{
    store_->externalFiles().remove(references);
}

// True when the record is here at this server sequence or a later one: a record at 40 holds row 38
// and row 40, but not row 41. A record whose server sequence is NULL fails the comparison and
// counts as not held.
bool MirrorLedger::holds(int entityIndex, const mirror::ServerRow& row)
{
    sqlite::Statement stmt = db().cached(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? AND %3 >= ?")
                                             .arg(quoted(schema().entities.at(entityIndex).name),
                                                  quoted(SqliteStore::recordNameColumn), quoted(serverSequenceColumn)));
    return stmt.bind(row.recordName, row.sequence) && stmt.step() == Step::row;
}

QList<mirror::Refusal> MirrorLedger::refused(int entity)
{
    QList<mirror::Refusal> all;
    sqlite::Statement stmt =
        db().cached(QStringLiteral("SELECT \"recordName\", \"sequence\", \"reason\" FROM \"_refused\" "
                                   "WHERE \"entity\" = ? ORDER BY \"sequence\""));
    if (!stmt.bind(schema().entities.at(entity).name))
        return all;
    while (stmt.step() == Step::row)
        all.append({stmt.text(0), stmt.integer(1), stmt.text(2)});
    return all;
}

// Returns how many records changed, where 0 is a success with nothing to do; no value means the
// batch was not applied and can be fetched again.
std::optional<int> MirrorLedger::apply(int entityIndex, const QList<mirror::ServerRow>& rows,
                                       const QList<mirror::Refusal>& refused, std::optional<qint64> lastSequence,
                                       const QList<qint64>& settled)
{
    Applying applying(entityIndex, schema().entities.at(entityIndex));
    if (!prewriteFiles(applying, rows))
        return std::nullopt;
    sqlite::Transaction tx(db());
    bool ok = tx.isOpen();
    // Read inside the transaction, so the mark fits the deletions applyRow() compares with it. A
    // failed read gives no value and ends the batch, while a mark that was never set converts to
    // 0, which makes every named deletion count as still to send.
    const std::optional<QVariant> sent = ok ? meta(QString::fromLatin1(deletionsSentKey)) : std::nullopt;
    ok = ok && sent.has_value();
    applying.deletionsSent = sent ? sent->toLongLong() : 0;
    ok = ok && noteRefusals(applying, refused, settled);
    for (const mirror::ServerRow& row : rows) {
        if (!ok)
            break;
        ok = applyRow(applying, row);
    }
    // Stored in the same transaction as the rows it covers; written apart, it could claim rows
    // that a failed commit never kept.
    if (lastSequence)
        ok = ok && setMeta(sequenceKey(applying.entity), QVariant::fromValue<qint64>(*lastSequence));
    // The highest sequence is searched for, not taken from the last row: 41, 44, 43 gives 44.
    // Skipped rows count too, since the landmark tells what was seen on the server, not what was
    // stored.
    if (!rows.isEmpty()) {
        const auto top = std::max_element(rows.begin(), rows.end(),
                                          [](const auto& x, const auto& y) { return x.sequence < y.sequence; });
        ok = ok && noteLandmark({entityIndex, top->recordName, top->sequence});
    }
    if (!ok || !tx.commit()) {
        removeExternals(applying.written);
        settleFiles(applying.files, false);
        return std::nullopt;
    }
    // The replaced files may go only now. Removed before the commit, they would be missing from
    // records that a failed commit leaves naming them.
    removeExternals(applying.replaced);
    settleFiles(applying.files, true);
    return applying.changed;
}

// Recordings go to their files before the write lock is taken, so a large one holds up no save
// of the jar meanwhile; a file the transaction turns out not to name is removed after.
bool MirrorLedger::prewriteFiles(Applying& applying, const QList<mirror::ServerRow>& rows)
{
    const Entity& entity = applying.entity;
    // Leaves out rows that applyRow() would pass over anyway, as far as that can be told cheaply.
    // The check runs outside the transaction, so applyRow() decides again; a file written for a
    // row it then skips stays unnamed and is removed by settleFiles().
    for (const mirror::ServerRow& row : rows) {
        if (row.tombstone || row.values.size() != entity.attributes.size() || !hasExternal(entity, row.values)
            || holds(applying.entityIndex, row))
            continue;
        if (!prewrite(entity, row.sequence, row.values, applying.files)) {
            settleFiles(applying.files, false);
            return false;
        }
    }
    return true;
}

bool MirrorLedger::noteRefusals(Applying& applying, const QList<mirror::Refusal>& refused, const QList<qint64>& settled)
{
    // A refusal ends once its row is read, or once the server no longer holds that version of it.
    applying.anyRefused = !refused.isEmpty();
    // Without new refusals the table is asked once whether it lists any for this entity. If not,
    // settle() returns at once and a batch of many rows is spared a DELETE for each.
    if (!applying.anyRefused) {
        sqlite::Statement listed =
            db().cached(QStringLiteral("SELECT 1 FROM \"_refused\" WHERE \"entity\" = ? LIMIT 1"));
        const std::optional<bool> any = listed.bind(applying.entity.name) ? listed.hasRow() : std::nullopt;
        if (!any)
            return false;
        applying.anyRefused = *any;
    }
    // Older refusals of the record go first, so one refused at 20 and again at 25 is listed once,
    // at 25.
    for (const mirror::Refusal& r : refused) {
        if (!settle(applying, r.sequence, r.recordName))
            return false;
        sqlite::Statement stmt = db().cached(QStringLiteral("INSERT OR REPLACE INTO \"_refused\" VALUES (?, ?, ?, ?)"));
        const bool bound = r.recordName.isEmpty() ? stmt.bind(applying.entity.name, r.sequence, std::nullopt, r.reason)
                                                  : stmt.bind(applying.entity.name, r.sequence, r.recordName, r.reason);
        if (!bound || !stmt.run())
            return false;
    }
    for (qint64 sequence : settled)
        if (!settle(applying, sequence, QString()))
            return false;
    return true;
}

// Deletes the refusal at this sequence and, given a record name, the earlier ones of that record.
// Row 30 ends refusals of its record at 22 and 30 but leaves one at 35, which concerns a later
// version. The settled sequences come without a name and match by number alone.
bool MirrorLedger::settle(Applying& applying, qint64 sequence, const QString& recordName)
{
    if (!applying.anyRefused)
        return true;
    sqlite::Statement stmt = db().cached(QStringLiteral(
        "DELETE FROM \"_refused\" WHERE \"entity\" = ?1 AND (\"sequence\" = ?2 OR (\"recordName\" = ?3 AND "
        "\"sequence\" < ?2))"));
    return stmt.bind(applying.entity.name, sequence, recordName) && stmt.run();
}

// One row of the server: taken unless a change here still to send wins, or the record already
// holds it. False only when the transaction failed.
bool MirrorLedger::applyRow(Applying& applying, const mirror::ServerRow& row)
{
    const Entity& entity = applying.entity;
    if (!settle(applying, row.sequence, row.recordName))
        return false;
    // Values are bound to attributes by position, so a row with another count cannot be stored. It
    // is passed over without failing the batch.
    if (!row.tombstone && row.values.size() != entity.attributes.size())
        return true;
    // A deletion of ours still on its way wins over whatever the server holds.
    sqlite::Statement gone = db().cached(
        QStringLiteral("SELECT 1 FROM \"_deleted\" WHERE \"entity\" = ? AND \"recordName\" = ? AND \"_change\" > ?"));
    const std::optional<bool> deletedHere =
        gone.bind(entity.name, row.recordName, applying.deletionsSent) ? gone.hasRow() : std::nullopt;
    // Three outcomes meet here: no value means the query failed and ends the batch, true skips the
    // row, and false alone lets it go on.
    if (deletedHere != false)
        return deletedHere.has_value();
    sqlite::Statement find =
        db().cached(QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %6 = ? LIMIT 1")
                        .arg(quoted(SqliteStore::keyColumn), quoted(SqliteStore::changeColumn), quoted(pushedColumn),
                             quoted(serverSequenceColumn), quoted(entity.name), quoted(SqliteStore::recordNameColumn)));
    if (!find.bind(row.recordName))
        return false;
    const Step found = find.step();
    if (found == Step::failed)
        return false;
    std::optional<qint64> local;
    if (found == Step::row) {
        const bool held = find.kind(3) == sqlite::Kind::integer && find.integer(3) >= row.sequence;
        // A record is pending if it was never pushed or has changed since: change 12 with pushed 9
        // is pending, 9 with 9 is not. Taking the server's row then would overwrite an edit that
        // has not been sent.
        const bool pendingHere = find.kind(2) != sqlite::Kind::integer || find.integer(1) > find.integer(2);
        if (held || pendingHere)
            return true;
        local = find.integer(0);
    }
    // The SELECT stopped at its first row and is still open; the reset ends its read before the
    // same table is written below.
    find.reset();
    if (!local && row.tombstone)
        return true;
    // Taken at the first row that really changes something, so a batch of skipped rows uses up no
    // change number, and the rows written share one.
    if (!applying.stamp) {
        const std::optional<qint64> stamp = store_->takeChange();
        if (!stamp)
            return false;
        applying.stamp = *stamp;
    }
    // The old files are listed while the record still names them; after the update or removal its
    // references could no longer be read.
    if (local && !externals(applying.entityIndex, *local, applying.replaced))
        return false;
    const bool ok = !local ? insertRecord(applying, row)
        : row.tombstone    ? removeRecord(applying, *local)
                           : updateRecord(applying, row, *local);
    if (ok)
        ++applying.changed;
    return ok;
}

// Noted like any removal, so readers of the file learn of it; without a record name, since it
// came from the server and has nowhere to go back to.
bool MirrorLedger::removeRecord(Applying& applying, qint64 key)
{
    if (!handOver(applying.entityIndex, key))
        return false;
    sqlite::Statement noted = db().cached(QStringLiteral(
        "INSERT INTO \"_deleted\" (\"entity\", \"_key\", \"recordName\", \"_change\") VALUES (?, ?, NULL, ?)"));
    if (!noted.bind(applying.entity.name, key, applying.stamp) || !noted.run())
        return false;
    sqlite::Statement remove = db().cached(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                               .arg(quoted(applying.entity.name), quoted(SqliteStore::keyColumn)));
    return remove.bind(key) && remove.run();
}

bool MirrorLedger::updateRecord(Applying& applying, const mirror::ServerRow& row, qint64 key)
{
    const Entity& entity = applying.entity;
    QStringList attributes;
    for (const Attribute& a : entity.attributes)
        attributes << quoted(a.name);
    // The markers follow the argument order, not their place in the text: %7 comes before %5, so
    // the field times take position 4 and the attributes start at 5. With three attributes they
    // fill 5 to 7 and the key takes 8. A column added in front moves all of these.
    sqlite::Statement update =
        db().cached(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ?, %7 = ?, %5 = ? WHERE %6 = ?")
                        .arg(quoted(entity.name), quoted(SqliteStore::changeColumn), quoted(pushedColumn),
                             quoted(serverSequenceColumn), attributes.join(QStringLiteral(" = ?, ")),
                             quoted(SqliteStore::keyColumn), quoted(agreedFieldsColumn)));
    // Change and pushed get the same stamp, so readers see a new change while readPending() does
    // not take the record for one to send back.
    return update.bind(applying.stamp, applying.stamp, row.sequence) && bindTimes(update, 4, row.fieldTimes)
        && bindRow(applying, update, 5, row) && update.bindInteger(5 + int(entity.attributes.size()), key)
        && update.run();
}

bool MirrorLedger::insertRecord(Applying& applying, const mirror::ServerRow& row)
{
    const Entity& entity = applying.entity;
    QStringList attributes;
    for (const Attribute& a : entity.attributes)
        attributes << quoted(a.name);
    // Five columns stand beside the attributes: record name, change, pushed, server sequence and
    // agreed fields. Three attributes make eight marks, with the field times at 5 and the
    // attributes at 6 to 8.
    const QStringList marks(attributes.size() + 5, QStringLiteral("?"));
    sqlite::Statement insert = db().cached(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %8, %6) VALUES (%7)")
                                               .arg(quoted(entity.name), quoted(SqliteStore::recordNameColumn),
                                                    quoted(SqliteStore::changeColumn), quoted(pushedColumn),
                                                    quoted(serverSequenceColumn), attributes.join(QStringLiteral(", ")),
                                                    marks.join(QStringLiteral(", ")), quoted(agreedFieldsColumn)));
    return insert.bind(row.recordName, applying.stamp, applying.stamp, row.sequence)
        && bindTimes(insert, 5, row.fieldTimes) && bindRow(applying, insert, 6, row) && insert.run();
}

// Every attribute of the row from position `first`; a recording written beforehand by its file.
bool MirrorLedger::bindRow(Applying& applying, sqlite::Statement& stmt, int first, const mirror::ServerRow& row)
{
    // The row's sequence is the owner number here because prewriteFiles() filed the references
    // under it.
    return bindWith(stmt, first, applying.entity, row.sequence, row.values, applying.files, applying.written);
}

} // namespace blumo
