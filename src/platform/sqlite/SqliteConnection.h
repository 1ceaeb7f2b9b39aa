#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

// The one way this program speaks to SQLite: a connection, statements with typed binding and
// typed columns, and a transaction guard. Only this folder includes SQLite's own header.
namespace blumo::sqlite {

// Why something failed, in SQLite's words: its extended result code, the system's error number
// of the last input or output call, and its message.
struct Error {
    int code = 0;
    int systemErrno = 0;
    QString message;

    int primaryCode() const { return code & 0xff; }
    // The file is not a database, or its pages do not hold together.
    bool isDamage() const;
};

enum class Step { row, done, failed };
// The storage class of a column's value in the current row.
enum class Kind { integer, real, text, blob, null };

// A parameter of a statement: by its position (from 1) or by its name as the SQL spells it
// (":name", "?2").
class Parameter {
public:
    Parameter(int position) : position_(position) {}
    Parameter(const char* name) : name_(name) {}

private:
    friend class Statement;
    int position_ = 0;
    const char* name_ = nullptr;
};

// A prepared statement. Every call on one that failed to prepare fails too, so a chain of binds
// and a step needs one check at its end. When it goes, a cached statement is reset and unbound,
// ready for the next use; any other is finalized.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    explicit operator bool() const { return stmt_ != nullptr; }

    bool bindInteger(Parameter p, qint64 value);
    bool bindReal(Parameter p, double value);
    bool bindText(Parameter p, const QString& value);
    bool bindText(Parameter p, QByteArrayView utf8);
    bool bindBlob(Parameter p, QByteArrayView bytes);
    bool bindNull(Parameter p);
    // The current value of another statement's column, whatever its storage class.
    bool bindColumn(Parameter p, const Statement& from, int column);
    // Each value in turn from position 1: integers as integers, doubles as reals, QStrings as
    // text, QByteArrays as blobs, std::nullopt as NULL.
    template <typename... Values>
    bool bind(const Values&... values)
    {
        int position = 0;
        return (bindOne(++position, values) && ...);
    }

    Step step();
    // Steps once, where no row is expected back.
    bool run() { return step() == Step::done; }
    // Steps once: whether a row came; nothing when the statement failed.
    std::optional<bool> hasRow();
    // Steps once and reads the first column of the first row, as SQLite converts it (NULL reads
    // as 0); nothing when there is no row or the statement failed.
    std::optional<qint64> oneInteger();
    // The same as text; nothing also when the value is NULL.
    std::optional<QString> oneText();
    // Ready to run again from the start, with the bindings cleared.
    void reset();

    Kind kind(int column) const;
    bool isNull(int column) const { return kind(column) == Kind::null; }
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The column's text as stored, valid until the next step.
    QByteArrayView utf8(int column) const;
    // The column's bytes, valid until the next step.
    QByteArrayView blob(int column) const;
    // The value in its own storage class: qint64, double, QString or QByteArray; invalid for NULL.
    QVariant value(int column) const;

private:
    friend class Connection;
    Statement(sqlite3_stmt* stmt, bool cached) : stmt_(stmt), cached_(cached) {}
    int index(const Parameter& p) const;
    void release();

    bool bindOne(int position, std::nullopt_t) { return bindNull(position); }
    bool bindOne(int position, const QString& text) { return bindText(position, text); }
    bool bindOne(int position, const QByteArray& bytes) { return bindBlob(position, bytes); }
    bool bindOne(int position, double value) { return bindReal(position, value); }
    template <typename T>
    requires std::is_integral_v<T>
    bool bindOne(int position, T value) { return bindInteger(position, qint64(value)); }

    sqlite3_stmt* stmt_ = nullptr;
    bool cached_ = false;
};

// One connection to a database file, closed when it goes, with the statements it keeps.
class Connection {
public:
    enum class Access {
        create,    // read and write; the file is made when missing
        readWrite, // read and write an existing file
        readOnly,
    };
    // Nothing when the file cannot be opened; `error` then says why.
    static std::unique_ptr<Connection> open(const QString& file, Access access, Error* error = nullptr);
    // The file for reading only, named as a URI with these query options ("mode=ro",
    // "immutable=1"), so that a reader can be told how little it may touch.
    static std::unique_ptr<Connection> openForReading(const QString& file, const char* options, Error* error = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // How long a statement waits for another connection's write lock before it gives up.
    void setBusyTimeout(int milliseconds);
    // Runs one or more statements that take no parameters.
    bool exec(const char* sql);
    bool exec(const QString& sql);
    // A statement for one use.
    Statement prepare(const QString& sql);
    // A statement prepared once and kept for as long as the connection, for SQL run often.
    Statement cached(const QString& sql);
    // The names of a table's columns, in their order; nothing when they cannot be read.
    std::optional<QStringList> columnsOf(const QString& table);

    // Why the last call on this connection failed.
    Error error() const;
    // The key of the row the last insert made.
    qint64 lastInsertKey() const;
    // How many rows the last insert, update or delete touched.
    int changes() const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}

    sqlite3* db_;
    QHash<QString, sqlite3_stmt*> statements_;
};

// Holds a write transaction from the moment it is made; rolls it back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool isOpen() const { return open_; }
    // Nothing is kept unless this succeeds; a failed commit leaves the rollback to the guard.
    bool commit();
    // At once, where what failed must be read before the rollback (see Connection::error).
    void rollback();

private:
    Connection& db_;
    bool open_;
};

// An identifier (a table's or a column's name) as SQL quotes it.
QString quoted(const QString& identifier);
QString quoted(const char* identifier);

} // namespace blumo::sqlite
