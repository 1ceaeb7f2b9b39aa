/*
 * Checks a store file for damage, and rebuilds a damaged one by copying its readable rows into a
 * fresh store. openMendingDamage() tries a normal open and, when that reports damage, runs
 * recoverStoreFile() and opens again. recoverStoreFile() makes the fresh file beside the old one,
 * moves the old one aside, lets carryRecords() copy table by table, and then renames the fresh
 * file into place. That last rename has to wait for the copy to commit, so a half-filled store
 * never takes the original name.
 */
#include "platform/sqlite/SqliteRecovery.h"

#include "platform/sqlite/SqliteStore.h"

#include "common/RunLog.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace blumo {

namespace {

using sqlite::quoted;
using sqlite::Step;

// The highest key the table ever gave out, when the file can still say.
std::optional<qint64> highestKey(sqlite::Connection& db, const QString& table)
{
    // sqlite_sequence remembers the highest key of an AUTOINCREMENT table even after its row is
    // deleted. When it has no entry or cannot be read, the largest key present is asked for
    // instead.
    sqlite::Statement sequence = db.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?1"));
    if (sequence.bind(table) && sequence.step() == Step::row && sequence.kind(0) == sqlite::Kind::integer)
        return sequence.integer(0);
    sqlite::Statement largest =
        db.prepare(QStringLiteral("SELECT max(%1) FROM %2").arg(quoted(SqliteStore::keyColumn), quoted(table)));
    if (largest.step() == Step::row && largest.kind(0) == sqlite::Kind::integer)
        return largest.integer(0);
    return std::nullopt;
}

// How far past the last readable key a walk goes when the file cannot say where the keys end.
constexpr qint64 blindWalk = 100000;

// Copies every readable row of one table, in key order. A stretch the file cannot read is
// walked key by key, so the rows after it are still found.
qint64 carryTable(sqlite::Connection& from, sqlite::Connection& to, const QString& table, const QStringList& columns,
                  qint64& skipped)
{
    QStringList names;
    for (const QString& c : columns)
        names << quoted(c);
    const QString list = names.join(QStringLiteral(", "));
    const QString key = quoted(SqliteStore::keyColumn);
    sqlite::Statement scan =
        from.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3").arg(list, quoted(table), key));
    sqlite::Statement point =
        from.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(list, quoted(table), key));
    sqlite::Statement insert = to.prepare(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(quoted(table), list, QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
    if (!scan || !point || !insert)
        return 0;
    // Where the key sits in the select list, needed to remember how far the scan got. The caller
    // makes sure the column is among them.
    const int keyAt = int(columns.indexOf(QLatin1String(SqliteStore::keyColumn)));
    qint64 carried = 0;
    auto copy = [&](const sqlite::Statement& row) {
        // Values pass from statement to statement in their own storage class, with no conversion
        // on the way.
        for (int i = 0; i < columns.size(); ++i)
            insert.bindColumn(i + 1, row, i);
        const bool ok = insert.run();
        insert.reset();
        // A row that reads well but that the fresh table refuses counts as skipped too.
        ok ? ++carried : ++skipped;
    };
    const std::optional<qint64> highest = highestKey(from, table);
    qint64 last = 0;
    // Each pass either returns or moves last forward, so the loop ends. Say the highest key is 10
    // and the scan fails after key 4: keys 5 and 6 fail and add 2 to skipped, key 7 reads and is
    // copied, and the scan starts again past 7.
    for (;;) {
        scan.reset();
        scan.bindInteger(1, last);
        Step step;
        while ((step = scan.step()) == Step::row) {
            last = scan.integer(keyAt);
            copy(scan);
        }
        if (step == Step::done)
            return carried;
        // Unreadable from here: try each key until one reads again.
        const qint64 end = highest.value_or(last + blindWalk);
        bool resumed = false;
        for (qint64 k = last + 1; k <= end && !resumed; ++k) {
            point.reset();
            point.bindInteger(1, k);
            const Step found = point.step();
            if (found == Step::row) {
                copy(point);
                last = k;
                resumed = true;
            } else if (found == Step::failed) {
                // A key that simply has no row gives Step::done and is not counted as skipped.
                ++skipped;
            }
        }
        if (!resumed)
            return carried;
    }
}

// Carries every readable record of the damaged file into the fresh one, in one transaction.
bool carryRecords(const persist::Schema& schema, const QString& damaged, const QString& fresh,
                  persist::Recovery& recovery, QString& why)
{
    // A damaged file that will not open is no failure here: every entity is then carried as 0 and
    // the fresh store stays without records.
    const std::unique_ptr<sqlite::Connection> from =
        sqlite::Connection::open(damaged, sqlite::Connection::Access::readOnly);
    const std::unique_ptr<sqlite::Connection> to =
        sqlite::Connection::open(fresh, sqlite::Connection::Access::readWrite);
    // Declared after the connection it uses, so on an early return the guard rolls back while that
    // connection is still open.
    std::optional<sqlite::Transaction> tx;
    if (to)
        tx.emplace(*to);
    if (!tx || !tx->isOpen()) {
        why = QStringLiteral("cannot write the fresh jar");
        return false;
    }
    for (const persist::Entity& entity : schema.entities) {
        // Only what both files have; our bookkeeping of the mirror is not carried, so every
        // record carried is sent again and the server is read from the start.
        const QStringList wanted = to->columnsOf(entity.name).value_or(QStringList());
        QStringList columns;
        if (from)
            for (const QString& c : from->columnsOf(entity.name).value_or(QStringList()))
                if (wanted.contains(c))
                    columns << c;
        qint64 carried = 0;
        if (columns.contains(QLatin1String(SqliteStore::keyColumn)))
            carried = carryTable(*from, *to, entity.name, columns, recovery.skipped);
        // One count for each entity in schema order, 0 where nothing could be read.
        recovery.carried.append(carried);
    }
    // Change numbers go on from the highest carried, so readers that kept one see news.
    QStringList highest;
    // An empty table's max is NULL, and SQLite's max() of several values is NULL if one of them
    // is; coalesce turns it into 0.
    for (const persist::Entity& entity : schema.entities)
        highest << QStringLiteral("coalesce((SELECT max(%1) FROM %2), 0)")
                       .arg(quoted(SqliteStore::changeColumn), quoted(entity.name));
    // The counter can only rise: at 3, with highest change numbers of 40 and 25 in two tables, it
    // becomes 40.
    const QString counter =
        QStringLiteral("UPDATE \"_meta\" SET \"value\" = max(\"value\", %1) WHERE \"name\" = 'change'")
            .arg(highest.join(QStringLiteral(", ")));
    if (!to->exec(counter) || !tx->commit()) {
        why = QStringLiteral("cannot write the fresh jar: ") + to->error().message;
        return false;
    }
    return true;
}

void removeStoreFiles(const QString& file)
{
    // The empty suffix stands for the database file itself; the others are the side files SQLite
    // keeps next to it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

} // namespace

StoreCheck checkStoreFile(const QString& file)
{
    if (!QFile::exists(file))
        return {false, QStringLiteral("there is no jar at ") + file};
    const std::unique_ptr<sqlite::Connection> db = sqlite::Connection::open(file, sqlite::Connection::Access::readOnly);
    if (!db)
        return {false, QStringLiteral("the file cannot be opened")};
    db->setBusyTimeout(SqliteStore::workerBusyMilliseconds);
    sqlite::Statement check = db->prepare(QStringLiteral("PRAGMA quick_check"));
    if (!check)
        return {false, db->error().message};
    QStringList findings;
    Step step;
    while ((step = check.step()) == Step::row)
        findings << check.text(0);
    // The check itself can fail partway through; the findings so far are then dropped for SQLite's
    // own message.
    if (step != Step::done)
        return {false, db->error().message};
    // quick_check answers a single row "ok" for a sound file, and otherwise a row for each problem
    // found.
    const bool sound = findings == QStringList{QStringLiteral("ok")};
    return {sound, findings.join(QStringLiteral("; "))};
}

std::optional<persist::Recovery> recoverStoreFile(const persist::Schema& schema, const QString& file,
                                                  const QDateTime& now, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<persist::Recovery> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString fresh = file + QStringLiteral(".recovering");
    QString aside = file + QStringLiteral(".damaged-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // An earlier damaged file is never overwritten: a second recovery within the same second gets
    // the ending "-2", a third "-3".
    for (int n = 2; QFile::exists(aside); ++n)
        aside = file + QStringLiteral(".damaged-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"))
            + QStringLiteral("-%1").arg(n);
    // Clears what an earlier attempt may have left, so the copy does not start from old rows.
    removeStoreFiles(fresh);
    {
        QString why;
        // The store is a temporary that goes at the end of this condition, before carryRecords()
        // opens the file for itself.
        if (!SqliteStore::open(schema, fresh, &why))
            return fail(QStringLiteral("cannot make a fresh jar: ") + why);
    }
    if (!QFile::rename(file, aside)) {
        removeStoreFiles(fresh);
        return fail(QStringLiteral("cannot move the damaged jar aside"));
    }
    // SQLite looks for the -wal under the database's own name, and it can hold committed rows not
    // yet in the main file, so it moves along. The -shm is an index that SQLite can rebuild.
    QFile::rename(file + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));

    persist::Recovery recovery;
    recovery.movedTo = aside;
    QString why;
    if (!carryRecords(schema, aside, fresh, recovery, why)) {
        // The damaged file gets its name back, so a failed copy leaves the caller with the file it
        // had.
        QFile::rename(aside, file);
        QFile::rename(aside + QStringLiteral("-wal"), file + QStringLiteral("-wal"));
        return fail(why);
    }
    QFile::remove(aside + QStringLiteral("-shm"));
    if (!QFile::rename(fresh, file))
        return fail(QStringLiteral("cannot put the fresh jar in place"));
    removeStoreFiles(fresh);
    // Removes just the fresh name's support folder. The one named after the original file is not
    // moved, so carried references still find their files there.
    QDir(fresh + QStringLiteral("_SUPPORT")).removeRecursively();
    return recovery;
}

std::unique_ptr<SqliteStore> openMendingDamage(const persist::Schema& schema, const QString& file, QString* error,
                                               int busyMilliseconds)
{
    bool damaged = false;
    QString why;
    std::unique_ptr<SqliteStore> store = SqliteStore::open(schema, file, &why, busyMilliseconds, &damaged);
    // Any failure other than damage goes back to the caller as it is, since mending replaces the
    // file.
    if (store || !damaged) {
        if (error)
            *error = why;
        return store;
    }
    runLog(QStringLiteral("jar store: %1; mending it").arg(why));
    const std::optional<persist::Recovery> recovery =
        recoverStoreFile(schema, file, QDateTime::currentDateTimeUtc(), &why);
    if (!recovery) {
        if (error)
            *error = QStringLiteral("the jar is damaged and cannot be mended: ") + why;
        return nullptr;
    }
    // Tried once more and no further: if the mended file fails to open, the caller gets null and
    // the reason.
    store = SqliteStore::open(schema, file, error, busyMilliseconds);
    if (store)
        store->setRecovery(*recovery);
    return store;
}

} // namespace blumo
