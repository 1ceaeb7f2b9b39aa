#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>

struct pg_conn;
struct pg_result;

namespace blumo {

// One statement parameter: text, or raw bytes for bytea; a null one is SQL NULL.
struct PgParam {
    QByteArray value;
    bool null = false;
    bool binary = false;

    static PgParam text(const QString& s) { return {s.toUtf8(), false, false}; }
    static PgParam number(qint64 n) { return {QByteArray::number(n), false, false}; }
    static PgParam none() { return {{}, true, false}; }
};

// The outcome of one statement, its fields in PostgreSQL's text form.
class PgResult {
public:
    explicit PgResult(pg_result* result = nullptr) : result_(result) {}
    // No result at all, for this reason (the server stopped answering, say).
    static PgResult failed(QString why)
    {
        PgResult r;
        r.failure_ = std::move(why);
        return r;
    }
    ~PgResult();
    PgResult(PgResult&& other) noexcept
        : result_(std::exchange(other.result_, nullptr)), failure_(std::move(other.failure_))
    {
    }
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    bool ok() const;
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QByteArrayView value(int row, int column) const;
    // The five-character SQLSTATE of a failure; empty when the server sent none.
    QString sqlstate() const;
    // The first line of the failure, as the server or libpq put it.
    QString error() const;

private:
    pg_result* result_;
    QString failure_;
};

// One connection to the user's server. Not thread-safe: it belongs to the thread that opened it.
class PgConnection {
public:
    struct Failure {
        QString message;
        QString sqlstate; // when the server refused with one
        bool needsPassword = false;
    };

    // Connects within `timeoutSeconds` (unless the address says otherwise); nothing on failure,
    // or as soon as `abandon` turns true. The password, if any, comes from libpq's own password
    // file or environment.
    //
    // A server can stop answering without closing the connection (a machine gone to sleep, a
    // process stopped, a cable pulled): TCP keepalives and a TCP user timeout find a dead peer,
    // the server cancels a statement that runs too long, and no statement waits for an answer
    // longer than answerSeconds, or past the moment `abandon` turns true. A connection that
    // gave up so is broken (isOk() is false) and is to be dropped.
    static std::unique_ptr<PgConnection> open(const QString& url, Failure* failure, int timeoutSeconds = 10,
                                              const std::atomic<bool>* abandon = nullptr);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    static constexpr int answerSeconds = 30;
    static constexpr int statementSeconds = 25; // the server's own limit, inside ours

    PgResult exec(const QByteArray& sql, const QList<PgParam>& params = {});
    // Prepares once per connection under `name`; later calls reuse it.
    PgResult execPrepared(const QByteArray& name, const QByteArray& sql, const QList<PgParam>& params);

    bool isOk() const;
    int socket() const;
    // Reads what the server sent; false when the connection is gone.
    bool consumeInput();
    // Notifications from other sessions since the last call (ours are dropped).
    int takeNotifications();
    QString lastError() const;

private:
    PgConnection(pg_conn* conn, const std::atomic<bool>* abandon) : conn_(conn), abandon_(abandon) {}
    // The answer to what was just sent, waited for on the socket.
    PgResult answer(bool sent);
    pg_conn* conn_;
    const std::atomic<bool>* abandon_;
    bool broken_ = false;
    QList<QByteArray> prepared_;
};

// The first line of a libpq message, without its trailing line feed.
QString firstLine(const char* message);

} // namespace blumo
