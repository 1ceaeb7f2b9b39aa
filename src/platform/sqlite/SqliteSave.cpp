// Saving a batch of changes in one transaction, and telling why a save failed.
#include "platform/sqlite/SqliteStore.h"

#include "platform/sqlite/SqliteValues.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>

namespace blumo {

using persist::Attribute;
using persist::Change;
using persist::Entity;
using persist::SaveResult;
using sqlite::quoted;
using sqlite::Step;

// The state one save passes along: the result for the caller, and two lists of files whose fate
// depends on how the transaction ends.
struct SqliteStore::Saving {
    SaveResult result;
    QStringList written;  // external files this save made: removed again if it fails
    QStringList replaced; // external files the save leaves unnamed: removed once it commits
    // Taken once, so all field times noted by one batch are equal.
    qint64 writtenAt = QDateTime::currentMSecsSinceEpoch();
};

// Runs the batch in one transaction, so either all changes land or none. New external files are
// written before the commit and old ones deleted after it, so neither outcome removes a file that
// a committed row still needs from this save. An empty list still raises the change number by one.
std::optional<SaveResult> SqliteStore::save(const QList<Change>& changes)
{
    // failureNow prefers this errno to SQLite's own error, so one left from an earlier save would
    // be blamed for a failure it had no part in.
    external_.forgetWriteErrno();
    if (readOnly_) {
        lastFailure_ = failureNow();
        return std::nullopt;
    }
    sqlite::Transaction tx(*db_);
    if (!tx.isOpen()) {
        lastFailure_ = failureNow();
        return std::nullopt;
    }
    Saving saving;
    // One number serves the whole batch. It is taken inside the transaction, so a rollback takes
    // the increase back as well.
    const std::optional<qint64> change = takeChange();
    bool ok = change.has_value();
    saving.result.change = change.value_or(0);
    for (const Change& c : changes) {
        ok = c.kind == Change::Kind::mark ? saveMark(c) : saveChange(c, saving);
        if (!ok)
            break;
    }
    if (!ok || !tx.commit()) {
        // Read before the rollback, which runs on the same connection and may replace the error
        // held there.
        lastFailure_ = failureNow();
        tx.rollback();
        // After the rollback no row names these files, so they would only take up space.
        external_.remove(saving.written);
        return std::nullopt;
    }
    // Must wait for the commit: had it failed, the old rows would still name these files.
    external_.remove(saving.replaced);
    return saving.result;
}

// Raises and reads the counter in one statement: a stored 41 becomes 42, and 42 is returned.
std::optional<qint64> SqliteStore::takeChange()
{
    return db_
        ->cached(QStringLiteral(
            "UPDATE \"_meta\" SET \"value\" = \"value\" + 1 WHERE \"name\" = 'change' RETURNING \"value\""))
        .oneInteger();
}

bool SqliteStore::saveChange(const Change& change, Saving& saving)
{
    if (change.entity < 0 || change.entity >= schema_.entities.size())
        return false;
    const Entity& entity = schema_.entities[change.entity];
    QList<int> attributes = change.values.keys();
    // With the indexes in order, the same set of attributes gives the same SQL text whatever order
    // keys() returns, so a cached statement can be found again. The bindings below follow this
    // order too.
    std::sort(attributes.begin(), attributes.end());
    for (int i : attributes)
        if (i < 0 || i >= entity.attributes.size())
            return false;
    if (change.kind == Change::Kind::remove)
        return saveRemoval(entity, change.key, saving);

    // Placeholders are numbered from here. With two attributes, an insert has the change at 1, the
    // values at 2 and 3 and the field times at 4; an update has the same, plus the key at 5.
    QStringList columns{quoted(changeColumn)};
    for (int i : attributes)
        columns << quoted(entity.attributes[i].name);
    QString sql;
    if (change.kind == Change::Kind::insert) {
        // A new record notes when it was written, once for every field: should the server turn
        // out to hold it already (sent once by a run that could not note it), it merges field by
        // field with what others changed there since, instead of writing over it.
        columns << quoted(fieldChangesColumn);
        QStringList marks(columns.size(), QStringLiteral("?"));
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoted(entity.name), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    } else {
        // Has to run before the UPDATE, while the row still names the files about to be replaced.
        if (!externalsOf(entity, change.key, attributes, saving.replaced))
            return false;
        // Each attribute written here notes when, so the mirror can merge field by field.
        sql = QStringLiteral("UPDATE %1 SET %2 = ?, %3 = json_patch(coalesce(%3, '{}'), ?) WHERE %4 = ?")
                  .arg(quoted(entity.name), columns.join(QStringLiteral(" = ?, ")), quoted(fieldChangesColumn),
                       quoted(keyColumn));
    }
    sqlite::Statement stmt = db_->cached(sql);
    bool ok = stmt.bindInteger(1, saving.result.change);
    for (int n = 0; ok && n < attributes.size(); ++n)
        ok = sqlite::bindValue(stmt, n + 2, entity.attributes[attributes[n]], change.values.value(attributes[n]),
                               external_, saving.written);
    if (ok) {
        // An insert at time 100 stores {"*":100}. A later update of "title" at 200 is merged by
        // json_patch into {"*":100,"title":200}, so times noted for other fields stay. A double
        // holds milliseconds exactly up to 2^53.
        QJsonObject times;
        if (change.kind == Change::Kind::insert)
            times.insert(QLatin1String(everyField), double(saving.writtenAt));
        else
            for (int i : attributes)
                times.insert(entity.attributes[i].name, double(saving.writtenAt));
        ok = stmt.bindText(int(attributes.size()) + 2,
                           QByteArrayView(QJsonDocument(times).toJson(QJsonDocument::Compact)))
            && (change.kind == Change::Kind::insert || stmt.bindInteger(int(attributes.size()) + 3, change.key));
    }
    ok = ok && stmt.run();
    // An insert does not write change.key to the row; it is the handle under which the caller
    // finds the key the database gave. That key must be read before the next insert changes it.
    if (ok && change.kind == Change::Kind::insert)
        saving.result.insertedKeys.insert(change.key, db_->lastInsertKey());
    return ok;
}

// The file names and the "_deleted" row are both read from the record, so the DELETE comes last.
// If no record has this key, the SELECT yields no row, nothing is noted, and the removal still
// succeeds.
bool SqliteStore::saveRemoval(const Entity& entity, qint64 key, Saving& saving)
{
    if (!externalsOf(entity, key, saving.replaced))
        return false;
    sqlite::Statement tomb =
        db_->cached(QStringLiteral("INSERT INTO \"_deleted\" SELECT ?, %3, %1, ? FROM %2 WHERE %3 = ?")
                        .arg(quoted(recordNameColumn), quoted(entity.name), quoted(keyColumn)));
    if (!tomb.bind(entity.name, saving.result.change, key) || !tomb.run())
        return false;
    sqlite::Statement stmt =
        db_->cached(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(entity.name), quoted(keyColumn)));
    return stmt.bind(key) && stmt.run();
}

// The name travels as value 0 and the text as value 1; entity and key are not used. Sharing the
// batch's transaction, a mark lands together with the records saved beside it.
bool SqliteStore::saveMark(const Change& change)
{
    sqlite::Statement stmt = db_->cached(QStringLiteral("INSERT OR REPLACE INTO \"_marks\" VALUES (?, ?)"));
    return stmt.bind(change.values.value(0).toString(), change.values.value(1).toString()) && stmt.run();
}

bool SqliteStore::externalsOf(const Entity& entity, qint64 key, QStringList& into)
{
    QList<int> all;
    for (int i = 0; i < entity.attributes.size(); ++i)
        all << i;
    return externalsOf(entity, key, all, into);
}

// Only a text value is a file reference; a null or bytes held in the row itself add nothing, and
// neither does a missing record. On failure `into` may already hold some names.
bool SqliteStore::externalsOf(const Entity& entity, qint64 key, const QList<int>& attributes, QStringList& into)
{
    for (int i : attributes) {
        const Attribute& a = entity.attributes[i];
        if (!a.external)
            continue;
        sqlite::Statement stmt = db_->cached(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                                 .arg(quoted(a.name), quoted(entity.name), quoted(keyColumn)));
        if (!stmt.bind(key))
            return false;
        const Step step = stmt.step();
        if (step == Step::row && stmt.kind(0) == sqlite::Kind::text)
            into << stmt.text(0);
        else if (step == Step::failed)
            return false;
    }
    return true;
}

// Finds the cause in two passes: first from SQLite's result code, then from errno, which can
// overrule it. SQLITE_CANTOPEN, say, starts as readOnly but becomes diskFull when errno is ENOSPC.
persist::SaveFailure SqliteStore::failureNow() const
{
    using Cause = persist::SaveFailure::Cause;
    const sqlite::Error error = db_->error();
    const int externalErrno = external_.writeErrno();
    const int system = externalErrno ? externalErrno : error.systemErrno;
    persist::SaveFailure failure;
    failure.reason = externalErrno
        ? QStringLiteral("cannot write a recording's bytes: ") + QString::fromLocal8Bit(std::strerror(externalErrno))
        : QStringLiteral("%1 (SQLite %2, system error %3)").arg(error.message).arg(error.code).arg(system);
    // Extended codes keep the primary one in their low byte: SQLITE_IOERR_WRITE, 778, belongs to
    // SQLITE_IOERR, 10.
    const int primary = error.primaryCode();
    switch (primary) {
    case SQLITE_FULL: failure.cause = Cause::diskFull; break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: failure.cause = Cause::readOnly; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: failure.cause = Cause::busy; break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: failure.cause = Cause::damaged; break;
    default: break;
    }
    // An input or output error says what it was through errno.
    if (!externalErrno && primary != SQLITE_IOERR && primary != SQLITE_FULL && primary != SQLITE_CANTOPEN)
        return failure;
    // A used-up quota counts as a full disk. Only with no errno at all is the file system asked;
    // f_bavail leaves out blocks reserved for root, so a disk with nothing but those left is full
    // too.
    if (system == ENOSPC || system == EDQUOT)
        failure.cause = Cause::diskFull;
    else if (system == EROFS || system == EACCES || system == EPERM)
        failure.cause = Cause::readOnly;
    else if (struct statvfs disk;
             system == 0 && ::statvfs(QFile::encodeName(QFileInfo(file_).absolutePath()).constData(), &disk) == 0) {
        // SQLite does not always keep the kernel's reason; the file system itself can tell.
        if (disk.f_flag & ST_RDONLY)
            failure.cause = Cause::readOnly;
        else if (disk.f_bavail == 0)
            failure.cause = Cause::diskFull;
    }
    return failure;
}

} // namespace blumo
