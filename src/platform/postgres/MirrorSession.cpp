/*
 * Carries the rows of the local jar to a PostgreSQL server and back over one connection, with the
 * ledger keeping the jar's side of the bookkeeping. Both directions need an open connection and
 * begin by checking that the server is still the one the jar knows; if it is not, the ledger is
 * told to start over before any row moves. An export then sends records, deletions and history,
 * each batch in a transaction of its own that is noted in the ledger after it commits. An import
 * reads upwards from the last sequence number the ledger holds, entity by entity, then the
 * history. A failure that goes through fail() drops the connection, so the round ends there.
 */
#include "platform/postgres/MirrorSession.h"

#include "platform/postgres/CloudUrl.h"
#include "platform/postgres/MirrorLedger.h"
#include "platform/postgres/MirrorResults.h"
#include "platform/postgres/ServerTables.h"

#include <QDateTime>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace blumo {

using mirror::decodeAt;
using mirror::statementName;
using mirror::text;
using persist::Entity;

namespace {

// Only exactly 1 takes the singular: 1 gives "1 idea", while 0 and 250 give "0 ideas" and "250
// ideas". Both words must be Latin-1.
QString countOf(int n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

// The entity's own name gets no plural, so three records of an entity named Tag read "3 Tag".
QString recordWord(const Entity& entity, int n)
{
    // The jar's two entities in the user's words; anything else by its own name.
    if (entity.name == QLatin1String("Idea"))
        return countOf(n, "idea", "ideas");
    if (entity.name == QLatin1String("IdeaAudio"))
        return countOf(n, "recording", "recordings");
    return QStringLiteral("%1 %2").arg(n).arg(entity.name);
}

} // namespace

// Only stores what it is given; nothing is connected here. The ledger is held by reference and
// `abandon` as a bare pointer, so both must outlive the session.
MirrorSession::MirrorSession(QString url, QString schema, MirrorLedger& ledger, Limits limits,
                             const std::atomic<bool>* abandon)
    : url_(std::move(url)), schema_(std::move(schema)), ledger_(ledger), limits_(limits), abandon_(abandon)
{
}

MirrorSession::~MirrorSession() = default;

// The pointer is null after disconnect(), fail() or a poll() that could not read, hence the test
// before the connection's own state is asked.
bool MirrorSession::isConnected() const
{
    return conn_ && conn_->isOk();
}

void MirrorSession::disconnect()
{
    conn_.reset();
}

// Answers -1 when there is no connection. The number belongs to the current connection, so a
// caller that watches it must ask again after a reconnect.
int MirrorSession::socket() const
{
    return conn_ ? conn_->socket() : -1;
}

// A failed read drops the connection at once, so isConnected() and socket() agree with the -1
// returned here. Zero is a different answer: the connection is there and nothing was announced.
int MirrorSession::poll()
{
    if (!conn_ || !conn_->consumeInput()) {
        conn_.reset();
        return -1;
    }
    return conn_->takeNotifications();
}

// One external attribute is enough to bound the batch by bytes. With the default limits that is 8
// records and 32 MiB, against 250 records and no byte bound for the rest. importEntity() also
// picks its way of reading by whether `bytes` is above zero.
MirrorSession::Batch MirrorSession::batchFor(const Entity& entity) const
{
    // Recordings go a few at a time, bounded in bytes too; everything else by the hundred.
    const bool external = std::any_of(entity.attributes.begin(), entity.attributes.end(),
                                      [](const persist::Attribute& a) { return a.external; });
    return external ? Batch{limits_.audioBatch, limits_.audioBatchBytes} : Batch{limits_.ideaBatch, 0};
}

// Callers assign the result over their own outcome, so counts gathered earlier in the round are
// not carried into a failed one. Code that runs after this must not touch `conn_`, which is null
// from here on.
MirrorSession::Outcome MirrorSession::fail(const QString& error)
{
    // The next round starts with a new connection and a new setup: a connection in an unknown
    // state is not worth keeping, and a schema dropped meanwhile is made again there.
    conn_.reset();
    Outcome outcome;
    outcome.ok = false;
    outcome.error = error;
    return outcome;
}

// When `work` answers false it must have filled the error itself, as only the errors of BEGIN,
// LOCK and COMMIT are written here. The connection is kept on failure; the callers decide whether
// to give it up through fail(). `work` runs inside the open transaction, so it must not start
// another one.
bool MirrorSession::inTransaction(const std::function<bool()>& work, QString* error, bool writing)
{
    PgResult begin = conn_->exec("BEGIN");
    if (!begin.ok()) {
        *error = begin.error();
        return false;
    }
    // Writers one at a time, each until it commits: the sequence values it takes become
    // visible in order, so no import reads past one that is still to come.
    if (writing) {
        // This lock mode conflicts with itself and with ordinary writes, but not with a plain
        // SELECT, so imports go on reading while a writer works. All the entity tables are locked
        // whichever one is written, which puts deletions and history entries in the same queue as
        // records. The lock lasts until COMMIT or ROLLBACK.
        QStringList tables;
        for (const Entity& entity : ledger_.schema().entities)
            tables << quotedIdentifier(schema_) + QLatin1Char('.') + quotedIdentifier(entity.name);
        PgResult locked = conn_->exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE")
                                          .arg(tables.join(QStringLiteral(", ")))
                                          .toUtf8());
        if (!locked.ok()) {
            *error = locked.error();
            conn_->exec("ROLLBACK");
            return false;
        }
    }
    if (work()) {
        PgResult commit = conn_->exec("COMMIT");
        if (commit.ok())
            return true;
        *error = commit.error();
    }
    conn_->exec("ROLLBACK");
    return false;
}

// False means the check itself failed and `outcome` says why. A server that was restored or made
// anew still answers true, with `startedOver` and `resend` filled in and the ledger reset, so the
// caller carries on and fills it again. It runs outside a transaction, where a refused query does
// not spoil the ones after it.
bool MirrorSession::checkServer(Outcome& outcome)
{
    // A server that keeps its cluster's identifier or its sequence from this user is known by
    // the rest.
    PgResult cluster = conn_->exec("SELECT system_identifier::text FROM pg_control_system()");
    const QString clusterId = cluster.ok() && cluster.rows() == 1 ? text(cluster, 0, 0) : QString();
    // Exactly one identity row is expected; its third column, the refill mark, may be null.
    PgResult held = conn_->exec(mirror::selectIdentity(schema_));
    if (!held.ok() || held.rows() != 1) {
        outcome = fail(held.ok() ? QStringLiteral("the server's schema has lost its identity") : held.error());
        return false;
    }
    PgResult taken = conn_->exec(mirror::lastSequenceTaken(schema_));
    const qint64 last = taken.ok() && taken.rows() == 1 ? text(taken, 0, 0).toLongLong() : -1; // -1: not to be read

    // The mark of a refill after a restore in place joins the identity only once there is one,
    // so a jar that knew the server before such marks existed knows it still.
    QStringList parts{clusterId, text(held, 0, 0), text(held, 0, 1)};
    if (!held.isNull(0, 2))
        parts << text(held, 0, 2);
    // The identity reads cluster/schema/tables, with /mark added when there is one, and the
    // comparisons below go by these positions. A cluster identifier that could not be read leaves
    // the first part empty, but the others keep their places.
    QString identity = parts.join(QLatin1Char('/'));
    const std::optional<QString> known = ledger_.identity();
    QString why;
    // A jar that has met no server yet has no identity, which does not count as a change; the
    // sequence and the landmark are still compared in that case.
    const bool identityChanged = known && *known != identity;
    if (identityChanged) {
        // The first part that differs, from the widest to the narrowest, gives the reason. If
        // a/b/c is known and the server now says a/b/c/m, the first three agree, so only the mark
        // is left to explain it.
        const QStringList was = known->split(QLatin1Char('/'));
        why = was.value(0) != clusterId ? QStringLiteral("the server is another database cluster now")
            : was.value(1) != parts[1]  ? QStringLiteral("the server's schema was made anew")
            : was.value(2) != parts[2]  ? QStringLiteral("the server's tables were made anew, as a restore does")
                                        : QStringLiteral("another computer found the server restored from an earlier "
                                                          "copy and filled it again");
    } else if (const qint64 highest = ledger_.highestSequence(); last >= 0 && last < highest) {
        why = QStringLiteral("the server's sequence went back from %1 to %2, as a restore from an earlier copy does")
                  .arg(highest)
                  .arg(last);
    } else if (QString error; !checkLandmark(why, error)) {
        outcome = fail(error);
        return false;
    }
    // Same identity, yet rows lost: restored in place.
    if (!identityChanged && !why.isEmpty()) {
        // The others may still find their own last rows there, once this computer has filled it
        // again: the new mark tells them to fill it with what they hold too.
        const QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The mark goes to the server before the jar is told to start over. Should the jar's step
        // then fail, the jar still knows the old identity, and the next check sees the new mark as
        // a change and starts over after all.
        PgResult marked = conn_->exec(mirror::markFilledAgain(schema_), {PgParam::text(mark)});
        if (!marked.ok()) {
            outcome = fail(marked.error());
            return false;
        }
        // Only the first three parts are kept, so a new mark replaces an earlier one instead of
        // being added behind it. The jar stores this same identity below, so this computer does
        // not take its own mark for another's at the next check.
        parts = parts.mid(0, 3) << mark;
        identity = parts.join(QLatin1Char('/'));
    }
    if (why.isEmpty()) {
        // With no reason to start over, the two can differ only when the jar has no identity yet,
        // so this writes at the first meeting and is skipped afterwards.
        if (known != identity && !ledger_.setIdentity(identity)) {
            outcome = fail(QStringLiteral("cannot note the server's identity in the jar"));
            return false;
        }
        return true;
    }
    const std::optional<int> resend = ledger_.startOver(identity, why);
    if (!resend) {
        outcome = fail(QStringLiteral("cannot note in the jar that the server is to be filled again"));
        return false;
    }
    outcome.startedOver = why;
    outcome.resend += *resend;
    return true;
}

// The return value tells only whether the question could be answered; a lost row is reported
// through `why` with true. This catches a restore that the sequence alone does not show, for
// example when other computers have since pushed the sequence past the highest number seen here.
bool MirrorSession::checkLandmark(QString& why, QString& error)
{
    const std::optional<MirrorLedger::Landmark> seen = ledger_.landmark();
    if (!seen)
        return true;
    // Suppose the row was last seen at 57. Finding it at 57 or at 63, written again since, is
    // fine; finding it at 41, or not at all, means the server went back.
    PgResult r = conn_->execPrepared(statementName("landmark", seen->entity),
                                     mirror::selectSequenceOf(schema_, ledger_.schema().entities[seen->entity]),
                                     {PgParam::text(seen->recordName)});
    if (!r.ok()) {
        error = r.error();
        return false;
    }
    // Rows are never removed and a row's sequence only grows, however often it is written.
    if (r.rows() == 0 || text(r, 0, 0).toLongLong() < seen->sequence)
        why = QStringLiteral("the server no longer holds the change this computer saw there last (number %1), as a "
                             "restore from an earlier copy does")
                  .arg(seen->sequence);
    return true;
}

// Rows that were refused lie below the import's mark, so importEntity() would not come to them
// again. They are asked for by their sequence numbers and sorted into three groups: those that
// decode now, those still refused, and those the server no longer holds under that number.
bool MirrorSession::retryRefused(Outcome& outcome)
{
    const persist::Schema& jar = ledger_.schema();
    for (int e = 0; e < jar.entities.size(); ++e) {
        const QList<mirror::Refusal> refused = ledger_.refused(e);
        if (refused.isEmpty())
            continue;
        QStringList sequences;
        for (const mirror::Refusal& r : refused)
            sequences << QString::number(r.sequence);
        // The numbers travel as one array literal such as {12,15,20}, so the same prepared
        // statement serves however many there are.
        PgResult r = conn_->execPrepared(
            statementName("refused", e), mirror::selectSequences(schema_, jar.entities[e]),
            {PgParam::text(QLatin1Char('{') + sequences.join(QLatin1Char(',')) + QLatin1Char('}'))});
        if (!r.ok()) {
            outcome = fail(r.error());
            return false;
        }
        QList<mirror::ServerRow> taken;
        QList<mirror::Refusal> still;
        QSet<qint64> there;
        for (int i = 0; i < r.rows(); ++i) {
            const qint64 sequence = text(r, i, 1).toLongLong();
            there.insert(sequence);
            QString why;
            if (std::optional<mirror::ServerRow> row = decodeAt(r, i, jar.entities[e], limits_.rows, &why))
                taken.append(std::move(*row));
            else
                still.append({text(r, i, 0), sequence, why});
        }
        // A version the server no longer holds was written over: the new one comes in as usual.
        QList<qint64> gone;
        // If 12, 15 and 20 were refused and the server returns 12 and 20, then 15 is gone and its
        // refusal can be dropped.
        for (const mirror::Refusal& was : refused)
            if (!there.contains(was.sequence))
                gone << was.sequence;
        // No new mark is passed: these rows are older than what was already read, and the place
        // from which the import goes on must stay as it is.
        const std::optional<int> changed = ledger_.apply(e, taken, still, std::nullopt, gone);
        if (!changed) {
            outcome = fail(QStringLiteral("cannot write what came from the server into the jar"));
            return false;
        }
        outcome.changed += *changed;
        outcome.records += int(taken.size());
    }
    // Set only once every entity went through, so a failure half way leaves the retry still to be
    // done.
    retried_ = true;
    return true;
}

// Records go first, then deletions, then history, and the other devices are told last. What is
// noted in the ledger after a commit stays noted if a later batch fails, so the next export goes
// on from there.
MirrorSession::Outcome MirrorSession::exportPending(const Progress& progress)
{
    if (!isConnected())
        return fail(QStringLiteral("not connected to the server"));
    const persist::Schema& jar = ledger_.schema();
    Outcome outcome;
    // A server made anew restarts its sequence: a merge against it with this computer's old
    // sequences would take its newer fields for older ones. Known before anything is sent.
    if (!checkServer(outcome))
        return outcome;
    QString error;
    for (int e = 0; e < jar.entities.size(); ++e) {
        const Entity& entity = jar.entities[e];
        const Batch batch = batchFor(entity);
        // The loop ends when the ledger has nothing pending, which relies on pushed() taking the
        // sent rows off that list. With batches of 250, 600 ideas go as 250, 250 and 100, and a
        // fourth look finds none.
        for (;;) {
            const std::optional<QList<MirrorLedger::Outgoing>> rows = ledger_.pending(e, batch.records, batch.bytes);
            if (!rows)
                return fail(QStringLiteral("cannot read the jar's changes"));
            if (rows->isEmpty())
                break;
            QList<MirrorLedger::Pushed> pushed;
            const bool sent = inTransaction([&] { return sendMerged(e, *rows, pushed, error); }, &error, true);
            if (!sent)
                return fail(error);
            // Noted only after the commit. If the note fails, the rows are still pending and go up
            // again in a later export; noted earlier, a rolled back batch would pass for sent.
            if (!ledger_.pushed(e, pushed))
                return fail(QStringLiteral("cannot note what was sent"));
            // Counts only records for which the merge handed something back, that is, those that
            // changed through what the server held.
            outcome.changed += int(std::count_if(pushed.begin(), pushed.end(),
                                                 [](const MirrorLedger::Pushed& p) { return !p.merged.isEmpty(); }));
            outcome.records += int(rows->size());
            if (progress)
                progress(QStringLiteral("exported ") + recordWord(entity, int(rows->size())));
        }
    }
    for (;;) {
        const std::optional<QList<MirrorLedger::Deletion>> deletions = ledger_.pendingDeletions(limits_.deletionBatch);
        if (!deletions)
            return fail(QStringLiteral("cannot read the jar's deletions"));
        if (deletions->isEmpty())
            break;
        const bool sent = inTransaction(
            [&] {
                for (const MirrorLedger::Deletion& d : *deletions) {
                    if (d.entity < 0)
                        continue; // an entity this schema no longer has: nothing to delete there
                    PgResult r = conn_->execPrepared(statementName("tombstone", d.entity),
                                                     mirror::tombstone(schema_, jar.entities[d.entity]),
                                                     {PgParam::text(d.recordName)});
                    if (!r.ok()) {
                        error = r.error();
                        return false;
                    }
                }
                return true;
            },
            &error, true);
        if (!sent)
            return fail(error);
        // The whole batch is noted, including deletions skipped for want of their entity; left
        // pending, they would come back at each turn and the loop would not end.
        if (!ledger_.deletionsPushed(*deletions))
            return fail(QStringLiteral("cannot note what was sent"));
        outcome.records += int(deletions->size());
        if (progress)
            progress(QStringLiteral("exported ") + countOf(int(deletions->size()), "deletion", "deletions"));
    }
    if (!sendHistory(outcome, error))
        return fail(error);
    // The transactions above have committed by now, so a device that imports on hearing this finds
    // the rows. The channel is the schema's name, and an export that sent nothing stays silent.
    if (outcome.records > 0) {
        PgResult told = conn_->exec("SELECT pg_notify($1::text, '')", {PgParam::text(schema_)});
        if (!told.ok())
            return fail(told.error());
    }
    if (outcome.records > 0)
        ledger_.stamp(MirrorLedger::Stamp::lastExport, QDateTime::currentDateTimeUtc());
    return outcome;
}

// On failure only `error` is set; exportPending() turns it into a failed outcome.
bool MirrorSession::sendHistory(Outcome& outcome, QString& error)
{
    for (;;) {
        const std::optional<QList<std::pair<qint64, MirrorLedger::HistoryEntry>>> unsent =
            ledger_.unsentHistory(limits_.deletionBatch);
        if (!unsent) {
            error = QStringLiteral("cannot read the jar's history");
            return false;
        }
        if (unsent->isEmpty())
            return true;
        QList<std::pair<qint64, qint64>> sent;
        const bool ok = inTransaction(
            [&] {
                sent.clear();
                for (const auto& [place, h] : *unsent) {
                    PgResult r = conn_->execPrepared("historyOnce", mirror::insertHistoryOnce(schema_),
                                                     mirror::historyParameters(h));
                    if (!r.ok()) {
                        error = r.error();
                        return false;
                    }
                    // An entry the server held already is marked as sent all the same.
                    sent.append({place, r.rows() == 1 ? text(r, 0, 0).toLongLong() : -1});
                }
                return true;
            },
            &error, true);
        if (!ok)
            return false;
        if (!ledger_.historySent(sent)) {
            error = QStringLiteral("cannot note what was sent");
            return false;
        }
        outcome.records += int(sent.size());
    }
}

// The order matters: checkServer() may reset the ledger's marks, so it comes before anything reads
// them. Refused rows are tried again once, not at each import, because the same limits would
// mostly refuse them again.
MirrorSession::Outcome MirrorSession::importNew(const Progress& progress)
{
    if (!isConnected())
        return fail(QStringLiteral("not connected to the server"));
    Outcome outcome;
    if (!checkServer(outcome) || (!retried_ && !retryRefused(outcome)))
        return outcome;
    for (int e = 0; e < ledger_.schema().entities.size(); ++e)
        if (!importEntity(e, outcome, progress))
            return outcome;
    if (!importHistory(outcome))
        return outcome;
    // Reached only when every entity and the history were read to the end. A record can be called
    // missing on the server only after all of it has been seen; after a partial import, unread
    // rows would look missing.
    const std::optional<int> resend = ledger_.confirmAfterWholeImport();
    if (!resend)
        return fail(QStringLiteral("cannot write what came from the server into the jar"));
    outcome.resend += *resend;
    if (outcome.records > 0)
        ledger_.stamp(MirrorLedger::Stamp::lastImport, QDateTime::currentDateTimeUtc());
    return outcome;
}

// Each turn asks the ledger again for its mark, reads the rows above it and applies them, so the
// mark that apply() stores is what moves the loop on. A break in the middle costs at most the
// batch in hand.
bool MirrorSession::importEntity(int e, Outcome& outcome, const Progress& progress)
{
    const Entity& entity = ledger_.schema().entities[e];
    const Batch batch = batchFor(entity);
    const int limit = batch.records;
    for (;;) {
        const qint64 after = ledger_.lastSequence(e);
        bool more = false;
        PgResult r;
        if (batch.bytes > 0) {
            // Recordings: their sizes first, so one batch holds as many as fit in its bytes
            // (one at least), never `limit` of the largest.
            PgResult sizes = conn_->execPrepared(statementName("sizes", e), mirror::selectSizesAfter(schema_, entity),
                                                 {PgParam::number(after), PgParam::number(limit)});
            if (!sizes.ok()) {
                outcome = fail(sizes.error());
                return false;
            }
            if (sizes.rows() == 0)
                break;
            qint64 bytes = 0;
            int taken = 0;
            // With a bound of 32 MiB and sizes of 20, 10 and 5 MiB, the first two are taken (30)
            // and the third waits, as 35 is too much. A first recording of 40 MiB is taken alone;
            // without that exception it would block the import for good.
            while (taken < sizes.rows() && (taken == 0 || bytes + text(sizes, taken, 1).toLongLong() <= batch.bytes))
                bytes += text(sizes, taken++, 1).toLongLong();
            // More is expected when rows were left out for their size, or when the size query
            // itself came back full.
            more = taken < sizes.rows() || sizes.rows() >= limit;
            r = conn_->execPrepared(statementName("between", e), mirror::selectBetween(schema_, entity),
                                    {PgParam::number(after), PgParam::number(text(sizes, taken - 1, 0).toLongLong())});
        } else {
            r = conn_->execPrepared(statementName("select", e), mirror::selectAfter(schema_, entity),
                                    {PgParam::number(after), PgParam::number(limit)});
            // A full batch may happen to be the last one; the next turn then finds no rows and
            // ends the loop.
            more = r.rows() >= limit;
        }
        if (!r.ok()) {
            outcome = fail(r.error());
            return false;
        }
        if (r.rows() == 0) {
            if (more)
                continue; // the rows counted were written over meanwhile: their new versions come next
            break;
        }
        QList<mirror::ServerRow> rows;
        QList<mirror::Refusal> refused;
        rows.reserve(r.rows());
        // The new mark comes from the rows that really arrived, not from the sizes read before. A
        // row written over between the two queries has a higher number by then and is met later.
        qint64 last = after;
        for (int i = 0; i < r.rows(); ++i) {
            const qint64 sequence = text(r, i, 1).toLongLong();
            last = std::max(last, sequence);
            QString why;
            if (std::optional<mirror::ServerRow> row = decodeAt(r, i, entity, limits_.rows, &why))
                rows.append(std::move(*row));
            else
                refused.append({text(r, i, 0), sequence, why});
        }
        outcome.refused += int(refused.size());
        // The mark moves past a row only together with the row or its refusal.
        const std::optional<int> changed = ledger_.apply(e, rows, refused, last);
        if (!changed) {
            outcome = fail(QStringLiteral("cannot write what came from the server into the jar"));
            return false;
        }
        outcome.changed += *changed;
        outcome.records += r.rows();
        if (progress)
            progress(QStringLiteral("imported ") + recordWord(entity, r.rows()));
        if (!more)
            break;
    }
    return true;
}

// Unlike the records, the history is read with a single query per import.
bool MirrorSession::importHistory(Outcome& outcome)
{
    // The values merges replaced, on any computer.
    PgResult history = conn_->execPrepared("historyAfter", mirror::selectHistoryAfter(schema_),
                                           {PgParam::number(ledger_.lastHistorySequence())});
    if (!history.ok()) {
        outcome = fail(history.error());
        return false;
    }
    if (history.rows() == 0)
        return true;
    QList<MirrorLedger::HistoryEntry> entries;
    qint64 last = 0;
    for (int i = 0; i < history.rows(); ++i) {
        auto field = [&](int c) { return text(history, i, c); };
        entries.append({field(0), field(1), field(2), field(3), field(4).toLongLong(), field(5).toLongLong(),
                        field(6).toLongLong()});
        last = std::max(last, entries.last().sequence);
    }
    // The entries and the highest number among them go to the ledger in one call, and the next
    // import asks from that number on.
    if (!ledger_.addHistory(entries, last)) {
        outcome = fail(QStringLiteral("cannot write what came from the server into the jar"));
        return false;
    }
    return true;
}

} // namespace blumo
