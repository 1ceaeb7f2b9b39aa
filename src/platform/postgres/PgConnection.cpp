/*
 * Wraps libpq so that waiting for the server is done in short polls with a deadline and an abandon
 * flag. Opening drives the connection attempt step by step, then sets the server's statement limit
 * through the same path later statements use. That path marshals the parameters, sends without
 * blocking, waits in `answer` and hands back a result that owns libpq's memory. A wait that is
 * given up marks the connection broken, and from then on statements are refused, since a late
 * reply could be taken for the next one's.
 */
#include "platform/postgres/PgConnection.h"

#include <QDeadlineTimer>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <vector>

namespace blumo {

// A null message gives an empty string. "FATAL: no\nDETAIL: more" gives "FATAL: no".
QString firstLine(const char* message)
{
    const QString text = QString::fromUtf8(message ? message : "");
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

PgResult::~PgResult()
{
    PQclear(result_);
}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    if (this != &other) {
        PQclear(result_);
        result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
}

bool PgResult::ok() const
{
    const ExecStatusType status = PQresultStatus(result_);
    // COMMAND_OK is a statement without rows, such as SET; TUPLES_OK is a query, even one that
    // found nothing. Success therefore does not promise a row to read.
    return result_ && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
}

int PgResult::rows() const
{
    return result_ ? PQntuples(result_) : 0;
}

int PgResult::columns() const
{
    return result_ ? PQnfields(result_) : 0;
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(result_, row, column) != 0;
}

// The view points into libpq's result and must not outlive it. SQL NULL reads as an empty value
// here, so ask isNull() to tell it from an empty string.
QByteArrayView PgResult::value(int row, int column) const
{
    return QByteArrayView(PQgetvalue(result_, row, column), PQgetlength(result_, row, column));
}

QString PgResult::sqlstate() const
{
    return result_ ? QString::fromLatin1(PQresultErrorField(result_, PG_DIAG_SQLSTATE)) : QString();
}

QString PgResult::error() const
{
    if (!failure_.isEmpty())
        return failure_;
    if (!result_)
        return QStringLiteral("no answer from the server");
    return firstLine(PQresultErrorMessage(result_));
}

namespace {

// The verbose form of a server's error puts the SQLSTATE after the severity:
// "FATAL:  28P01: password authentication failed ...".
QString sqlstateIn(const QString& message)
{
    // In "FATAL:  28P01: password" the mark is found at 5, the code is taken from 8 to 12, and ":
    // " must follow at 13. A match of the wrong shape moves the search on.
    for (qsizetype at = message.indexOf(QLatin1String(":  ")); at >= 0;
         at = message.indexOf(QLatin1String(":  "), at + 1)) {
        const QString code = message.mid(at + 3, 5);
        const bool shaped = code.size() == 5 && message.mid(at + 8, 2) == QLatin1String(": ")
            && std::all_of(code.begin(), code.end(),
                           [](QChar c) { return c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')); });
        if (shaped)
            return code;
    }
    return {};
}

} // namespace

std::unique_ptr<PgConnection> PgConnection::open(const QString& url, Failure* failure, int timeoutSeconds,
                                                 const std::atomic<bool>* abandon)
{
    // The value array below holds bare pointers into these two byte arrays, so they need names
    // that last through the call.
    const QByteArray address = url.toUtf8();
    const QByteArray timeout = QByteArray::number(timeoutSeconds);
    // Settings before the address are defaults it may override; those after it are ours alone.
    // A dead peer is found within about 25 seconds: a probe after 10 idle seconds, then every 5,
    // given up after 3 unanswered; sent data unacknowledged for 20 seconds ends it too.
    const char* keywords[] = {
        "connect_timeout",     "application_name", "dbname",           "keepalives",      "keepalives_idle",
        "keepalives_interval", "keepalives_count", "tcp_user_timeout", "client_encoding", nullptr};
    const char* values[] = {
        timeout.constData(), "blumo", address.constData(), "1", "10", "5", "3", "20000", "UTF8", nullptr};
    // The final 1 lets `dbname` carry a whole connection string or URI, whose settings then
    // replace those listed before it.
    PGconn* conn = PQconnectStartParams(keywords, values, 1);
    // The error details are read before PQfinish frees the connection they come from. PQfinish
    // accepts null, which covers the out-of-memory case.
    auto fail = [&](const QString& message) -> std::unique_ptr<PgConnection> {
        if (failure) {
            failure->message = message;
            failure->sqlstate = sqlstateIn(message);
            failure->needsPassword = conn && PQconnectionNeedsPassword(conn);
        }
        PQfinish(conn);
        return nullptr;
    };
    if (!conn)
        return fail(QStringLiteral("out of memory"));
    if (PQstatus(conn) == CONNECTION_BAD)
        return fail(firstLine(PQerrorMessage(conn)));
    // Needed before polling starts: only the verbose form carries the SQLSTATE that sqlstateIn
    // looks for. The default form returns once the connection is up, as results then carry the
    // code in a field.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);

    // libpq leaves the timeout to whoever polls; the address may ask for its own.
    int seconds = timeoutSeconds;
    // With 10 from the caller and connect_timeout=5 in the address, the limit is 5 seconds; a zero
    // or negative value in the address leaves the caller's 10.
    if (PQconninfoOption* options = PQconninfo(conn)) {
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, "connect_timeout") == 0 && o->val && QByteArray(o->val).toInt() > 0)
                seconds = QByteArray(o->val).toInt();
        PQconninfoFree(options);
    }
    const QDeadlineTimer deadline(std::chrono::seconds{seconds});
    // libpq asks that the first wait be for writing, before PQconnectPoll has been called at all.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        // The socket is asked for on every turn because libpq may open another one while it tries
        // further addresses.
        pollfd fd{PQsocket(conn), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const qint64 left = deadline.remainingTime();
        if (fd.fd < 0 || left == 0)
            return fail(QStringLiteral("timed out connecting to the server"));
        if (abandon && abandon->load())
            return fail(QStringLiteral("gave up connecting"));
        // Waiting at most 100 ms at a time lets the loop notice `abandon` soon; an interrupted or
        // empty wait just goes round again.
        const int ready = ::poll(&fd, 1, int(std::min<qint64>(left, 100)));
        if (ready < 0 && errno != EINTR)
            return fail(QStringLiteral("cannot wait for the server"));
        if (ready > 0)
            state = PQconnectPoll(conn);
    }
    if (state == PGRES_POLLING_FAILED)
        return fail(firstLine(PQerrorMessage(conn)));
    PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
    // libpq would print the server's notices, and the news of a connection it is about to lose,
    // on our standard error; the failures that matter reach the caller anyway.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    // Never blocked in a send: every wait is ours, on the socket, with its deadline.
    if (PQsetnonblocking(conn, 1) != 0)
        return fail(firstLine(PQerrorMessage(conn)));
    std::unique_ptr<PgConnection> connection(new PgConnection(conn, abandon));
    conn = nullptr; // the connection owns it now
    // 25 seconds, sent as 25000 milliseconds. Being shorter than the 30 that `answer` waits, it
    // lets a slow statement end as an ordinary server error, with the connection still usable.
    PgResult limit =
        connection->exec(QByteArray("SET statement_timeout = ") + QByteArray::number(statementSeconds * 1000));
    if (!limit.ok()) {
        if (failure)
            *failure = Failure{limit.error(), limit.sqlstate(), false};
        return nullptr;
    }
    return connection;
}

PgConnection::~PgConnection()
{
    PQfinish(conn_);
}

namespace {

// Parallel arrays in the layout libpq takes, one entry per parameter. The values are borrowed, so
// the parameter list must live until the send has returned.
struct Marshalled {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

Marshalled marshal(const QList<PgParam>& params)
{
    Marshalled m;
    for (const PgParam& p : params) {
        // A null pointer is how libpq is told SQL NULL; an empty value that is not null stays an
        // empty string. The length counts only for binary values, which may contain zero bytes.
        m.values.push_back(p.null ? nullptr : p.value.constData());
        m.lengths.push_back(int(p.value.size()));
        m.formats.push_back(p.binary ? 1 : 0);
    }
    return m;
}

} // namespace

PgResult PgConnection::answer(bool sent)
{
    if (!sent)
        return PgResult::failed(lastError());
    // One deadline covers the whole answer, sending included, so a server that trickles data
    // cannot stretch it.
    const QDeadlineTimer deadline(std::chrono::seconds{answerSeconds});
    auto giveUp = [&](const QString& why) {
        // Whatever the server answers later belongs to nobody: the connection is done.
        broken_ = true;
        return PgResult::failed(why);
    };
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed < 0)
            return PgResult::failed(lastError());
        // Both must hold: everything is sent, and a result can be fetched without blocking.
        if (flushed == 0 && !PQisBusy(conn_))
            break;
        if (abandon_ && abandon_->load())
            return giveUp(QStringLiteral("gave up waiting for the server"));
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return giveUp(QStringLiteral("the server stopped answering"));
        // Reading is watched even while data is still going out: a server stuck sending to us
        // might otherwise never take the rest.
        pollfd fd{PQsocket(conn_), short(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0};
        const int ready = ::poll(&fd, 1, int(std::min<qint64>(left, 100)));
        if (ready < 0 && errno != EINTR)
            return giveUp(QStringLiteral("cannot wait for the server"));
        if (ready > 0 && (fd.revents & (POLLIN | POLLERR | POLLHUP)) && PQconsumeInput(conn_) == 0)
            return PgResult::failed(lastError());
    }
    // The last result is the statement's; earlier ones (there are none for one statement) go.
    pg_result* last = nullptr;
    // PQgetResult has to be called until it returns null, or libpq refuses the next statement.
    while (pg_result* r = PQgetResult(conn_)) {
        PQclear(last);
        last = r;
    }
    return PgResult(last);
}

PgResult PgConnection::exec(const QByteArray& sql, const QList<PgParam>& params)
{
    if (broken_)
        return PgResult::failed(QStringLiteral("the connection was given up"));
    const Marshalled m = marshal(params);
    // No parameter types are given, so the server infers them, which is why statements write casts
    // such as $1::text. The closing 0 asks for results in text form.
    return answer(PQsendQueryParams(conn_, sql.constData(), int(params.size()), nullptr, m.values.data(),
                                    m.lengths.data(), m.formats.data(), 0)
                  == 1);
}

PgResult PgConnection::execPrepared(const QByteArray& name, const QByteArray& sql, const QList<PgParam>& params)
{
    if (broken_)
        return PgResult::failed(QStringLiteral("the connection was given up"));
    // The name alone decides whether to prepare, so one name must always come with the same SQL.
    // It is remembered only after success, and a failed preparation is tried again on the next
    // call.
    if (!prepared_.contains(name)) {
        PgResult made =
            answer(PQsendPrepare(conn_, name.constData(), sql.constData(), int(params.size()), nullptr) == 1);
        if (!made.ok())
            return made;
        prepared_.append(name);
    }
    const Marshalled m = marshal(params);
    return answer(PQsendQueryPrepared(conn_, name.constData(), int(params.size()), m.values.data(), m.lengths.data(),
                                      m.formats.data(), 0)
                  == 1);
}

bool PgConnection::isOk() const
{
    // libpq may still report a given-up connection as fine, so our own flag is asked too.
    return !broken_ && PQstatus(conn_) == CONNECTION_OK;
}

int PgConnection::socket() const
{
    return PQsocket(conn_);
}

bool PgConnection::consumeInput()
{
    return PQconsumeInput(conn_) == 1 && isOk();
}

int PgConnection::takeNotifications()
{
    int count = 0;
    const int self = PQbackendPID(conn_);
    // PQnotifies hands out only what has already been read from the socket, so consumeInput() or a
    // statement comes first. Of three notifications with one from our own backend, 2 are counted;
    // all three are freed.
    while (PGnotify* n = PQnotifies(conn_)) {
        if (n->be_pid != self)
            ++count;
        PQfreemem(n);
    }
    return count;
}

QString PgConnection::lastError() const
{
    return firstLine(PQerrorMessage(conn_));
}

} // namespace blumo
