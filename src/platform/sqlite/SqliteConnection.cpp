/*
 * Wraps SQLite's C calls so that failures come back as false, Step::failed, an empty optional or
 * an empty Statement, with the reason fetched from Connection::error(). Opening has no Connection
 * to ask yet, so it fills an Error itself. A caller prepares a Statement, binds, steps, and reads
 * columns of the current row. Statements use the Connection's handle, and cached ones stay in its
 * hash, so a Connection has to outlive the Statements and Transactions made from it.
 */
#include "platform/sqlite/SqliteConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

namespace blumo::sqlite {

namespace {

// SQLite binds a null pointer as NULL; an empty text or byte string is still a value.
const char* orEmpty(const char* data)
{
    return data ? data : "";
}

} // namespace

bool Error::isDamage() const
{
    // Compares the low byte, so extended codes count too: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff is 11, SQLITE_CORRUPT.
    return primaryCode() == SQLITE_NOTADB || primaryCode() == SQLITE_CORRUPT;
}

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)), cached_(other.cached_)
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // On a self-move, release() would drop the very statement that is to be kept.
    if (this != &other) {
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        cached_ = other.cached_;
    }
    return *this;
}

Statement::~Statement()
{
    release();
}

void Statement::release()
{
    if (!stmt_)
        return;
    // The connection's hash still holds a cached statement, so finalizing it here would leave a
    // dangling pointer there. Resetting also ends the read that an unfinished SELECT keeps open.
    if (cached_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
}

int Statement::index(const Parameter& p) const
{
    // A name the SQL does not contain gives index 0, which SQLite rejects, so the bind returns
    // false.
    return p.name_ ? sqlite3_bind_parameter_index(stmt_, p.name_) : p.position_;
}

bool Statement::bindInteger(Parameter p, qint64 value)
{
    return stmt_ && sqlite3_bind_int64(stmt_, index(p), value) == SQLITE_OK;
}

bool Statement::bindReal(Parameter p, double value)
{
    return stmt_ && sqlite3_bind_double(stmt_, index(p), value) == SQLITE_OK;
}

bool Statement::bindText(Parameter p, const QString& value)
{
    return bindText(p, QByteArrayView(value.toUtf8()));
}

bool Statement::bindText(Parameter p, QByteArrayView utf8)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The QString overload depends
    // on this, as its UTF-8 buffer is a temporary that is gone once the bind returns.
    return stmt_
        && sqlite3_bind_text64(stmt_, index(p), orEmpty(utf8.data()), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8)
        == SQLITE_OK;
}

bool Statement::bindBlob(Parameter p, QByteArrayView bytes)
{
    return stmt_
        && sqlite3_bind_blob64(stmt_, index(p), orEmpty(bytes.data()), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT)
        == SQLITE_OK;
}

bool Statement::bindNull(Parameter p)
{
    return stmt_ && sqlite3_bind_null(stmt_, index(p)) == SQLITE_OK;
}

bool Statement::bindColumn(Parameter p, const Statement& from, int column)
{
    // Keeps the storage class without a conversion. The source statement must be standing on a
    // row.
    return stmt_ && from.stmt_
        && sqlite3_bind_value(stmt_, index(p), sqlite3_column_value(from.stmt_, column)) == SQLITE_OK;
}

Step Statement::step()
{
    if (!stmt_)
        return Step::failed;
    switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW: return Step::row;
    case SQLITE_DONE: return Step::done;
    // A busy database lands here as well as a real error; Connection::error() tells them apart.
    default: return Step::failed;
    }
}

std::optional<bool> Statement::hasRow()
{
    switch (step()) {
    case Step::row: return true;
    case Step::done: return false;
    case Step::failed: break;
    }
    return std::nullopt;
}

std::optional<qint64> Statement::oneInteger()
{
    if (step() != Step::row)
        return std::nullopt;
    return integer(0);
}

std::optional<QString> Statement::oneText()
{
    if (step() != Step::row || isNull(0))
        return std::nullopt;
    return text(0);
}

void Statement::reset()
{
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Kind Statement::kind(int column) const
{
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return Kind::integer;
    case SQLITE_FLOAT: return Kind::real;
    case SQLITE_TEXT: return Kind::text;
    case SQLITE_BLOB: return Kind::blob;
    default: return Kind::null;
    }
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

QString Statement::text(int column) const
{
    return QString::fromUtf8(utf8(column));
}

QByteArrayView Statement::utf8(int column) const
{
    // The pointer first: reading it may convert the value, which the length then measures.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // A NULL column gives a null pointer with length 0, which text() turns into an empty string;
    // isNull() tells the two apart.
    return QByteArrayView(data, sqlite3_column_bytes(stmt_, column));
}

QByteArrayView Statement::blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return QByteArrayView(data, sqlite3_column_bytes(stmt_, column));
}

QVariant Statement::value(int column) const
{
    switch (kind(column)) {
    case Kind::integer: return QVariant::fromValue<qint64>(integer(column));
    case Kind::real: return real(column);
    case Kind::text: return text(column);
    case Kind::blob: return blob(column).toByteArray();
    case Kind::null: break;
    }
    return {};
}

namespace {

std::unique_ptr<sqlite3, int (*)(sqlite3*)> openRaw(const QByteArray& name, int flags, Error* error)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    // SQLite may hand back a handle even when opening fails, and that one must be closed too.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(db, sqlite3_close);
    if (rc == SQLITE_OK)
        return owned;
    // Read before the handle is closed below, because the message belongs to it. Without a handle,
    // the result code is all there is to go by.
    if (error)
        *error = Error{db ? sqlite3_extended_errcode(db) : rc, db ? sqlite3_system_errno(db) : 0,
                       QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
    owned.reset();
    return owned;
}

} // namespace

std::unique_ptr<Connection> Connection::open(const QString& file, Access access, Error* error)
{
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (access) {
    case Access::create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Access::readWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Access::readOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    auto db = openRaw(QFile::encodeName(file), flags, error);
    return db ? std::unique_ptr<Connection>(new Connection(db.release())) : nullptr;
}

std::unique_ptr<Connection> Connection::openForReading(const QString& file, const char* options, Error* error)
{
    // Percent-encoding keeps a '?' or '#' in the path from starting the query or fragment, while
    // '/' stays as it is: "/tmp/a b?.db" with "mode=ro" becomes "file:/tmp/a%20b%3F.db?mode=ro".
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(QFileInfo(file).absoluteFilePath(), "/") + '?' + options;
    auto db = openRaw(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, error);
    return db ? std::unique_ptr<Connection>(new Connection(db.release())) : nullptr;
}

Connection::~Connection()
{
    // sqlite3_close() refuses to close while a statement is unfinalized, so the kept ones go
    // first.
    for (sqlite3_stmt* stmt : std::as_const(statements_))
        sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

void Connection::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(db_, milliseconds);
}

bool Connection::exec(const char* sql)
{
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Connection::exec(const QString& sql)
{
    return exec(sql.toUtf8().constData());
}

Statement Connection::prepare(const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return {};
    }
    return Statement(stmt, false);
}

Statement Connection::cached(const QString& sql)
{
    // The same SQL text gives the same sqlite3_stmt each time. Two live Statements for one text
    // would share their position and bindings, so one must be finished with before the next is
    // asked for.
    if (sqlite3_stmt* kept = statements_.value(sql))
        return Statement(kept, true);
    sqlite3_stmt* stmt = nullptr;
    // The flag tells SQLite that the statement will be kept for long. A failed prepare is not
    // stored, so the next call tries again.
    if (sqlite3_prepare_v3(db_, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return {};
    statements_.insert(sql, stmt);
    return Statement(stmt, true);
}

std::optional<QStringList> Connection::columnsOf(const QString& table)
{
    Statement info = cached(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    if (!info.bind(table))
        return std::nullopt;
    QStringList columns;
    while (info.step() == Step::row)
        columns << info.text(0);
    return columns;
}

Error Connection::error() const
{
    return Error{sqlite3_extended_errcode(db_), sqlite3_system_errno(db_), QString::fromUtf8(sqlite3_errmsg(db_))};
}

qint64 Connection::lastInsertKey() const
{
    return sqlite3_last_insert_rowid(db_);
}

int Connection::changes() const
{
    return sqlite3_changes(db_);
}

// IMMEDIATE asks for the write lock now rather than at the first write, so a lock held elsewhere
// shows up as isOpen() being false.
Transaction::Transaction(Connection& db) : db_(db), open_(db.exec("BEGIN IMMEDIATE"))
{
}

Transaction::~Transaction()
{
    rollback();
}

bool Transaction::commit()
{
    // open_ stays true after a failed COMMIT, which is what makes the destructor roll back.
    if (!open_ || !db_.exec("COMMIT"))
        return false;
    open_ = false;
    return true;
}

void Transaction::rollback()
{
    if (open_)
        db_.exec("ROLLBACK");
    open_ = false;
}

QString quoted(const QString& identifier)
{
    // Quotes inside the name are doubled, so a"b becomes "a""b". The copy is needed because
    // replace() changes the string in place.
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString quoted(const char* identifier)
{
    return quoted(QString::fromLatin1(identifier));
}

} // namespace blumo::sqlite
