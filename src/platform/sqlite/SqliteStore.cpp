#include "platform/sqlite/SqliteStore.h"

#include "common/DurableFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>

namespace blumo {

using persist::Attribute;
using persist::Change;
using persist::Condition;
using persist::Entity;
using persist::FetchRequest;
using persist::Row;
using persist::SaveResult;
using persist::Type;

namespace {

// Files of external data that no row names are removed at opening, but only once they are old
// enough that no other process can still be about to commit the row naming them.
constexpr qint64 orphanAgeSeconds = 3600;

QString quoted(const QString& identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString columnType(const Attribute& a)
{
    if (a.external)
        return QStringLiteral("TEXT");
    switch (a.type) {
    case Type::uuid:
    case Type::text: return QStringLiteral("TEXT");
    case Type::date:
    case Type::integer:
    case Type::boolean: return QStringLiteral("INTEGER");
    case Type::real: return QStringLiteral("REAL");
    case Type::bytes:
    case Type::realList: return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

QByteArray encodeRealList(const QList<double>& list)
{
    QByteArray bytes(list.size() * qsizetype(sizeof(double)), Qt::Uninitialized);
    for (qsizetype i = 0; i < list.size(); ++i)
        qToLittleEndian(list[i], bytes.data() + i * qsizetype(sizeof(double)));
    return bytes;
}

QList<double> decodeRealList(const char* data, int size)
{
    QList<double> list;
    list.reserve(size / int(sizeof(double)));
    for (int at = 0; at + int(sizeof(double)) <= size; at += int(sizeof(double)))
        list.append(qFromLittleEndian<double>(data + at));
    return list;
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The SQL literal of a fixed default; defaults come from the schema, never from outside.
QString defaultLiteral(const Attribute& a)
{
    const QVariant& v = a.fallback;
    switch (a.type) {
    case Type::text:
        return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    case Type::real: return QString::number(v.toDouble(), 'g', 17);
    case Type::integer: return QString::number(v.toLongLong());
    case Type::boolean: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Type::bytes:
    case Type::realList: return QStringLiteral("X''");
    case Type::uuid:
    case Type::date: break;
    }
    return {};
}

QString columnDefinition(const Attribute& a, bool addedLater)
{
    QString sql = quoted(a.name) + QLatin1Char(' ') + columnType(a);
    const bool hasDefault = !a.optional && a.fallback.isValid() && !a.external;
    if (hasDefault)
        sql += QStringLiteral(" NOT NULL DEFAULT ") + defaultLiteral(a);
    else if (!a.optional && !addedLater)
        sql += QStringLiteral(" NOT NULL");
    return sql;
}

// Whether a column holds a value of the attribute's own storage class: anything else reads as
// absent, so a filter must see it as absent too.
QString present(const Attribute& a, const QString& column)
{
    QString classes;
    if (a.external)
        classes = QStringLiteral("'text'");
    else
        switch (a.type) {
        case Type::uuid:
        case Type::text: classes = QStringLiteral("'text'"); break;
        case Type::date:
        case Type::integer:
        case Type::boolean: classes = QStringLiteral("'integer'"); break;
        case Type::real: classes = QStringLiteral("'real', 'integer'"); break;
        case Type::bytes:
        case Type::realList: classes = QStringLiteral("'blob'"); break;
        }
    return QStringLiteral("typeof(%1) IN (%2)").arg(column, classes);
}

// External data files are named by us; a reference read back from the file must still be one
// of ours before it is joined to a folder.
bool isReference(const QString& reference)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{32}$"));
    return shape.match(reference).hasMatch();
}

} // namespace

SqliteStore::Statement::~Statement()
{
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

std::unique_ptr<SqliteStore> SqliteStore::open(const persist::Schema& schema, const QString& file, QString* error,
                                               int busyMilliseconds, bool* damaged)
{
    if (damaged)
        *damaged = false;
    QDir().mkpath(QFileInfo(file).absolutePath());
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqliteStore> store(new SqliteStore(schema, file, db));
    sqlite3_busy_timeout(db, busyMilliseconds);
    // A file that is not a database, or whose pages do not hold together, is not written to:
    // whatever can still be read from it is worth more than a jar that goes on from there.
    {
        Statement check(store->prepare(QStringLiteral("PRAGMA quick_check(1)")));
        int rc = check ? sqlite3_step(check.get()) : sqlite3_errcode(db);
        const bool sound =
            rc == SQLITE_ROW && qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)), "ok") == 0;
        if (!sound) {
            if (!check)
                rc = sqlite3_extended_errcode(db);
            const int primary = rc & 0xff;
            const bool broken = rc == SQLITE_ROW || primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
            if (damaged)
                *damaged = broken;
            if (error)
                *error = broken && rc == SQLITE_ROW ? QStringLiteral("the file is damaged: ")
                        + QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)))
                                                    : QString::fromUtf8(sqlite3_errmsg(db));
            return nullptr;
        }
    }
    if (!store->setUp(error))
        return nullptr;
    return store;
}

std::unique_ptr<SqliteStore> SqliteStore::openReadOnly(const persist::Schema& schema, const QString& file,
                                                       QString* error)
{
    if (!QFileInfo(file).isFile()) {
        if (error)
            *error = QStringLiteral("there is no jar to read");
        return nullptr;
    }
    const QByteArray path = QUrl::toPercentEncoding(QFileInfo(file).absoluteFilePath(), "/");
    // First as one more reader, the write-ahead log included; where even that needs a write the
    // disk cannot take, the main file alone, as the last writer left it when it closed.
    for (const char* options : {"?mode=ro", "?immutable=1"}) {
        sqlite3* db = nullptr;
        const QByteArray uri = "file:" + path + options;
        if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            if (error)
                *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "cannot open");
            sqlite3_close(db);
            continue;
        }
        std::unique_ptr<SqliteStore> store(new SqliteStore(schema, file, db));
        store->readOnly_ = true;
        sqlite3_busy_timeout(db, 5000);
        if (store->lastChange())
            return store;
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    return nullptr;
}

SqliteStore::SqliteStore(persist::Schema schema, QString file, sqlite3* db)
    : schema_(std::move(schema)), file_(std::move(file)), db_(db)
{
}

SqliteStore::~SqliteStore()
{
    for (sqlite3_stmt* stmt : std::as_const(statements_))
        sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

bool SqliteStore::exec(const char* sql)
{
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3_stmt* SqliteStore::prepare(const QString& sql)
{
    if (sqlite3_stmt* cached = statements_.value(sql))
        return cached;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    statements_.insert(sql, stmt);
    return stmt;
}

bool SqliteStore::setUp(QString* error)
{
    auto fail = [&](const QString& what) {
        if (error)
            *error = what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db_));
        return false;
    };
    // WAL keeps readers and the writer apart; FULL syncs the log at every commit, so a save that
    // returned is on the disk.
    {
        Statement mode(prepare(QStringLiteral("PRAGMA journal_mode=WAL")));
        if (!mode || sqlite3_step(mode.get()) != SQLITE_ROW
            || qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0)), "wal") != 0)
            return fail(QStringLiteral("cannot use a write-ahead log"));
    }
    if (!exec("PRAGMA synchronous=FULL"))
        return fail(QStringLiteral("cannot turn on full sync"));
    // The jar is read whole after every write: keep all of it in memory rather than re-reading
    // pages each time (up to 64 MiB, taken only as the file grows).
    exec("PRAGMA cache_size=-65536");
    // A jar already set up needs no write lock to open, so it opens while another program
    // holds that lock.
    if (isUpToDate()) {
        sweepExternalFiles();
        return true;
    }
    if (!exec("BEGIN IMMEDIATE"))
        return fail(QStringLiteral("cannot write"));
    bool ok = exec("CREATE TABLE IF NOT EXISTS \"_meta\" (\"name\" TEXT PRIMARY KEY, \"value\")")
        && exec("INSERT OR IGNORE INTO \"_meta\" VALUES ('change', 0)")
        // Every removal, so readers that keep what they read (and the cloud mirror) learn of it.
        && exec("CREATE TABLE IF NOT EXISTS \"_deleted\" (\"entity\" TEXT NOT NULL, \"_key\" INTEGER NOT NULL, "
                "\"recordName\" TEXT, \"_change\" INTEGER NOT NULL)")
        && exec("CREATE INDEX IF NOT EXISTS \"_deleted_change\" ON \"_deleted\" (\"_change\")")
        && exec("CREATE TABLE IF NOT EXISTS \"_marks\" (\"name\" TEXT PRIMARY KEY, \"value\" TEXT NOT NULL)");
    for (const Entity& entity : std::as_const(schema_.entities)) {
        if (!ok)
            break;
        // AUTOINCREMENT: a key is never given to a second record, even after the first is removed.
        QStringList columns{quoted(QLatin1String(keyColumn)) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT"),
                            quoted(QLatin1String(recordNameColumn)) + QStringLiteral(" TEXT"),
                            quoted(QLatin1String(changeColumn)) + QStringLiteral(" INTEGER NOT NULL DEFAULT 0"),
                            quoted(QLatin1String(fieldChangesColumn)) + QStringLiteral(" TEXT")};
        for (const Attribute& a : entity.attributes)
            columns << columnDefinition(a, false);
        ok = exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                      .arg(quoted(entity.name), columns.join(QStringLiteral(", ")))
                      .toUtf8()
                      .constData());
        // A file written by an earlier schema gains the attributes it lacks, at their defaults.
        QSet<QString> present;
        {
            Statement info(prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)")));
            const QByteArray name = entity.name.toUtf8();
            ok = ok && info
                && sqlite3_bind_text(info.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT) == SQLITE_OK;
            while (ok && sqlite3_step(info.get()) == SQLITE_ROW)
                present.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0))));
        }
        if (ok && !present.contains(QLatin1String(fieldChangesColumn)))
            ok = exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT")
                          .arg(quoted(entity.name), quoted(QLatin1String(fieldChangesColumn)))
                          .toUtf8()
                          .constData());
        for (const Attribute& a : entity.attributes)
            if (ok && !present.contains(a.name))
                ok = exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                              .arg(quoted(entity.name), columnDefinition(a, true))
                              .toUtf8()
                              .constData());
        if (ok)
            ok = exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                          .arg(quoted(entity.name + QLatin1Char('_') + QLatin1String(changeColumn)),
                               quoted(entity.name), quoted(QLatin1String(changeColumn)))
                          .toUtf8()
                          .constData());
        for (int index : entity.indexed)
            if (ok)
                ok = exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                              .arg(quoted(entity.name + QLatin1Char('_') + entity.attributes[index].name),
                                   quoted(entity.name), quoted(entity.attributes[index].name))
                              .toUtf8()
                              .constData());
    }
    if (ok) {
        Statement version(prepare(QStringLiteral("INSERT OR REPLACE INTO \"_meta\" VALUES ('schemaVersion', ?)")));
        const QByteArray text = schema_.version.toUtf8();
        ok = version
            && sqlite3_bind_text(version.get(), 1, text.constData(), int(text.size()), SQLITE_TRANSIENT) == SQLITE_OK
            && sqlite3_step(version.get()) == SQLITE_DONE;
    }
    if (!ok || !exec("COMMIT")) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db_));
        exec("ROLLBACK");
        if (error)
            *error = QStringLiteral("cannot set up the tables: ") + why;
        return false;
    }
    QDir().mkpath(externalFolder());
    sweepExternalFiles();
    return true;
}

bool SqliteStore::isUpToDate()
{
    QSet<QString> names;
    {
        Statement master(prepare(QStringLiteral("SELECT name FROM sqlite_master")));
        if (!master)
            return false;
        while (sqlite3_step(master.get()) == SQLITE_ROW)
            names.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(master.get(), 0))));
    }
    for (const char* own : {"_meta", "_deleted", "_deleted_change"})
        if (!names.contains(QLatin1String(own)))
            return false;
    for (const Entity& entity : std::as_const(schema_.entities)) {
        if (!names.contains(entity.name)
            || !names.contains(entity.name + QLatin1Char('_') + QLatin1String(changeColumn)))
            return false;
        for (int index : entity.indexed)
            if (!names.contains(entity.name + QLatin1Char('_') + entity.attributes[index].name))
                return false;
        QSet<QString> columns;
        Statement info(prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)")));
        const QByteArray name = entity.name.toUtf8();
        if (!info
            || sqlite3_bind_text(info.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            return false;
        while (sqlite3_step(info.get()) == SQLITE_ROW)
            columns.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0))));
        for (const Attribute& a : entity.attributes)
            if (!columns.contains(a.name))
                return false;
        if (!columns.contains(QLatin1String(fieldChangesColumn)))
            return false;
    }
    Statement version(prepare(QStringLiteral("SELECT \"value\" FROM \"_meta\" WHERE \"name\" = 'schemaVersion'")));
    return version && sqlite3_step(version.get()) == SQLITE_ROW
        && QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(version.get(), 0))) == schema_.version;
}

persist::SaveFailure SqliteStore::failureNow() const
{
    using Cause = persist::SaveFailure::Cause;
    const int code = sqlite3_extended_errcode(db_);
    const int system = externalErrno_ ? externalErrno_ : sqlite3_system_errno(db_);
    persist::SaveFailure failure;
    failure.reason = externalErrno_
        ? QStringLiteral("cannot write a recording's bytes: ") + QString::fromLocal8Bit(std::strerror(externalErrno_))
        : QStringLiteral("%1 (SQLite %2, system error %3)")
              .arg(QString::fromUtf8(sqlite3_errmsg(db_)))
              .arg(code)
              .arg(system);
    switch (code & 0xff) {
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
    const int primary = code & 0xff;
    if (!externalErrno_ && primary != SQLITE_IOERR && primary != SQLITE_FULL && primary != SQLITE_CANTOPEN)
        return failure;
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

void SqliteStore::sweepExternalFiles()
{
    QSet<QString> named;
    for (const Entity& entity : std::as_const(schema_.entities))
        for (const Attribute& a : entity.attributes) {
            if (!a.external)
                continue;
            Statement refs(prepare(
                QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL").arg(quoted(a.name), quoted(entity.name))));
            if (!refs)
                return; // better to keep a stray file than to lose one that is named
            int rc;
            while ((rc = sqlite3_step(refs.get())) == SQLITE_ROW)
                named.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(refs.get(), 0))));
            if (rc != SQLITE_DONE)
                return;
        }
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-orphanAgeSeconds);
    const QFileInfoList files = QDir(externalFolder()).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : files)
        if (!named.contains(f.fileName()) && f.lastModified().toUTC() < cutoff)
            QFile::remove(f.absoluteFilePath());
}

std::optional<QByteArray> SqliteStore::readExternal(const QString& reference) const
{
    if (!isReference(reference))
        return std::nullopt;
    QFile file(externalFolder() + QLatin1Char('/') + reference);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QVariant SqliteStore::read(sqlite3_stmt* stmt, int column, const Attribute& a)
{
    const int kind = sqlite3_column_type(stmt, column);
    if (kind == SQLITE_NULL)
        return {};
    auto text = [&] {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    };
    // A value of another storage class than ours (written by hand or by a broken peer) reads as
    // absent, so the record still loads with its default.
    if (a.external) {
        if (kind != SQLITE_TEXT)
            return {};
        std::optional<QByteArray> bytes = readExternal(text());
        return bytes ? QVariant(*bytes) : QVariant();
    }
    switch (a.type) {
    case Type::uuid: {
        if (kind != SQLITE_TEXT)
            return {};
        const QUuid id = QUuid::fromString(QLatin1StringView(
            reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)), sqlite3_column_bytes(stmt, column)));
        return id.isNull() ? QVariant() : QVariant(id);
    }
    case Type::date:
        if (kind != SQLITE_INTEGER)
            return {};
        return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, column), Qt::UTC);
    case Type::text: return kind == SQLITE_TEXT ? QVariant(text()) : QVariant();
    case Type::real:
        return kind == SQLITE_FLOAT || kind == SQLITE_INTEGER ? QVariant(sqlite3_column_double(stmt, column))
                                                              : QVariant();
    case Type::integer:
        return kind == SQLITE_INTEGER ? QVariant(qint64(sqlite3_column_int64(stmt, column))) : QVariant();
    case Type::boolean: return kind == SQLITE_INTEGER ? QVariant(sqlite3_column_int64(stmt, column) != 0) : QVariant();
    case Type::bytes:
        if (kind != SQLITE_BLOB)
            return {};
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                          sqlite3_column_bytes(stmt, column));
    case Type::realList:
        if (kind != SQLITE_BLOB)
            return {};
        return QVariant::fromValue(decodeRealList(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                                                  sqlite3_column_bytes(stmt, column)));
    }
    return {};
}

std::optional<QString> SqliteStore::writeExternal(const QByteArray& bytes)
{
    const QString reference = QUuid::createUuid().toString(QUuid::Id128);
    if (!writeFileDurably(externalFolder() + QLatin1Char('/') + reference, bytes)) {
        externalErrno_ = errno ? errno : EIO;
        return std::nullopt;
    }
    return reference;
}

bool SqliteStore::bind(sqlite3_stmt* stmt, int index, const Attribute& a, const QVariant& value, QStringList& written)
{
    // Invalid is absent; a null QString is still the text "".
    if (!value.isValid())
        return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    auto bindText = [&](const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        return sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8)
            == SQLITE_OK;
    };
    auto bindBlob = [&](const QByteArray& b) {
        return sqlite3_bind_blob64(stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    };
    if (a.external) {
        const std::optional<QString> reference = writeExternal(value.toByteArray());
        if (!reference)
            return false;
        written << *reference;
        return bindText(*reference);
    }
    switch (a.type) {
    case Type::uuid: return bindText(uuidText(value.toUuid()));
    case Type::date: return sqlite3_bind_int64(stmt, index, value.toDateTime().toMSecsSinceEpoch()) == SQLITE_OK;
    case Type::text: return bindText(value.toString());
    case Type::real: return sqlite3_bind_double(stmt, index, value.toDouble()) == SQLITE_OK;
    case Type::integer: return sqlite3_bind_int64(stmt, index, value.toLongLong()) == SQLITE_OK;
    case Type::boolean: return sqlite3_bind_int(stmt, index, value.toBool() ? 1 : 0) == SQLITE_OK;
    case Type::bytes: return bindBlob(value.toByteArray());
    case Type::realList: return bindBlob(encodeRealList(value.value<QList<double>>()));
    }
    return false;
}

std::optional<QList<Row>> SqliteStore::fetch(const FetchRequest& request)
{
    if (request.entity < 0 || request.entity >= schema_.entities.size())
        return std::nullopt;
    const Entity& entity = schema_.entities[request.entity];
    QList<int> properties = request.properties;
    if (properties.isEmpty())
        for (int i = 0; i < entity.attributes.size(); ++i)
            properties << i;

    QStringList columns{quoted(QLatin1String(keyColumn)), quoted(QLatin1String(changeColumn)),
                        quoted(QLatin1String(recordNameColumn))};
    for (int p : properties) {
        if (p < 0 || p >= entity.attributes.size())
            return std::nullopt;
        columns << quoted(entity.attributes[p].name);
    }
    QStringList where;
    QList<const Condition*> bound;
    if (request.changedAfter)
        where << quoted(QLatin1String(changeColumn)) + QStringLiteral(" > ?");
    for (const Condition& c : request.where) {
        if (c.attribute < 0 || c.attribute >= entity.attributes.size())
            return std::nullopt;
        const QString column = quoted(entity.attributes[c.attribute].name);
        switch (c.test) {
        case Condition::Test::isSet: where << present(entity.attributes[c.attribute], column); break;
        case Condition::Test::isAbsent:
            where << QStringLiteral("NOT ") + present(entity.attributes[c.attribute], column);
            break;
        case Condition::Test::equals:
            where << column + QStringLiteral(" = ?");
            bound << &c;
            break;
        case Condition::Test::notEquals:
            where << column + QStringLiteral(" IS NOT ?");
            bound << &c;
            break;
        }
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), quoted(entity.name));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    if (request.sortBy) {
        if (*request.sortBy < 0 || *request.sortBy >= entity.attributes.size())
            return std::nullopt;
        // Ties go by key in the same direction, so an index on the attribute gives the order as is.
        const QString direction = request.descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
        sql += QStringLiteral(" ORDER BY %1 %2, %3 %2")
                   .arg(quoted(entity.attributes[*request.sortBy].name), direction, quoted(QLatin1String(keyColumn)));
    } else {
        // Records the cloud mirror has named come first, by name: where the order decides
        // between duplicates, every computer mirrored to the same server decides alike.
        sql += QStringLiteral(" ORDER BY %1 IS NULL, %1, %2")
                   .arg(quoted(QLatin1String(recordNameColumn)), quoted(QLatin1String(keyColumn)));
    }

    Statement stmt(prepare(sql));
    if (!stmt)
        return std::nullopt;
    QStringList unused;
    int parameter = 1;
    if (request.changedAfter && sqlite3_bind_int64(stmt.get(), parameter++, *request.changedAfter) != SQLITE_OK)
        return std::nullopt;
    for (const Condition* c : std::as_const(bound)) {
        Attribute plain = entity.attributes[c->attribute];
        plain.external = false; // a condition compares values, it never writes a file
        if (!bind(stmt.get(), parameter++, plain, c->value, unused))
            return std::nullopt;
    }
    QList<Row> rows;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        Row row;
        row.key = sqlite3_column_int64(stmt.get(), 0);
        row.change = sqlite3_column_int64(stmt.get(), 1);
        if (sqlite3_column_type(stmt.get(), 2) == SQLITE_TEXT)
            row.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 2)));
        row.values.reserve(properties.size());
        for (int i = 0; i < properties.size(); ++i)
            row.values.append(read(stmt.get(), i + 3, entity.attributes[properties[i]]));
        rows.append(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return rows;
}

std::optional<QVariant> SqliteStore::fetchValue(int entityIndex, qint64 key, int attribute)
{
    if (entityIndex < 0 || entityIndex >= schema_.entities.size())
        return std::nullopt;
    const Entity& entity = schema_.entities[entityIndex];
    if (attribute < 0 || attribute >= entity.attributes.size())
        return std::nullopt;
    const Attribute& a = entity.attributes[attribute];
    Statement stmt(prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                               .arg(quoted(a.name), quoted(entity.name), quoted(QLatin1String(keyColumn)))));
    if (!stmt || sqlite3_bind_int64(stmt.get(), 1, key) != SQLITE_OK)
        return std::nullopt;
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE)
        return QVariant();
    if (rc != SQLITE_ROW)
        return std::nullopt;
    if (a.external && sqlite3_column_type(stmt.get(), 0) == SQLITE_TEXT) {
        // A named file that cannot be read is a failed read, not an absent value.
        const QString reference = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
        std::optional<QByteArray> bytes = readExternal(reference);
        if (!bytes)
            return std::nullopt;
        return QVariant(*bytes);
    }
    return read(stmt.get(), 0, a);
}

std::optional<qint64> SqliteStore::lastChange()
{
    Statement stmt(prepare(QStringLiteral("SELECT \"value\" FROM \"_meta\" WHERE \"name\" = 'change'")));
    if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(stmt.get(), 0);
}

std::optional<QList<qint64>> SqliteStore::removedAfter(int entity, qint64 change)
{
    if (entity < 0 || entity >= schema_.entities.size())
        return std::nullopt;
    Statement stmt(
        prepare(QStringLiteral("SELECT \"_key\" FROM \"_deleted\" WHERE \"entity\" = ? AND \"_change\" > ?")));
    const QByteArray name = schema_.entities[entity].name.toUtf8();
    if (!stmt || sqlite3_bind_text(stmt.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT) != SQLITE_OK
        || sqlite3_bind_int64(stmt.get(), 2, change) != SQLITE_OK)
        return std::nullopt;
    QList<qint64> keys;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        keys.append(sqlite3_column_int64(stmt.get(), 0));
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return keys;
}

std::optional<QString> SqliteStore::mark(const QString& name)
{
    Statement stmt(prepare(QStringLiteral("SELECT \"value\" FROM \"_marks\" WHERE \"name\" = ?")));
    const QByteArray key = name.toUtf8();
    if (!stmt || sqlite3_bind_text(stmt.get(), 1, key.constData(), int(key.size()), SQLITE_TRANSIENT) != SQLITE_OK
        || sqlite3_step(stmt.get()) != SQLITE_ROW)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)),
                             sqlite3_column_bytes(stmt.get(), 0));
}

bool SqliteStore::saveMark(const Change& change)
{
    Statement stmt(prepare(QStringLiteral("INSERT OR REPLACE INTO \"_marks\" VALUES (?, ?)")));
    const QByteArray name = change.values.value(0).toString().toUtf8();
    const QByteArray text = change.values.value(1).toString().toUtf8();
    return stmt && sqlite3_bind_text(stmt.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_bind_text(stmt.get(), 2, text.constData(), int(text.size()), SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_step(stmt.get()) == SQLITE_DONE;
}

std::optional<SaveResult> SqliteStore::save(const QList<Change>& changes)
{
    SaveResult result;
    QStringList written;  // external files this save made: removed again if it fails
    QStringList replaced; // external files the save leaves unnamed: removed once it commits
    externalErrno_ = 0;
    if (readOnly_ || !exec("BEGIN IMMEDIATE")) {
        lastFailure_ = failureNow();
        return std::nullopt;
    }

    auto externalsOf = [&](const Entity& entity, qint64 key, const QList<int>& attributes) {
        for (int i : attributes) {
            const Attribute& a = entity.attributes[i];
            if (!a.external)
                continue;
            Statement stmt(prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                       .arg(quoted(a.name), quoted(entity.name), quoted(QLatin1String(keyColumn)))));
            if (!stmt || sqlite3_bind_int64(stmt.get(), 1, key) != SQLITE_OK)
                return false;
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_ROW && sqlite3_column_type(stmt.get(), 0) == SQLITE_TEXT)
                replaced << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
            else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                return false;
        }
        return true;
    };

    bool ok = true;
    const qint64 writtenAt = QDateTime::currentMSecsSinceEpoch();
    {
        Statement counter(prepare(QStringLiteral(
            "UPDATE \"_meta\" SET \"value\" = \"value\" + 1 WHERE \"name\" = 'change' RETURNING \"value\"")));
        ok = counter && sqlite3_step(counter.get()) == SQLITE_ROW;
        if (ok)
            result.change = sqlite3_column_int64(counter.get(), 0);
    }
    for (const Change& change : changes) {
        if (!ok)
            break;
        if (change.kind == Change::Kind::mark) {
            ok = saveMark(change);
            continue;
        }
        if (change.entity < 0 || change.entity >= schema_.entities.size()) {
            ok = false;
            break;
        }
        const Entity& entity = schema_.entities[change.entity];
        QList<int> attributes = change.values.keys();
        std::sort(attributes.begin(), attributes.end());
        for (int i : attributes)
            if (i < 0 || i >= entity.attributes.size())
                ok = false;
        if (!ok)
            break;

        if (change.kind == Change::Kind::remove) {
            QList<int> all;
            for (int i = 0; i < entity.attributes.size(); ++i)
                all << i;
            ok = externalsOf(entity, change.key, all);
            Statement tomb(prepare(QStringLiteral("INSERT INTO \"_deleted\" SELECT ?, %3, %1, ? FROM %2 WHERE %3 = ?")
                                       .arg(quoted(QLatin1String(recordNameColumn)), quoted(entity.name),
                                            quoted(QLatin1String(keyColumn)))));
            const QByteArray name = entity.name.toUtf8();
            ok = ok && tomb
                && sqlite3_bind_text(tomb.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT) == SQLITE_OK
                && sqlite3_bind_int64(tomb.get(), 2, result.change) == SQLITE_OK
                && sqlite3_bind_int64(tomb.get(), 3, change.key) == SQLITE_OK
                && sqlite3_step(tomb.get()) == SQLITE_DONE;
            Statement stmt(prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                       .arg(quoted(entity.name), quoted(QLatin1String(keyColumn)))));
            ok = ok && stmt && sqlite3_bind_int64(stmt.get(), 1, change.key) == SQLITE_OK
                && sqlite3_step(stmt.get()) == SQLITE_DONE;
            continue;
        }

        QStringList columns{quoted(QLatin1String(changeColumn))};
        for (int i : attributes)
            columns << quoted(entity.attributes[i].name);
        QString sql;
        if (change.kind == Change::Kind::insert) {
            QStringList marks(columns.size(), QStringLiteral("?"));
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(entity.name), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        } else {
            ok = externalsOf(entity, change.key, attributes);
            // Each attribute written here notes when, so the mirror can merge field by field.
            sql = QStringLiteral("UPDATE %1 SET %2 = ?, %3 = json_patch(coalesce(%3, '{}'), ?) WHERE %4 = ?")
                      .arg(quoted(entity.name), columns.join(QStringLiteral(" = ?, ")),
                           quoted(QLatin1String(fieldChangesColumn)), quoted(QLatin1String(keyColumn)));
        }
        Statement stmt(prepare(sql));
        ok = ok && stmt && sqlite3_bind_int64(stmt.get(), 1, result.change) == SQLITE_OK;
        for (int n = 0; ok && n < attributes.size(); ++n)
            ok = bind(stmt.get(), n + 2, entity.attributes[attributes[n]], change.values.value(attributes[n]), written);
        if (ok && change.kind == Change::Kind::update) {
            QJsonObject times;
            for (int i : attributes)
                times.insert(entity.attributes[i].name, double(writtenAt));
            const QByteArray json = QJsonDocument(times).toJson(QJsonDocument::Compact);
            ok = sqlite3_bind_text(stmt.get(), int(attributes.size()) + 2, json.constData(), int(json.size()),
                                   SQLITE_TRANSIENT)
                    == SQLITE_OK
                && sqlite3_bind_int64(stmt.get(), int(attributes.size()) + 3, change.key) == SQLITE_OK;
        }
        ok = ok && sqlite3_step(stmt.get()) == SQLITE_DONE;
        if (ok && change.kind == Change::Kind::insert)
            result.insertedKeys.insert(change.key, sqlite3_last_insert_rowid(db_));
    }
    if (!ok || !exec("COMMIT")) {
        lastFailure_ = failureNow();
        exec("ROLLBACK");
        for (const QString& reference : std::as_const(written))
            QFile::remove(externalFolder() + QLatin1Char('/') + reference);
        return std::nullopt;
    }
    for (const QString& reference : std::as_const(replaced))
        if (isReference(reference))
            QFile::remove(externalFolder() + QLatin1Char('/') + reference);
    return result;
}

} // namespace blumo
