#include "platform/postgres/MirrorLedger.h"

#include "platform/postgres/LedgerSql.h"
#include "platform/sqlite/SqliteStore.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>

namespace blumo {

using persist::Attribute;
using persist::Entity;

namespace {

// The record's change number when it last agreed with the server, and the server sequence of
// the version it holds.
constexpr const char* pushedColumn = "_pushed";
constexpr const char* serverSequenceColumn = "_serverSequence";
using ledger::agreedFieldsColumn;
using ledger::bindText;
using ledger::columnText;
using ledger::quoted;
// Which server the mirror last spoke to, and when and why it last filled one again.
constexpr const char* identityKey = "mirror.identity";
constexpr const char* startedOverAtKey = "mirror.startedOverAt";
constexpr const char* startedOverWhyKey = "mirror.startedOverWhy";
constexpr const char* historySequenceKey = "mirror.historySequence";
constexpr const char* serverKey = "mirror.server";
constexpr const char* lastImportKey = "mirror.lastImport";
constexpr const char* lastExportKey = "mirror.lastExport";
// Removals are kept in "_deleted" for every reader of the file; the mirror sends those of named
// records, in change order, and remembers the change it has sent them up to.
constexpr const char* deletionsSentKey = "mirror.deletionsSent";
// Set when the file starts mirroring to another server, until the first whole import is done.
constexpr const char* confirmKey = "mirror.confirm";

QString sequenceKey(const Entity& entity)
{
    return QStringLiteral("mirror.sequence.") + entity.name;
}

// Field times as the jar keeps them; absent when there are none.
bool bindTimes(sqlite3_stmt* stmt, int index, const QHash<QString, qint64>& times)
{
    if (times.isEmpty())
        return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    return bindText(stmt, index, ledger::timesText(times));
}

// External data files are named by the store; a reference must still be one of its names
// before it is joined to a folder.
bool isReference(const QString& reference)
{
    return reference.size() == 32 && std::all_of(reference.begin(), reference.end(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                   || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

// Holds a write transaction; rolls it back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db)
        : db_(db), open_(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK)
    {
    }
    ~Transaction()
    {
        if (open_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool isOpen() const { return open_; }
    bool commit()
    {
        if (!open_ || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        open_ = false;
        return true;
    }

private:
    sqlite3* db_;
    bool open_;
};

} // namespace

std::unique_ptr<MirrorLedger> MirrorLedger::open(const persist::Schema& schema, const QString& file,
                                                 const QString& server, QString* error)
{
    std::unique_ptr<SqliteStore> store = SqliteStore::open(schema, file, error);
    if (!store)
        return nullptr;
    std::unique_ptr<MirrorLedger> ledger(new MirrorLedger(std::move(store)));
    if (!ledger->setUp(server, error))
        return nullptr;
    return ledger;
}

MirrorLedger::MirrorLedger(std::unique_ptr<SqliteStore> store) : store_(std::move(store))
{
}

MirrorLedger::~MirrorLedger() = default;

const persist::Schema& MirrorLedger::schema() const
{
    return store_->schema();
}

bool MirrorLedger::setUp(const QString& server, QString* error)
{
    Transaction tx(store_->db_);
    bool ok = tx.isOpen();
    for (const Entity& entity : schema().entities) {
        QSet<QString> present;
        {
            SqliteStore::Statement info(store_->prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)")));
            ok = ok && info && bindText(info.get(), 1, entity.name);
            while (ok && sqlite3_step(info.get()) == SQLITE_ROW)
                present.insert(columnText(info.get(), 0));
        }
        for (const char* column : {pushedColumn, serverSequenceColumn, agreedFieldsColumn})
            if (ok && !present.contains(QLatin1String(column)))
                ok = store_->exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                      .arg(quoted(entity.name), quoted(column),
                                           QLatin1String(column == agreedFieldsColumn ? "TEXT" : "INTEGER"))
                                      .toUtf8()
                                      .constData());
        if (ok)
            ok = store_->exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                  .arg(quoted(entity.name + QStringLiteral("__recordName")), quoted(entity.name),
                                       quoted(SqliteStore::recordNameColumn))
                                  .toUtf8()
                                  .constData());
    }
    ok = ok
        && store_->exec(
            "CREATE TABLE IF NOT EXISTS \"_history\" (\"entity\" TEXT NOT NULL, \"recordName\" TEXT NOT NULL, "
            "\"attribute\" TEXT NOT NULL, \"value\" TEXT, \"writtenAt\" INTEGER, \"replacedAt\" INTEGER, "
            "\"sequence\" INTEGER NOT NULL)");
    // Rows of the server this computer did not take, with why: listed for the user and read again
    // at the next connection, so a row is never passed over for good.
    ok = ok
        && store_->exec(
            "CREATE TABLE IF NOT EXISTS \"_refused\" (\"entity\" TEXT NOT NULL, \"sequence\" INTEGER NOT NULL, "
            "\"recordName\" TEXT, \"reason\" TEXT NOT NULL, PRIMARY KEY (\"entity\", \"sequence\"))");
    // Another server (or schema) may hold some of these records, newer than here, or none of
    // them: import it all first, keeping its versions, and then send what it lacked. Changes
    // still to send stay pending and win as always.
    const std::optional<QVariant> last = ok ? meta(QString::fromLatin1(serverKey)) : std::nullopt;
    ok = ok && last.has_value();
    if (ok && last->isValid() && last->toString() != server) {
        for (const Entity& entity : schema().entities) {
            ok = ok
                && store_->exec(QStringLiteral("UPDATE %1 SET %2 = NULL")
                                    .arg(quoted(entity.name), quoted(serverSequenceColumn))
                                    .toUtf8()
                                    .constData());
            ok = ok && setMeta(sequenceKey(entity), QVariant());
        }
        ok = ok && store_->exec("DELETE FROM \"_refused\"") && setMeta(QString::fromLatin1(identityKey), QVariant())
            && forgetLandmark();
        ok = ok && setMeta(QString::fromLatin1(confirmKey), QVariant::fromValue<qint64>(1))
            && setMeta(QString::fromLatin1(lastImportKey), QVariant())
            && setMeta(QString::fromLatin1(lastExportKey), QVariant());
        const std::optional<QVariant> now = ok ? meta(QStringLiteral("change")) : std::nullopt;
        ok =
            ok && now && setMeta(QString::fromLatin1(deletionsSentKey), QVariant::fromValue<qint64>(now->toLongLong()));
    }
    ok = ok && setMeta(QString::fromLatin1(serverKey), server);
    if (!ok || !tx.commit()) {
        if (error)
            *error = QStringLiteral("cannot set up the mirror's bookkeeping: ")
                + QString::fromUtf8(sqlite3_errmsg(store_->db_));
        return false;
    }
    return true;
}

std::optional<QVariant> MirrorLedger::meta(const QString& name)
{
    SqliteStore::Statement stmt(store_->prepare(QStringLiteral("SELECT \"value\" FROM \"_meta\" WHERE \"name\" = ?")));
    if (!stmt || !bindText(stmt.get(), 1, name))
        return std::nullopt;
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE)
        return QVariant();
    if (rc != SQLITE_ROW)
        return std::nullopt;
    switch (sqlite3_column_type(stmt.get(), 0)) {
    case SQLITE_INTEGER: return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt.get(), 0));
    case SQLITE_TEXT: return columnText(stmt.get(), 0);
    default: return QVariant();
    }
}

bool MirrorLedger::setMeta(const QString& name, const QVariant& value)
{
    if (!value.isValid()) {
        SqliteStore::Statement stmt(store_->prepare(QStringLiteral("DELETE FROM \"_meta\" WHERE \"name\" = ?")));
        return stmt && bindText(stmt.get(), 1, name) && sqlite3_step(stmt.get()) == SQLITE_DONE;
    }
    SqliteStore::Statement stmt(store_->prepare(QStringLiteral("INSERT OR REPLACE INTO \"_meta\" VALUES (?, ?)")));
    bool ok = stmt && bindText(stmt.get(), 1, name);
    if (value.typeId() == QMetaType::QString)
        ok = ok && bindText(stmt.get(), 2, value.toString());
    else
        ok = ok && sqlite3_bind_int64(stmt.get(), 2, value.toLongLong()) == SQLITE_OK;
    return ok && sqlite3_step(stmt.get()) == SQLITE_DONE;
}

std::optional<QList<MirrorLedger::Outgoing>> MirrorLedger::pending(int entityIndex, int limit, qint64 byteBudget)
{
    const Entity& entity = schema().entities.at(entityIndex);
    QStringList columns{quoted(SqliteStore::keyColumn), quoted(SqliteStore::changeColumn),
                        quoted(SqliteStore::recordNameColumn), quoted(SqliteStore::fieldChangesColumn),
                        quoted(serverSequenceColumn)};
    for (const Attribute& a : entity.attributes)
        columns << quoted(a.name);
    Transaction tx(store_->db_);
    if (!tx.isOpen())
        return std::nullopt;
    QList<Outgoing> rows;
    qint64 bytes = 0;
    {
        SqliteStore::Statement stmt(
            store_->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS NULL OR %4 > %3 ORDER BY %4, %5 LIMIT ?")
                                .arg(columns.join(QStringLiteral(", ")), quoted(entity.name), quoted(pushedColumn),
                                     quoted(SqliteStore::changeColumn), quoted(SqliteStore::keyColumn))));
        if (!stmt || sqlite3_bind_int(stmt.get(), 1, limit) != SQLITE_OK)
            return std::nullopt;
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            Outgoing row;
            row.key = sqlite3_column_int64(stmt.get(), 0);
            row.change = sqlite3_column_int64(stmt.get(), 1);
            if (sqlite3_column_type(stmt.get(), 2) == SQLITE_TEXT)
                row.recordName = columnText(stmt.get(), 2);
            if (sqlite3_column_type(stmt.get(), 3) == SQLITE_TEXT)
                row.fieldChanges = ledger::timesOf(columnText(stmt.get(), 3));
            if (sqlite3_column_type(stmt.get(), 4) == SQLITE_INTEGER)
                row.base = sqlite3_column_int64(stmt.get(), 4);
            for (int i = 0; i < entity.attributes.size(); ++i) {
                const Attribute& a = entity.attributes[i];
                row.values.append(store_->read(stmt.get(), 5 + i, a));
                if (a.external)
                    bytes += row.values.last().toByteArray().size();
            }
            rows.append(std::move(row));
            if (bytes > byteBudget)
                break;
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return std::nullopt;
    }
    // Named before anything leaves: once the server may hold a record, its deletion must travel.
    for (Outgoing& row : rows) {
        if (!row.recordName.isEmpty())
            continue;
        row.recordName = QUuid::createUuid().toString(QUuid::WithoutBraces);
        SqliteStore::Statement name(store_->prepare(
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                .arg(quoted(entity.name), quoted(SqliteStore::recordNameColumn), quoted(SqliteStore::keyColumn))));
        if (!name || !bindText(name.get(), 1, row.recordName) || sqlite3_bind_int64(name.get(), 2, row.key) != SQLITE_OK
            || sqlite3_step(name.get()) != SQLITE_DONE)
            return std::nullopt;
    }
    if (!tx.commit())
        return std::nullopt;
    return rows;
}

bool MirrorLedger::pushed(int entityIndex, const QList<Pushed>& records)
{
    const Entity& entity = schema().entities.at(entityIndex);
    QStringList attributes;
    for (const Attribute& a : entity.attributes)
        attributes << quoted(a.name);
    QStringList written;
    QStringList replaced;
    // What the server merged in goes to its files before the write lock is taken.
    Prewritten files; // by record key
    for (const Pushed& p : records) {
        if (hasExternal(entity, p.merged) && !prewrite(entity, p.key, p.merged, files)) {
            settleFiles(files, false);
            return false;
        }
    }
    Transaction tx(store_->db_);
    bool ok = tx.isOpen();
    qint64 stamp = 0;
    for (const Pushed& p : records) {
        if (!ok)
            break;
        if (!p.merged.isEmpty()) {
            // The server took some fields from elsewhere: the record here becomes what the
            // server holds, as a change of its own so the jar's readers see it, unless it was
            // written again meanwhile (then the next export merges once more).
            if (!stamp) {
                SqliteStore::Statement counter(store_->prepare(QStringLiteral(
                    "UPDATE \"_meta\" SET \"value\" = \"value\" + 1 WHERE \"name\" = 'change' RETURNING \"value\"")));
                ok = counter && sqlite3_step(counter.get()) == SQLITE_ROW;
                stamp = ok ? sqlite3_column_int64(counter.get(), 0) : 0;
            }
            SqliteStore::Statement current(store_->prepare(
                QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? AND %3 = ?")
                    .arg(quoted(entity.name), quoted(SqliteStore::keyColumn), quoted(SqliteStore::changeColumn))));
            ok = ok && current && sqlite3_bind_int64(current.get(), 1, p.key) == SQLITE_OK
                && sqlite3_bind_int64(current.get(), 2, p.change) == SQLITE_OK;
            if (!ok || sqlite3_step(current.get()) != SQLITE_ROW)
                continue;
            ok = externals(entityIndex, p.key, replaced);
            SqliteStore::Statement update(store_->prepare(
                QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ?, %5 = NULL, %8 = ?, %6 = ? WHERE %7 = ?")
                    .arg(quoted(entity.name), quoted(SqliteStore::changeColumn), quoted(pushedColumn),
                         quoted(serverSequenceColumn), quoted(SqliteStore::fieldChangesColumn),
                         attributes.join(QStringLiteral(" = ?, ")), quoted(SqliteStore::keyColumn),
                         quoted(agreedFieldsColumn))));
            ok = ok && update && sqlite3_bind_int64(update.get(), 1, stamp) == SQLITE_OK
                && sqlite3_bind_int64(update.get(), 2, stamp) == SQLITE_OK
                && sqlite3_bind_int64(update.get(), 3, p.sequence) == SQLITE_OK
                && bindTimes(update.get(), 4, p.fieldTimes);
            ok = ok && bindWith(update.get(), 5, entity, p.key, p.merged, files, written);
            ok = ok && sqlite3_bind_int64(update.get(), 5 + int(entity.attributes.size()), p.key) == SQLITE_OK
                && sqlite3_step(update.get()) == SQLITE_DONE;
            continue;
        }
        SqliteStore::Statement stmt(store_->prepare(
            QStringLiteral("UPDATE %1 SET %2 = ?1, %3 = ?2, %6 = NULL, %7 = ?4 WHERE %4 = ?3 AND %5 = ?1")
                .arg(quoted(entity.name), quoted(pushedColumn), quoted(serverSequenceColumn),
                     quoted(SqliteStore::keyColumn), quoted(SqliteStore::changeColumn),
                     quoted(SqliteStore::fieldChangesColumn), quoted(agreedFieldsColumn))));
        ok = stmt && sqlite3_bind_int64(stmt.get(), 1, p.change) == SQLITE_OK
            && sqlite3_bind_int64(stmt.get(), 2, p.sequence) == SQLITE_OK
            && sqlite3_bind_int64(stmt.get(), 3, p.key) == SQLITE_OK && bindTimes(stmt.get(), 4, p.fieldTimes)
            && sqlite3_step(stmt.get()) == SQLITE_DONE;
    }
    // Sequences are taken in the order the records went.
    if (!records.isEmpty() && !records.last().recordName.isEmpty())
        ok = ok && noteLandmark({entityIndex, records.last().recordName, records.last().sequence});
    if (!ok || !tx.commit()) {
        removeExternals(written);
        settleFiles(files, false);
        return false;
    }
    removeExternals(replaced);
    settleFiles(files, true);
    return true;
}

std::optional<QList<MirrorLedger::Deletion>> MirrorLedger::pendingDeletions(int limit)
{
    const std::optional<QVariant> sent = meta(QString::fromLatin1(deletionsSentKey));
    if (!sent)
        return std::nullopt;
    // Whole saves at a time, so the mark never falls between two removals of one save.
    SqliteStore::Statement stmt(store_->prepare(QStringLiteral(
        "SELECT \"entity\", \"recordName\", \"_change\" FROM \"_deleted\" WHERE \"recordName\" IS NOT NULL AND "
        "\"_change\" > ?1 "
        "AND \"_change\" <= (SELECT max(\"_change\") FROM (SELECT DISTINCT \"_change\" FROM \"_deleted\" "
        "WHERE \"recordName\" IS NOT NULL AND \"_change\" > ?1 ORDER BY \"_change\" LIMIT ?2)) ORDER BY \"_change\"")));
    if (!stmt || sqlite3_bind_int64(stmt.get(), 1, sent->toLongLong()) != SQLITE_OK
        || sqlite3_bind_int(stmt.get(), 2, limit) != SQLITE_OK)
        return std::nullopt;
    QList<Deletion> deletions;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const QString name = columnText(stmt.get(), 0);
        int index = -1;
        for (int i = 0; i < schema().entities.size(); ++i)
            if (schema().entities[i].name == name)
                index = i;
        deletions.append({index, columnText(stmt.get(), 1), sqlite3_column_int64(stmt.get(), 2)});
    }
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return deletions;
}

bool MirrorLedger::deletionsPushed(const QList<Deletion>& deletions)
{
    qint64 upTo = 0;
    for (const Deletion& d : deletions)
        upTo = std::max(upTo, d.change);
    const std::optional<QVariant> sent = meta(QString::fromLatin1(deletionsSentKey));
    if (!sent)
        return false;
    return upTo <= sent->toLongLong()
        || setMeta(QString::fromLatin1(deletionsSentKey), QVariant::fromValue<qint64>(upTo));
}

bool MirrorLedger::externals(int entityIndex, qint64 key, QStringList& into)
{
    const Entity& entity = schema().entities.at(entityIndex);
    for (const Attribute& a : entity.attributes) {
        if (!a.external)
            continue;
        SqliteStore::Statement stmt(
            store_->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                .arg(quoted(a.name), quoted(entity.name), quoted(SqliteStore::keyColumn))));
        if (!stmt || sqlite3_bind_int64(stmt.get(), 1, key) != SQLITE_OK)
            return false;
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_ROW && sqlite3_column_type(stmt.get(), 0) == SQLITE_TEXT)
            into << columnText(stmt.get(), 0);
        else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return false;
    }
    return true;
}

bool MirrorLedger::holds(int entityIndex, const mirror::ServerRow& row)
{
    SqliteStore::Statement stmt(
        store_->prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? AND %3 >= ?")
                            .arg(quoted(schema().entities.at(entityIndex).name), quoted(SqliteStore::recordNameColumn),
                                 quoted(serverSequenceColumn))));
    return stmt && bindText(stmt.get(), 1, row.recordName)
        && sqlite3_bind_int64(stmt.get(), 2, row.sequence) == SQLITE_OK && sqlite3_step(stmt.get()) == SQLITE_ROW;
}

void MirrorLedger::removeExternals(const QStringList& references)
{
    for (const QString& reference : references)
        if (isReference(reference))
            QFile::remove(store_->externalFolder() + QLatin1Char('/') + reference);
}

std::optional<int> MirrorLedger::apply(int entityIndex, const QList<mirror::ServerRow>& rows,
                                       const QList<mirror::Refusal>& refused, std::optional<qint64> lastSequence,
                                       const QList<qint64>& settled)
{
    const Entity& entity = schema().entities.at(entityIndex);
    const QString name = quoted(entity.name);
    const QString key = quoted(SqliteStore::keyColumn);
    const QString change = quoted(SqliteStore::changeColumn);
    const QString recordName = quoted(SqliteStore::recordNameColumn);
    const QString pushedAt = quoted(pushedColumn);
    const QString sequence = quoted(serverSequenceColumn);
    const QString agreed = quoted(agreedFieldsColumn);
    QStringList attributes;
    for (const Attribute& a : entity.attributes)
        attributes << quoted(a.name);

    QStringList written;  // external files this transaction wrote: removed again if it fails
    QStringList replaced; // external files it leaves unnamed: removed once it commits
    // Recordings go to their files before the write lock is taken, so a large one holds up no
    // save of the jar meanwhile; a file the transaction turns out not to name is removed after.
    Prewritten files; // by row sequence
    for (const mirror::ServerRow& row : rows) {
        if (row.tombstone || row.values.size() != entity.attributes.size() || !hasExternal(entity, row.values)
            || holds(entityIndex, row))
            continue;
        if (!prewrite(entity, row.sequence, row.values, files)) {
            settleFiles(files, false);
            return std::nullopt;
        }
    }
    Transaction tx(store_->db_);
    bool ok = tx.isOpen();
    const std::optional<QVariant> sent = ok ? meta(QString::fromLatin1(deletionsSentKey)) : std::nullopt;
    ok = ok && sent.has_value();
    const qint64 deletionsSent = sent ? sent->toLongLong() : 0;
    qint64 stamp = 0; // the change number of everything written here, taken at the first write
    int changed = 0;
    auto nextChange = [&] {
        if (stamp)
            return true;
        SqliteStore::Statement counter(store_->prepare(QStringLiteral(
            "UPDATE \"_meta\" SET \"value\" = \"value\" + 1 WHERE \"name\" = 'change' RETURNING \"value\"")));
        if (!counter || sqlite3_step(counter.get()) != SQLITE_ROW)
            return false;
        stamp = sqlite3_column_int64(counter.get(), 0);
        return true;
    };
    auto bindValues = [&](sqlite3_stmt* stmt, int first, const mirror::ServerRow& row) {
        return bindWith(stmt, first, entity, row.sequence, row.values, files, written);
    };
    // A refusal ends once its row is read, or once the server no longer holds that version of it.
    bool anyRefused = !refused.isEmpty();
    if (ok && !anyRefused) {
        SqliteStore::Statement listed(
            store_->prepare(QStringLiteral("SELECT 1 FROM \"_refused\" WHERE \"entity\" = ? LIMIT 1")));
        ok = listed && bindText(listed.get(), 1, entity.name);
        const int rc = ok ? sqlite3_step(listed.get()) : SQLITE_ERROR;
        ok = ok && (rc == SQLITE_ROW || rc == SQLITE_DONE);
        anyRefused = rc == SQLITE_ROW;
    }
    auto settle = [&](qint64 sequence, const QString& recordName) {
        if (!anyRefused)
            return true;
        SqliteStore::Statement stmt(
            store_->prepare(QStringLiteral("DELETE FROM \"_refused\" WHERE \"entity\" = ?1 AND (\"sequence\" = ?2 OR "
                                           "(\"recordName\" = ?3 AND \"sequence\" < ?2))")));
        return stmt && bindText(stmt.get(), 1, entity.name) && sqlite3_bind_int64(stmt.get(), 2, sequence) == SQLITE_OK
            && bindText(stmt.get(), 3, recordName) && sqlite3_step(stmt.get()) == SQLITE_DONE;
    };
    for (const mirror::Refusal& r : refused) {
        SqliteStore::Statement stmt(
            store_->prepare(QStringLiteral("INSERT OR REPLACE INTO \"_refused\" VALUES (?, ?, ?, ?)")));
        ok = ok && settle(r.sequence, r.recordName) && stmt && bindText(stmt.get(), 1, entity.name)
            && sqlite3_bind_int64(stmt.get(), 2, r.sequence) == SQLITE_OK
            && (r.recordName.isEmpty() ? sqlite3_bind_null(stmt.get(), 3) == SQLITE_OK
                                       : bindText(stmt.get(), 3, r.recordName))
            && bindText(stmt.get(), 4, r.reason) && sqlite3_step(stmt.get()) == SQLITE_DONE;
    }
    for (qint64 sequence : settled)
        ok = ok && settle(sequence, QString());

    for (const mirror::ServerRow& row : rows) {
        if (!ok)
            break;
        ok = settle(row.sequence, row.recordName);
        if (!row.tombstone && row.values.size() != entity.attributes.size())
            continue;
        // A deletion of ours still on its way wins over whatever the server holds.
        {
            SqliteStore::Statement gone(store_->prepare(QStringLiteral(
                "SELECT 1 FROM \"_deleted\" WHERE \"entity\" = ? AND \"recordName\" = ? AND \"_change\" > ?")));
            ok = gone && bindText(gone.get(), 1, entity.name) && bindText(gone.get(), 2, row.recordName)
                && sqlite3_bind_int64(gone.get(), 3, deletionsSent) == SQLITE_OK;
            const int rc = ok ? sqlite3_step(gone.get()) : SQLITE_ERROR;
            ok = ok && (rc == SQLITE_ROW || rc == SQLITE_DONE);
            if (!ok || rc == SQLITE_ROW)
                continue;
        }
        std::optional<qint64> local;
        {
            SqliteStore::Statement find(
                store_->prepare(QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %6 = ? LIMIT 1")
                                    .arg(key, change, pushedAt, sequence, name, recordName)));
            ok = find && bindText(find.get(), 1, row.recordName);
            const int rc = ok ? sqlite3_step(find.get()) : SQLITE_ERROR;
            ok = ok && (rc == SQLITE_ROW || rc == SQLITE_DONE);
            if (!ok)
                break;
            if (rc == SQLITE_ROW) {
                const bool held = sqlite3_column_type(find.get(), 3) == SQLITE_INTEGER
                    && sqlite3_column_int64(find.get(), 3) >= row.sequence;
                const bool pendingHere = sqlite3_column_type(find.get(), 2) != SQLITE_INTEGER
                    || sqlite3_column_int64(find.get(), 1) > sqlite3_column_int64(find.get(), 2);
                if (held || pendingHere)
                    continue;
                local = sqlite3_column_int64(find.get(), 0);
            }
        }
        if (!local && row.tombstone)
            continue;
        ok = nextChange() && (!local || externals(entityIndex, *local, replaced));
        if (!ok)
            break;
        if (local && row.tombstone) {
            ok = handOver(entityIndex, *local, stamp);
            // Noted like any removal, so readers of the file learn of it; without a record name,
            // since it came from the server and has nowhere to go back to.
            SqliteStore::Statement noted(
                store_->prepare(QStringLiteral("INSERT INTO \"_deleted\" (\"entity\", \"_key\", \"recordName\", "
                                               "\"_change\") VALUES (?, ?, NULL, ?)")));
            ok = ok && noted && bindText(noted.get(), 1, entity.name)
                && sqlite3_bind_int64(noted.get(), 2, *local) == SQLITE_OK
                && sqlite3_bind_int64(noted.get(), 3, stamp) == SQLITE_OK && sqlite3_step(noted.get()) == SQLITE_DONE;
            SqliteStore::Statement remove(
                store_->prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(name, key)));
            ok = ok && remove && sqlite3_bind_int64(remove.get(), 1, *local) == SQLITE_OK
                && sqlite3_step(remove.get()) == SQLITE_DONE;
        } else if (local) {
            SqliteStore::Statement update(store_->prepare(
                QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ?, %7 = ?, %5 = ? WHERE %6 = ?")
                    .arg(name, change, pushedAt, sequence, attributes.join(QStringLiteral(" = ?, ")), key, agreed)));
            ok = update && sqlite3_bind_int64(update.get(), 1, stamp) == SQLITE_OK
                && sqlite3_bind_int64(update.get(), 2, stamp) == SQLITE_OK
                && sqlite3_bind_int64(update.get(), 3, row.sequence) == SQLITE_OK
                && bindTimes(update.get(), 4, row.fieldTimes) && bindValues(update.get(), 5, row)
                && sqlite3_bind_int64(update.get(), 5 + int(entity.attributes.size()), *local) == SQLITE_OK
                && sqlite3_step(update.get()) == SQLITE_DONE;
        } else {
            QStringList marks(attributes.size() + 5, QStringLiteral("?"));
            SqliteStore::Statement insert(store_->prepare(
                QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %8, %6) VALUES (%7)")
                    .arg(name, recordName, change, pushedAt, sequence, attributes.join(QStringLiteral(", ")),
                         marks.join(QStringLiteral(", ")), agreed)));
            ok = insert && bindText(insert.get(), 1, row.recordName)
                && sqlite3_bind_int64(insert.get(), 2, stamp) == SQLITE_OK
                && sqlite3_bind_int64(insert.get(), 3, stamp) == SQLITE_OK
                && sqlite3_bind_int64(insert.get(), 4, row.sequence) == SQLITE_OK
                && bindTimes(insert.get(), 5, row.fieldTimes) && bindValues(insert.get(), 6, row)
                && sqlite3_step(insert.get()) == SQLITE_DONE;
        }
        if (ok)
            ++changed;
    }
    if (lastSequence)
        ok = ok && setMeta(sequenceKey(entity), QVariant::fromValue<qint64>(*lastSequence));
    if (!rows.isEmpty()) {
        const auto top = std::max_element(rows.begin(), rows.end(),
                                          [](const auto& x, const auto& y) { return x.sequence < y.sequence; });
        ok = ok && noteLandmark({entityIndex, top->recordName, top->sequence});
    }
    if (!ok || !tx.commit()) {
        removeExternals(written);
        settleFiles(files, false);
        return std::nullopt;
    }
    removeExternals(replaced);
    settleFiles(files, true);
    return changed;
}

std::optional<int> MirrorLedger::confirmAfterWholeImport()
{
    const std::optional<QVariant> confirm = meta(QString::fromLatin1(confirmKey));
    if (!confirm)
        return std::nullopt;
    if (!confirm->isValid())
        return 0;
    Transaction tx(store_->db_);
    bool ok = tx.isOpen();
    int resend = 0;
    for (const Entity& entity : schema().entities) {
        if (!ok)
            break;
        // Sent before, to the other server, not seen on this one, and not pending already.
        SqliteStore::Statement stmt(
            store_->prepare(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %3 IS NULL AND %4 <= %2")
                                .arg(quoted(entity.name), quoted(pushedColumn), quoted(serverSequenceColumn),
                                     quoted(SqliteStore::changeColumn))));
        ok = stmt && sqlite3_step(stmt.get()) == SQLITE_DONE;
        resend += ok ? sqlite3_changes(store_->db_) : 0;
    }
    ok = ok && setMeta(QString::fromLatin1(confirmKey), QVariant());
    if (!ok || !tx.commit())
        return std::nullopt;
    return resend;
}

bool MirrorLedger::addHistory(const QList<HistoryEntry>& entries, qint64 lastSequence)
{
    Transaction tx(store_->db_);
    bool ok = tx.isOpen();
    for (const HistoryEntry& h : entries) {
        // Read again from the start after the server was filled anew: a value the history
        // already holds is not added twice.
        SqliteStore::Statement stmt(
            store_->prepare(QStringLiteral("INSERT INTO \"_history\" SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7 WHERE NOT "
                                           "EXISTS (SELECT 1 FROM \"_history\" WHERE "
                                           "\"entity\" = ?1 AND \"recordName\" = ?2 AND \"attribute\" = ?3 AND "
                                           "\"value\" IS ?4 AND \"writtenAt\" IS ?5 "
                                           "AND \"replacedAt\" IS ?6)")));
        ok = ok && stmt && bindText(stmt.get(), 1, h.entity) && bindText(stmt.get(), 2, h.recordName)
            && bindText(stmt.get(), 3, h.attribute) && bindText(stmt.get(), 4, h.value)
            && sqlite3_bind_int64(stmt.get(), 5, h.writtenAt) == SQLITE_OK
            && sqlite3_bind_int64(stmt.get(), 6, h.replacedAt) == SQLITE_OK
            && sqlite3_bind_int64(stmt.get(), 7, h.sequence) == SQLITE_OK && sqlite3_step(stmt.get()) == SQLITE_DONE;
    }
    ok = ok && setMeta(QString::fromLatin1(historySequenceKey), QVariant::fromValue<qint64>(lastSequence));
    return ok && tx.commit();
}

qint64 MirrorLedger::lastHistorySequence()
{
    return meta(QString::fromLatin1(historySequenceKey)).value_or(QVariant()).toLongLong();
}

QList<mirror::Refusal> MirrorLedger::refused(int entity)
{
    QList<mirror::Refusal> all;
    SqliteStore::Statement stmt(
        store_->prepare(QStringLiteral("SELECT \"recordName\", \"sequence\", \"reason\" FROM \"_refused\" WHERE "
                                       "\"entity\" = ? ORDER BY \"sequence\"")));
    if (!stmt || !bindText(stmt.get(), 1, schema().entities.at(entity).name))
        return all;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW)
        all.append({columnText(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1), columnText(stmt.get(), 2)});
    return all;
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

qint64 MirrorLedger::highestSequence()
{
    qint64 highest = lastHistorySequence();
    for (int e = 0; e < schema().entities.size(); ++e) {
        highest = std::max(highest, lastSequence(e));
        SqliteStore::Statement stmt(
            store_->prepare(QStringLiteral("SELECT max(%1) FROM %2")
                                .arg(quoted(serverSequenceColumn), quoted(schema().entities[e].name))));
        if (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW)
            highest = std::max<qint64>(highest, sqlite3_column_int64(stmt.get(), 0));
    }
    return highest;
}

std::optional<int> MirrorLedger::startOver(const QString& identity, const QString& why)
{
    Transaction tx(store_->db_);
    bool ok = tx.isOpen();
    int resend = 0;
    for (const Entity& entity : schema().entities) {
        // Every record goes up again, each field with the time it last changed where that is
        // known, so the server merges them field by field with what it holds now.
        SqliteStore::Statement stmt(
            store_->prepare(QStringLiteral("UPDATE %1 SET %2 = CASE WHEN %3 IS NULL THEN %2 ELSE json_patch(%3, "
                                           "coalesce(%2, '{}')) END, %4 = NULL, %5 = NULL")
                                .arg(quoted(entity.name), quoted(SqliteStore::fieldChangesColumn),
                                     quoted(agreedFieldsColumn), quoted(pushedColumn), quoted(serverSequenceColumn))));
        ok = ok && stmt && sqlite3_step(stmt.get()) == SQLITE_DONE;
        resend += ok ? sqlite3_changes(store_->db_) : 0;
        ok = ok && setMeta(sequenceKey(entity), QVariant());
    }
    // Deletions sent before may be undone on the server: they go again. Everything it holds is
    // read again from the start.
    ok = ok && setMeta(QString::fromLatin1(deletionsSentKey), QVariant::fromValue<qint64>(0))
        && setMeta(QString::fromLatin1(historySequenceKey), QVariant()) && forgetLandmark()
        && store_->exec("DELETE FROM \"_refused\"") && setMeta(QString::fromLatin1(identityKey), identity)
        && setMeta(QString::fromLatin1(startedOverAtKey),
                   QVariant::fromValue<qint64>(QDateTime::currentMSecsSinceEpoch()))
        && setMeta(QString::fromLatin1(startedOverWhyKey), why);
    if (!ok || !tx.commit())
        return std::nullopt;
    return resend;
}

std::optional<MirrorLedger::StartOver> MirrorLedger::startedOver()
{
    const std::optional<QVariant> at = meta(QString::fromLatin1(startedOverAtKey));
    const std::optional<QVariant> why = meta(QString::fromLatin1(startedOverWhyKey));
    if (!at || !why || at->typeId() != QMetaType::LongLong)
        return std::nullopt;
    return StartOver{QDateTime::fromMSecsSinceEpoch(at->toLongLong(), Qt::UTC), why->toString()};
}

QList<MirrorLedger::HistoryEntry> MirrorLedger::historyOf(const QString& file, const QUuid& id)
{
    QList<HistoryEntry> entries;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return entries;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "SELECT h.\"entity\", h.\"recordName\", h.\"attribute\", h.\"value\", h.\"writtenAt\", h.\"replacedAt\", "
        "h.\"sequence\" FROM \"_history\" h JOIN \"Idea\" i ON i.\"_recordName\" = h.\"recordName\" "
        "WHERE h.\"entity\" = 'Idea' AND i.\"id\" = ? ORDER BY h.\"sequence\"";
    const QByteArray key = id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_bind_text(stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW)
            entries.append({columnText(stmt, 0), columnText(stmt, 1), columnText(stmt, 2), columnText(stmt, 3),
                            sqlite3_column_int64(stmt, 4), sqlite3_column_int64(stmt, 5),
                            sqlite3_column_int64(stmt, 6)});
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return entries;
}

qint64 MirrorLedger::lastSequence(int entity)
{
    return meta(sequenceKey(schema().entities.at(entity))).value_or(QVariant()).toLongLong();
}

std::optional<MirrorLedger::Counts> MirrorLedger::pendingCounts()
{
    Counts counts;
    for (const Entity& entity : schema().entities) {
        SqliteStore::Statement stmt(
            store_->prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NULL OR %3 > %2")
                                .arg(quoted(entity.name), quoted(pushedColumn), quoted(SqliteStore::changeColumn))));
        if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW)
            return std::nullopt;
        counts.records.append(sqlite3_column_int64(stmt.get(), 0));
    }
    const std::optional<QVariant> sent = meta(QString::fromLatin1(deletionsSentKey));
    SqliteStore::Statement stmt(store_->prepare(
        QStringLiteral("SELECT count(*) FROM \"_deleted\" WHERE \"recordName\" IS NOT NULL AND \"_change\" > ?")));
    if (!sent || !stmt || sqlite3_bind_int64(stmt.get(), 1, sent->toLongLong()) != SQLITE_OK
        || sqlite3_step(stmt.get()) != SQLITE_ROW)
        return std::nullopt;
    counts.deletions = sqlite3_column_int64(stmt.get(), 0);
    return counts;
}

void MirrorLedger::stamp(Stamp which, const QDateTime& when)
{
    setMeta(QString::fromLatin1(which == Stamp::lastImport ? lastImportKey : lastExportKey),
            QVariant::fromValue<qint64>(when.toMSecsSinceEpoch()));
}

std::optional<QDateTime> MirrorLedger::stamped(Stamp which)
{
    const std::optional<QVariant> v =
        meta(QString::fromLatin1(which == Stamp::lastImport ? lastImportKey : lastExportKey));
    if (!v || v->typeId() != QMetaType::LongLong)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(v->toLongLong(), Qt::UTC);
}

} // namespace blumo
