#include "platform/sqlite/SqliteRecovery.h"

#include "platform/sqlite/SqliteStore.h"

#include "common/RunLog.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sqlite3.h>

namespace blumo {

namespace {

QString quoted(const QString& identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// A connection closed on every path.
class Connection {
public:
    Connection(const QString& file, int flags)
    {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db_, flags, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(sqlite3* db, const QString& sql)
    {
        if (db)
            sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

QStringList columnsOf(sqlite3* db, const QString& table)
{
    QStringList columns;
    Statement info(db,
                   QStringLiteral("SELECT name FROM pragma_table_info(%1)")
                       .arg(QLatin1Char('\'') + QString(table).replace(QLatin1Char('\''), QLatin1String("''"))
                            + QLatin1Char('\'')));
    if (!info)
        return {};
    while (sqlite3_step(info.get()) == SQLITE_ROW)
        columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)));
    return columns;
}

// The highest key the table ever gave out, when the file can still say.
std::optional<qint64> highestKey(sqlite3* db, const QString& table)
{
    for (const QString& sql :
         {QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?1"),
          QStringLiteral("SELECT max(%1) FROM %2").arg(quoted(QLatin1String(SqliteStore::keyColumn)), quoted(table))}) {
        Statement stmt(db, sql);
        if (!stmt)
            continue;
        const QByteArray name = table.toUtf8();
        if (sql.contains(QLatin1String("?1")))
            sqlite3_bind_text(stmt.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt.get()) == SQLITE_ROW && sqlite3_column_type(stmt.get(), 0) == SQLITE_INTEGER)
            return sqlite3_column_int64(stmt.get(), 0);
    }
    return std::nullopt;
}

// How far past the last readable key a walk goes when the file cannot say where the keys end.
constexpr qint64 blindWalk = 100000;

// Copies every readable row of one table, in key order. A stretch the file cannot read is
// walked key by key, so the rows after it are still found.
qint64 carryTable(sqlite3* from, sqlite3* to, const QString& table, const QStringList& columns, qint64& skipped)
{
    const QString list = [&] {
        QStringList q;
        for (const QString& c : columns)
            q << quoted(c);
        return q.join(QStringLiteral(", "));
    }();
    const QString key = quoted(QLatin1String(SqliteStore::keyColumn));
    Statement scan(from, QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3").arg(list, quoted(table), key));
    Statement point(from, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(list, quoted(table), key));
    Statement insert(
        to,
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(quoted(table), list, QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
    if (!scan || !point || !insert)
        return 0;
    const int keyAt = int(columns.indexOf(QLatin1String(SqliteStore::keyColumn)));
    qint64 carried = 0;
    auto copy = [&](sqlite3_stmt* row) {
        for (int i = 0; i < columns.size(); ++i)
            sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(row, i));
        const bool ok = sqlite3_step(insert.get()) == SQLITE_DONE;
        sqlite3_reset(insert.get());
        ok ? ++carried : ++skipped;
    };
    const std::optional<qint64> highest = highestKey(from, table);
    qint64 last = 0;
    for (;;) {
        sqlite3_reset(scan.get());
        sqlite3_bind_int64(scan.get(), 1, last);
        int rc;
        while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
            last = sqlite3_column_int64(scan.get(), keyAt);
            copy(scan.get());
        }
        if (rc == SQLITE_DONE)
            return carried;
        // Unreadable from here: try each key until one reads again.
        const qint64 end = highest.value_or(last + blindWalk);
        bool resumed = false;
        for (qint64 k = last + 1; k <= end && !resumed; ++k) {
            sqlite3_reset(point.get());
            sqlite3_bind_int64(point.get(), 1, k);
            const int found = sqlite3_step(point.get());
            if (found == SQLITE_ROW) {
                copy(point.get());
                last = k;
                resumed = true;
            } else if (found != SQLITE_DONE) {
                ++skipped;
            }
        }
        if (!resumed)
            return carried;
    }
}

void removeStoreFiles(const QString& file)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

} // namespace

StoreCheck checkStoreFile(const QString& file)
{
    if (!QFile::exists(file))
        return {false, QStringLiteral("there is no jar at ") + file};
    Connection db(file, SQLITE_OPEN_READONLY);
    if (!db.get())
        return {false, QStringLiteral("the file cannot be opened")};
    sqlite3_busy_timeout(db.get(), SqliteStore::workerBusyMilliseconds);
    Statement check(db.get(), QStringLiteral("PRAGMA quick_check"));
    if (!check)
        return {false, QString::fromUtf8(sqlite3_errmsg(db.get()))};
    QStringList findings;
    int rc;
    while ((rc = sqlite3_step(check.get())) == SQLITE_ROW)
        findings << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)));
    if (rc != SQLITE_DONE)
        return {false, QString::fromUtf8(sqlite3_errmsg(db.get()))};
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
    for (int n = 2; QFile::exists(aside); ++n)
        aside = file + QStringLiteral(".damaged-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"))
            + QStringLiteral("-%1").arg(n);
    removeStoreFiles(fresh);
    {
        QString why;
        if (!SqliteStore::open(schema, fresh, &why))
            return fail(QStringLiteral("cannot make a fresh jar: ") + why);
    }
    if (!QFile::rename(file, aside)) {
        removeStoreFiles(fresh);
        return fail(QStringLiteral("cannot move the damaged jar aside"));
    }
    QFile::rename(file + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));

    persist::Recovery recovery;
    recovery.movedTo = aside;
    {
        Connection from(aside, SQLITE_OPEN_READONLY);
        Connection to(fresh, SQLITE_OPEN_READWRITE);
        if (!to.get() || sqlite3_exec(to.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(QStringLiteral("cannot write the fresh jar"));
        for (const persist::Entity& entity : schema.entities) {
            // Only what both files have; our bookkeeping of the mirror is not carried, so every
            // record carried is sent again and the server is read from the start.
            const QStringList wanted = columnsOf(to.get(), entity.name);
            QStringList columns;
            for (const QString& c : columnsOf(from.get(), entity.name))
                if (wanted.contains(c))
                    columns << c;
            qint64 carried = 0;
            if (columns.contains(QLatin1String(SqliteStore::keyColumn)))
                carried = carryTable(from.get(), to.get(), entity.name, columns, recovery.skipped);
            recovery.carried.append(carried);
        }
        // Change numbers go on from the highest carried, so readers that kept one see news.
        QStringList highest;
        for (const persist::Entity& entity : schema.entities)
            highest << QStringLiteral("coalesce((SELECT max(%1) FROM %2), 0)")
                           .arg(quoted(QLatin1String(SqliteStore::changeColumn)), quoted(entity.name));
        const QString counter =
            QStringLiteral("UPDATE \"_meta\" SET \"value\" = max(\"value\", %1) WHERE \"name\" = 'change'")
                .arg(highest.join(QStringLiteral(", ")));
        if (sqlite3_exec(to.get(), counter.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_exec(to.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(to.get()));
            QFile::rename(aside, file);
            QFile::rename(aside + QStringLiteral("-wal"), file + QStringLiteral("-wal"));
            return fail(QStringLiteral("cannot write the fresh jar: ") + why);
        }
    }
    QFile::remove(aside + QStringLiteral("-shm"));
    if (!QFile::rename(fresh, file))
        return fail(QStringLiteral("cannot put the fresh jar in place"));
    removeStoreFiles(fresh);
    QDir(fresh + QStringLiteral("_SUPPORT")).removeRecursively();
    return recovery;
}

std::unique_ptr<SqliteStore> openMendingDamage(const persist::Schema& schema, const QString& file, QString* error,
                                               int busyMilliseconds)
{
    bool damaged = false;
    QString why;
    std::unique_ptr<SqliteStore> store = SqliteStore::open(schema, file, &why, busyMilliseconds, &damaged);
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
    store = SqliteStore::open(schema, file, error, busyMilliseconds);
    if (store)
        store->setRecovery(*recovery);
    return store;
}

} // namespace blumo
