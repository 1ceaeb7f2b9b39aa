// The ledger's own state: setting it up, its notes in the jar's "_meta" table, the server it
// spoke to, starting over, the history of merged values and what is still to send.
#include "platform/postgres/MirrorLedger.h"

#include "platform/postgres/LedgerColumns.h"
#include "platform/sqlite/SqliteStore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace blumo {

using namespace ledger;
using persist::Entity;
using sqlite::quoted;
using sqlite::Step;

// One key per entity, so each entity's import keeps a mark of its own: for "Idea" it is
// "mirror.sequence.Idea". Whatever clears or reads a mark has to build the key here.
QString ledger::sequenceKey(const Entity& entity)
{
    return QStringLiteral("mirror.sequence.") + entity.name;
}

// Text that is no JSON object gives an empty map, the same as no times at all. With an entity, the
// entry under SqliteStore::everyField is spread over that entity's attributes; with a null entity
// it stays in the map as an ordinary name.
QHash<QString, qint64> ledger::timesOf(QByteArrayView json, const persist::Entity* entity)
{
    QHash<QString, qint64> times;
    const QJsonObject o = QJsonDocument::fromJson(json.toByteArray()).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        times.insert(it.key(), qint64(it.value().toDouble()));
    const auto every = times.constFind(QLatin1String(SqliteStore::everyField));
    if (entity && every != times.constEnd()) {
        // Copied out before the erase, which leaves the iterator invalid.
        const qint64 at = *every;
        times.erase(every);
        // A time of the field's own wins over the common one, even when it is the older of the
        // two. With 500 for every field and 700 for "note", "note" keeps 700 and each other
        // attribute of the entity gets 500.
        for (const persist::Attribute& a : entity->attributes)
            times.insert(a.name, times.value(a.name, at));
    }
    return times;
}

// JSON numbers are doubles here. They hold whole numbers exactly up to 2^53, far above any present
// time in milliseconds, so times come back through timesOf unchanged.
QString ledger::timesText(const QHash<QString, qint64>& times)
{
    QJsonObject o;
    for (auto it = times.begin(); it != times.end(); ++it)
        o.insert(it.key(), double(it.value()));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// An empty map is stored as NULL rather than as "{}", so SQL can tell "no times known" with IS
// NULL, as startOver does for the agreed times.
bool ledger::bindTimes(sqlite::Statement& stmt, int position, const QHash<QString, qint64>& times)
{
    if (times.isEmpty())
        return stmt.bindNull(position);
    return stmt.bindText(position, timesText(times));
}

std::unique_ptr<MirrorLedger> MirrorLedger::open(const persist::Schema& schema, const QString& file,
                                                 const QString& server, QString* error)
{
    std::unique_ptr<SqliteStore> store = SqliteStore::open(schema, file, error);
    if (!store)
        return nullptr;
    // The constructor is private, so std::make_unique could not call it. The ledger owns the store
    // from here on, and a failed setUp destroys both.
    std::unique_ptr<MirrorLedger> ledger(new MirrorLedger(std::move(store)));
    if (!ledger->setUp(server, error))
        return nullptr;
    return ledger;
}

MirrorLedger::MirrorLedger(std::unique_ptr<SqliteStore> store) : store_(std::move(store))
{
}

// Defined here, where SqliteStore is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
MirrorLedger::~MirrorLedger() = default;

const persist::Schema& MirrorLedger::schema() const
{
    return store_->schema();
}

sqlite::Connection& MirrorLedger::db()
{
    return store_->connection();
}

// Runs at each opening, so every step has to do no harm when its column, table or index is there
// already. The steps share one transaction, and after the first failure ok keeps the later ones
// from running.
bool MirrorLedger::setUp(const QString& server, QString* error)
{
    sqlite::Transaction tx(db());
    bool ok = tx.isOpen();
    for (const Entity& entity : schema().entities)
        ok = ok && addColumns(entity);
    ok = ok
        && db().exec("CREATE TABLE IF NOT EXISTS \"_history\" (\"entity\" TEXT NOT NULL, \"recordName\" TEXT NOT NULL, "
                     "\"attribute\" TEXT NOT NULL, \"value\" TEXT, \"writtenAt\" INTEGER, \"replacedAt\" INTEGER, "
                     "\"sequence\" INTEGER NOT NULL)")
        // Every export asks for the entries the server does not hold yet; the history only grows.
        && db().exec(
            "CREATE INDEX IF NOT EXISTS \"_history_unsent\" ON \"_history\" (\"sequence\") WHERE \"sequence\" = 0");
    // Rows of the server this computer did not take, with why: listed for the user and read again
    // at the next connection, so a row is never passed over for good.
    ok = ok
        && db().exec(
            "CREATE TABLE IF NOT EXISTS \"_refused\" (\"entity\" TEXT NOT NULL, \"sequence\" INTEGER NOT NULL, "
            "\"recordName\" TEXT, \"reason\" TEXT NOT NULL, PRIMARY KEY (\"entity\", \"sequence\"))");
    // An absent value means a read that failed, which ends the set-up. An invalid QVariant means
    // no server was noted yet, as at the first opening: then there is nothing to forget, and only
    // the name is written.
    const std::optional<QVariant> last = ok ? meta(QString::fromLatin1(serverKey)) : std::nullopt;
    ok = ok && last.has_value();
    if (ok && last->isValid() && last->toString() != server)
        ok = forgetServer();
    // Written in the same transaction as forgetServer's changes. Were the new name kept without
    // them, the next opening would find the names equal and go on with the old server's sequences.
    ok = ok && setMeta(QString::fromLatin1(serverKey), server);
    if (!ok || !tx.commit()) {
        if (error)
            *error = QStringLiteral("cannot set up the mirror's bookkeeping: ") + db().error().message;
        return false;
    }
    return true;
}

bool MirrorLedger::addColumns(const Entity& entity)
{
    const std::optional<QStringList> present = db().columnsOf(entity.name);
    bool ok = present.has_value();
    // The type is chosen by comparing pointers, not text. That works because column is a copy of
    // the very constant it is compared with; a literal of the same spelling might not match.
    for (const char* column : {pushedColumn, serverSequenceColumn, agreedFieldsColumn})
        if (ok && !present->contains(QLatin1String(column)))
            ok = db().exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                               .arg(quoted(entity.name), quoted(column),
                                    QLatin1String(column == agreedFieldsColumn ? "TEXT" : "INTEGER")));
    // The index is not unique, so it does not stop two records from carrying the same record name.
    return ok
        && db().exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                         .arg(quoted(entity.name + QStringLiteral("__recordName")), quoted(entity.name),
                              quoted(SqliteStore::recordNameColumn)));
}

// Another server (or schema) may hold some of these records, newer than here, or none of them:
// import it all first, keeping its versions, and then send what it lacked. Changes still to send
// stay pending and win as always.
bool MirrorLedger::forgetServer()
{
    // Opens no transaction of its own and relies on the one setUp holds. The pushed marks are left
    // alone: together with the emptied server sequences they let confirmAfterWholeImport find the
    // records that were sent elsewhere and did not turn up here.
    bool ok = true;
    for (const Entity& entity : schema().entities) {
        ok = ok
            && db().exec(
                QStringLiteral("UPDATE %1 SET %2 = NULL").arg(quoted(entity.name), quoted(serverSequenceColumn)));
        // An invalid value removes the note, after which lastSequence answers 0 and the import
        // reads from the start.
        ok = ok && setMeta(sequenceKey(entity), QVariant());
    }
    ok = ok && db().exec("DELETE FROM \"_refused\"") && setMeta(QString::fromLatin1(identityKey), QVariant())
        && forgetLandmark();
    // This flag is what makes confirmAfterWholeImport do its work later; without it that method
    // answers 0 and changes nothing.
    ok = ok && setMeta(QString::fromLatin1(confirmKey), QVariant::fromValue<qint64>(1))
        && setMeta(QString::fromLatin1(lastImportKey), QVariant())
        && setMeta(QString::fromLatin1(lastExportKey), QVariant());
    const std::optional<QVariant> now = ok ? meta(QStringLiteral("change")) : std::nullopt;
    return ok && now && setMeta(QString::fromLatin1(deletionsSentKey), QVariant::fromValue<qint64>(now->toLongLong()));
}

// Three outcomes that callers must keep apart: no optional value when the statement failed, an
// invalid QVariant when there is no such note, and otherwise the integer or text held.
std::optional<QVariant> MirrorLedger::meta(const QString& name)
{
    sqlite::Statement stmt = db().cached(QStringLiteral("SELECT \"value\" FROM \"_meta\" WHERE \"name\" = ?"));
    if (!stmt.bind(name))
        return std::nullopt;
    switch (stmt.step()) {
    case Step::done: return QVariant();
    case Step::failed: return std::nullopt;
    case Step::row: break;
    }
    // A value of another kind, NULL among them, reads as if the note were missing.
    switch (stmt.kind(0)) {
    case sqlite::Kind::integer:
    case sqlite::Kind::text: return stmt.value(0);
    default: return QVariant();
    }
}

// Keeps text as text and turns any other valid value into a 64-bit integer, so a fraction would be
// lost. The kind matters on reading: startedOver and stamped accept nothing but an integer as a
// time.
bool MirrorLedger::setMeta(const QString& name, const QVariant& value)
{
    // Only an invalid QVariant deletes the note. An empty string is a valid value and is stored.
    if (!value.isValid()) {
        sqlite::Statement stmt = db().cached(QStringLiteral("DELETE FROM \"_meta\" WHERE \"name\" = ?"));
        return stmt.bind(name) && stmt.run();
    }
    sqlite::Statement stmt = db().cached(QStringLiteral("INSERT OR REPLACE INTO \"_meta\" VALUES (?, ?)"));
    const bool bound =
        value.typeId() == QMetaType::QString ? stmt.bind(name, value.toString()) : stmt.bind(name, value.toLongLong());
    return bound && stmt.run();
}

// Call it only once the whole import has been applied: a record still without a server sequence is
// taken as one this server does not hold, so calling earlier would send records again that were
// merely not read yet.
std::optional<int> MirrorLedger::confirmAfterWholeImport()
{
    const std::optional<QVariant> confirm = meta(QString::fromLatin1(confirmKey));
    if (!confirm)
        return std::nullopt;
    if (!confirm->isValid())
        return 0;
    sqlite::Transaction tx(db());
    bool ok = tx.isOpen();
    int resend = 0;
    // Take a record without a server sequence. Pushed at 12 with change 12, it loses its mark and
    // becomes pending. Pushed at 12 with change 15, it is pending already and not counted. With no
    // pushed mark the comparison yields NULL, so the row is not touched.
    for (const Entity& entity : schema().entities) {
        if (!ok)
            break;
        // Sent before, to the other server, not seen on this one, and not pending already.
        ok = db().cached(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %3 IS NULL AND %4 <= %2")
                             .arg(quoted(entity.name), quoted(pushedColumn), quoted(serverSequenceColumn),
                                  quoted(SqliteStore::changeColumn)))
                 .run();
        // Has to be read right after the update, before another statement changes the count.
        resend += ok ? db().changes() : 0;
    }
    // Cleared in the same transaction as the updates, so the work is done once, and a failure
    // leaves the flag for another try.
    ok = ok && setMeta(QString::fromLatin1(confirmKey), QVariant());
    if (!ok || !tx.commit())
        return std::nullopt;
    return resend;
}

// The entries and the mark are committed together. A mark saved without its entries would make the
// next read start behind rows that were not stored.
bool MirrorLedger::addHistory(const QList<HistoryEntry>& entries, qint64 lastSequence)
{
    sqlite::Transaction tx(db());
    bool ok = tx.isOpen();
    for (const HistoryEntry& h : entries)
        ok = ok && noteHistory(h);
    ok = ok && setMeta(QString::fromLatin1(historySequenceKey), QVariant::fromValue<qint64>(lastSequence));
    return ok && tx.commit();
}

// Needs no transaction of its own, so it can run inside a caller's. IS is used where a column may
// be NULL, since "=" does not match two NULLs and such an entry would be added again at each
// reading. The sequence is not compared: an entry already held keeps the sequence it has.
bool MirrorLedger::noteHistory(const HistoryEntry& h)
{
    // Read again from the start after the server was filled anew, or noted here when this
    // computer's merge wrote it: a value the history already holds is not added twice.
    sqlite::Statement stmt =
        db().cached(QStringLiteral("INSERT INTO \"_history\" SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7 WHERE NOT "
                                   "EXISTS (SELECT 1 FROM \"_history\" WHERE "
                                   "\"entity\" = ?1 AND \"recordName\" = ?2 AND \"attribute\" = ?3 AND "
                                   "\"value\" IS ?4 AND \"writtenAt\" IS ?5 "
                                   "AND \"replacedAt\" IS ?6)"));
    return stmt.bind(h.entity, h.recordName, h.attribute, h.value, h.writtenAt, h.replacedAt, h.sequence) && stmt.run();
}

// Sequence 0 marks an entry the server has not numbered yet. The condition is the same as that of
// the partial index made in setUp, which lets SQLite use it. The rowid returned with each entry is
// what historySent expects back.
std::optional<QList<std::pair<qint64, MirrorLedger::HistoryEntry>>> MirrorLedger::unsentHistory(int limit)
{
    sqlite::Statement stmt =
        db().cached(QStringLiteral("SELECT rowid, \"entity\", \"recordName\", \"attribute\", \"value\", \"writtenAt\", "
                                   "\"replacedAt\" FROM \"_history\" WHERE \"sequence\" = 0 ORDER BY rowid LIMIT ?"));
    if (!stmt.bindInteger(1, limit))
        return std::nullopt;
    QList<std::pair<qint64, HistoryEntry>> unsent;
    Step step;
    while ((step = stmt.step()) == Step::row)
        unsent.append({stmt.integer(0),
                       {stmt.text(1), stmt.text(2), stmt.text(3), stmt.text(4), stmt.integer(5), stmt.integer(6), 0}});
    // A loop ended by an error gives nothing, so a list cut short is not taken for the whole.
    if (step != Step::done)
        return std::nullopt;
    return unsent;
}

// Each pair is the rowid first and the server's sequence second, while the statement takes them
// the other way round. A sequence other than 0 takes the entry out of unsentHistory.
bool MirrorLedger::historySent(const QList<std::pair<qint64, qint64>>& sequences)
{
    sqlite::Transaction tx(db());
    bool ok = tx.isOpen();
    for (const auto& [place, sequence] : sequences) {
        sqlite::Statement stmt =
            db().cached(QStringLiteral("UPDATE \"_history\" SET \"sequence\" = ? WHERE rowid = ?"));
        ok = ok && stmt.bind(sequence, place) && stmt.run();
    }
    return ok && tx.commit();
}

// Answers 0 both when nothing was read yet and when the note could not be read.
qint64 MirrorLedger::lastHistorySequence()
{
    return meta(QString::fromLatin1(historySequenceKey)).value_or(QVariant()).toLongLong();
}

std::optional<QString> MirrorLedger::identity()
{
    const std::optional<QVariant> known = meta(QString::fromLatin1(identityKey));
    return known && known->isValid() ? std::optional<QString>(known->toString()) : std::nullopt;
}

bool MirrorLedger::setIdentity(const QString& identity)
{
    return setMeta(QString::fromLatin1(identityKey), identity);
}

// Takes the largest of the history's mark, each entity's import mark and the sequences the records
// carry: 40, 55 and 60 give 60. A read that fails is passed over, so the answer may then be too
// low. Ask before startOver, which clears all three.
qint64 MirrorLedger::highestSequence()
{
    qint64 highest = lastHistorySequence();
    for (int e = 0; e < schema().entities.size(); ++e) {
        highest = std::max(highest, lastSequence(e));
        const std::optional<qint64> held =
            db().cached(QStringLiteral("SELECT max(%1) FROM %2")
                            .arg(quoted(serverSequenceColumn), quoted(schema().entities[e].name)))
                .oneInteger();
        if (held)
            highest = std::max(highest, *held);
    }
    return highest;
}

std::optional<int> MirrorLedger::startOver(const QString& identity, const QString& why)
{
    sqlite::Transaction tx(db());
    bool ok = tx.isOpen();
    int resend = 0;
    // Agreed times {"note": 100, "title": 200} patched with local changes {"note": 300} give
    // {"note": 300, "title": 200}: the local time wins. Without agreed times the field changes
    // stay as they are. The emptied pushed mark makes the record pending at once, where
    // forgetServer waits for the import.
    for (const Entity& entity : schema().entities) {
        // Every record goes up again, each field with the time it last changed where that is
        // known, so the server merges them field by field with what it holds now.
        ok = ok
            && db().cached(QStringLiteral("UPDATE %1 SET %2 = CASE WHEN %3 IS NULL THEN %2 ELSE json_patch(%3, "
                                          "coalesce(%2, '{}')) END, %4 = NULL, %5 = NULL")
                               .arg(quoted(entity.name), quoted(SqliteStore::fieldChangesColumn),
                                    quoted(agreedFieldsColumn), quoted(pushedColumn), quoted(serverSequenceColumn)))
                   .run();
        resend += ok ? db().changes() : 0;
        ok = ok && setMeta(sequenceKey(entity), QVariant());
    }
    // Deletions sent before may be undone on the server: they go again, and so does the history,
    // which such a server may have lost. Everything it holds is read again from the start.
    ok = ok && setMeta(QString::fromLatin1(deletionsSentKey), QVariant::fromValue<qint64>(0))
        && setMeta(QString::fromLatin1(historySequenceKey), QVariant())
        && db().exec("UPDATE \"_history\" SET \"sequence\" = 0") && forgetLandmark()
        && db().exec("DELETE FROM \"_refused\"") && setMeta(QString::fromLatin1(identityKey), identity)
        && setMeta(QString::fromLatin1(startedOverAtKey),
                   QVariant::fromValue<qint64>(QDateTime::currentMSecsSinceEpoch()))
        && setMeta(QString::fromLatin1(startedOverWhyKey), why);
    // Marks, records, history and the new identity change together or not at all. A new identity
    // kept alone would hide that the records still had to go up again.
    if (!ok || !tx.commit())
        return std::nullopt;
    return resend;
}

// Both notes are read before either is judged; a missing time means it never happened, while a
// missing reason only leaves the text empty.
std::optional<MirrorLedger::StartOver> MirrorLedger::startedOver()
{
    const std::optional<QVariant> at = meta(QString::fromLatin1(startedOverAtKey));
    const std::optional<QVariant> why = meta(QString::fromLatin1(startedOverWhyKey));
    if (!at || !why || at->typeId() != QMetaType::LongLong)
        return std::nullopt;
    return StartOver{QDateTime::fromMSecsSinceEpoch(at->toLongLong(), Qt::UTC), why->toString()};
}

// Static, with a read-only connection of its own, so it works without an open ledger and cannot
// change the file. An empty list can mean no history, a file that did not open or a query that
// failed.
QList<MirrorLedger::HistoryEntry> MirrorLedger::historyOf(const QString& file, const QUuid& id)
{
    QList<HistoryEntry> entries;
    const std::unique_ptr<sqlite::Connection> db = sqlite::Connection::open(file, sqlite::Connection::Access::readOnly);
    if (!db)
        return entries;
    // The join goes through the record name the idea has now, so entries whose record is no longer
    // in "Idea" are not listed.
    sqlite::Statement stmt = db->prepare(QStringLiteral(
        "SELECT h.\"entity\", h.\"recordName\", h.\"attribute\", h.\"value\", h.\"writtenAt\", h.\"replacedAt\", "
        "h.\"sequence\" FROM \"_history\" h JOIN \"Idea\" i ON i.\"_recordName\" = h.\"recordName\" "
        "WHERE h.\"entity\" = 'Idea' AND i.\"id\" = ? ORDER BY h.\"replacedAt\", h.\"sequence\""));
    // QUuid writes lower-case letters and SQLite compares text by case unless told otherwise,
    // hence the upper case.
    if (stmt.bind(id.toString(QUuid::WithoutBraces).toUpper()))
        while (stmt.step() == Step::row)
            entries.append({stmt.text(0), stmt.text(1), stmt.text(2), stmt.text(3), stmt.integer(4), stmt.integer(5),
                            stmt.integer(6)});
    return entries;
}

// The entity is an index into the schema's list and must be in range. The answer is 0 when nothing
// was imported yet or the note could not be read.
qint64 MirrorLedger::lastSequence(int entity)
{
    return meta(sequenceKey(schema().entities.at(entity))).value_or(QVariant()).toLongLong();
}

std::optional<MirrorLedger::Counts> MirrorLedger::pendingCounts()
{
    Counts counts;
    for (const Entity& entity : schema().entities) {
        // Pushed at 12 with change 15 counts, 12 with 12 does not. The IS NULL test is needed for
        // records never sent, because a comparison with NULL is not true.
        const std::optional<qint64> count =
            db().cached(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NULL OR %3 > %2")
                            .arg(quoted(entity.name), quoted(pushedColumn), quoted(SqliteStore::changeColumn)))
                .oneInteger();
        if (!count)
            return std::nullopt;
        counts.records.append(*count);
    }
    const std::optional<QVariant> sent = meta(QString::fromLatin1(deletionsSentKey));
    sqlite::Statement stmt = db().cached(
        QStringLiteral("SELECT count(*) FROM \"_deleted\" WHERE \"recordName\" IS NOT NULL AND \"_change\" > ?"));
    // With no mark noted the value is 0, so every named deletion with a change above 0 counts; a
    // mark that could not be read fails the whole count instead.
    const std::optional<qint64> deletions = sent && stmt.bind(sent->toLongLong()) ? stmt.oneInteger() : std::nullopt;
    if (!deletions)
        return std::nullopt;
    counts.deletions = *deletions;
    return counts;
}

// The result of the write is dropped: if it fails, the earlier stamp stays.
void MirrorLedger::stamp(Stamp which, const QDateTime& when)
{
    setMeta(QString::fromLatin1(which == Stamp::lastImport ? lastImportKey : lastExportKey),
            QVariant::fromValue<qint64>(when.toMSecsSinceEpoch()));
}

std::optional<QDateTime> MirrorLedger::stamped(Stamp which)
{
    const std::optional<QVariant> v =
        meta(QString::fromLatin1(which == Stamp::lastImport ? lastImportKey : lastExportKey));
    // Covers a stamp not set yet as well as one forgetServer removed: both read as an invalid
    // value, not as an integer.
    if (!v || v->typeId() != QMetaType::LongLong)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(v->toLongLong(), Qt::UTC);
}

} // namespace blumo
