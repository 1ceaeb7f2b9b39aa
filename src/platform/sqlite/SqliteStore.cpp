/*
 * Opens the store's SQLite file, for writing or for reading only, and answers the reads made on
 * it. A fetch starts in fetchEach, which checks the entity and settles the attributes, passes
 * through fetchStatement, which builds and binds the SQL, and comes back as rows read by column
 * position, so the two must agree on the column order. Entities and attributes arrive as indexes
 * into the schema and are checked before the SQL runs. fetch, fetchValue and removedAfter keep a
 * failed statement apart from an empty result.
 */
#include "platform/sqlite/SqliteStore.h"

#include "platform/sqlite/SqliteValues.h"

#include <QDir>
#include <QFileInfo>

namespace blumo {

using persist::Attribute;
using persist::Condition;
using persist::Entity;
using persist::FetchRequest;
using persist::Row;
using sqlite::quoted;
using sqlite::Step;

// Works in a fixed order: folder, connection, page check, tables. The check precedes setUp because
// setUp may write to the file.
std::unique_ptr<SqliteStore> SqliteStore::open(const persist::Schema& schema, const QString& file, QString* error,
                                               int busyMilliseconds, bool* damaged)
{
    if (damaged)
        *damaged = false;
    // The result is not looked at: if the folder is still missing, opening the file fails and
    // supplies the message.
    QDir().mkpath(QFileInfo(file).absolutePath());
    sqlite::Error failure;
    std::unique_ptr<sqlite::Connection> db =
        sqlite::Connection::open(file, sqlite::Connection::Access::create, &failure);
    if (!db) {
        if (error)
            *error = failure.message;
        return nullptr;
    }
    db->setBusyTimeout(busyMilliseconds);
    std::unique_ptr<SqliteStore> store(new SqliteStore(schema, file, std::move(db)));
    // A file that is not a database, or whose pages do not hold together, is not written to:
    // whatever can still be read from it is worth more than a jar that goes on from there.
    {
        // The argument 1 stops the check at the first problem. A sound file yields a single row
        // reading "ok".
        sqlite::Statement check = store->db_->cached(QStringLiteral("PRAGMA quick_check(1)"));
        const Step step = check.step();
        const bool sound = step == Step::row && qstricmp(check.utf8(0).toByteArray().constData(), "ok") == 0;
        if (!sound) {
            const sqlite::Error why = store->db_->error();
            // A row with other text means damage, and so does a failed step with a damage code.
            // Any other failure, such as a busy file, leaves `damaged` false, so that a healthy
            // file is not taken for one to mend.
            const bool broken = step == Step::row || why.isDamage();
            if (damaged)
                *damaged = broken;
            if (error)
                *error = step == Step::row ? QStringLiteral("the file is damaged: ") + check.text(0) : why.message;
            return nullptr;
        }
    }
    if (!store->setUp(error))
        return nullptr;
    return store;
}

// Neither checks the pages nor sets up tables. Success is told by the pointer alone: if the first
// way fails and the second works, `error` still holds the first message.
std::unique_ptr<SqliteStore> SqliteStore::openReadOnly(const persist::Schema& schema, const QString& file,
                                                       QString* error)
{
    if (!QFileInfo(file).isFile()) {
        if (error)
            *error = QStringLiteral("there is no jar to read");
        return nullptr;
    }
    // First as one more reader, the write-ahead log included; where even that needs a write the
    // disk cannot take, the main file alone, as the last writer left it when it closed.
    for (const char* options : {"mode=ro", "immutable=1"}) {
        sqlite::Error failure;
        std::unique_ptr<sqlite::Connection> db = sqlite::Connection::openForReading(file, options, &failure);
        if (!db) {
            if (error)
                *error = failure.message;
            continue;
        }
        db->setBusyTimeout(workerBusyMilliseconds);
        std::unique_ptr<SqliteStore> store(new SqliteStore(schema, file, std::move(db)));
        store->readOnly_ = true;
        // SQLite reads little of a file on opening, so reading the change counter is what proves
        // that this way of opening works and that the file holds a store.
        if (store->lastChange())
            return store;
        if (error)
            *error = store->db_->error().message;
    }
    return nullptr;
}

// external_ is built from the member file_, as the parameter has been moved from by then; file_
// must therefore stay declared before external_. A file "/a/jar" gets the folder
// "/a/jar_SUPPORT/_EXTERNAL_DATA".
SqliteStore::SqliteStore(persist::Schema schema, QString file, std::unique_ptr<sqlite::Connection> db)
    : schema_(std::move(schema)), file_(std::move(file)), db_(std::move(db)),
      external_(file_ + QStringLiteral("_SUPPORT/_EXTERNAL_DATA"))
{
}

SqliteStore::~SqliteStore() = default;

// The entity index must already be checked, as fetchEach does. A bad attribute index or a failed
// binding gives an empty statement.
sqlite::Statement SqliteStore::fetchStatement(const FetchRequest& request, const QList<int>& properties)
{
    const Entity& entity = schema_.entities[request.entity];
    QStringList columns{quoted(keyColumn), quoted(changeColumn), quoted(recordNameColumn)};
    for (int p : properties) {
        if (p < 0 || p >= entity.attributes.size())
            return {};
        columns << quoted(entity.attributes[p].name);
    }
    QStringList where;
    // Conditions that need a value, in the order of their placeholders. The pointers lead into
    // request.where, which outlives this call.
    QList<const Condition*> bound;
    if (request.changedAfter)
        where << quoted(changeColumn) + QStringLiteral(" > ?");
    for (const Condition& c : request.where) {
        // Refuses the whole fetch: leaving the condition out would return more records than were
        // asked for.
        if (c.attribute < 0 || c.attribute >= entity.attributes.size())
            return {};
        const QString column = quoted(entity.attributes[c.attribute].name);
        switch (c.test) {
        case Condition::Test::isSet: where << sqlite::present(entity.attributes[c.attribute], column); break;
        case Condition::Test::isAbsent:
            where << QStringLiteral("NOT ") + sqlite::present(entity.attributes[c.attribute], column);
            break;
        case Condition::Test::equals:
            where << column + QStringLiteral(" = ?");
            bound << &c;
            break;
        // IS NOT also matches records where the column is null, which <> would drop. The = above
        // never matches a null, so absent values are looked for with isAbsent.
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
            return {};
        // Ties go by key in the same direction, so an index on the attribute gives the order as is.
        const QString direction = request.descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
        sql += QStringLiteral(" ORDER BY %1 %2, %3 %2")
                   .arg(quoted(entity.attributes[*request.sortBy].name), direction, quoted(keyColumn));
    } else {
        // Records the cloud mirror has named come first, by name: where the order decides
        // between duplicates, every computer mirrored to the same server decides alike.
        sql += QStringLiteral(" ORDER BY %1 IS NULL, %1, %2").arg(quoted(recordNameColumn), quoted(keyColumn));
    }

    sqlite::Statement stmt = db_->cached(sql);
    QStringList unused;
    // Follows the order in which the WHERE parts were added. With changedAfter 40 and one equals
    // condition, 40 goes to placeholder 1 and the value to 2.
    int parameter = 1;
    if (request.changedAfter && !stmt.bindInteger(parameter++, *request.changedAfter))
        return {};
    for (const Condition* c : std::as_const(bound)) {
        Attribute plain = entity.attributes[c->attribute];
        plain.external = false; // a condition compares values, it never writes a file
        if (!sqlite::bindValue(stmt, parameter++, plain, c->value, external_, unused))
            return {};
    }
    return stmt;
}

// Rows are handed over as they are read, so false can come after `each` has already seen some; the
// caller must then discard them. An empty property list means all attributes.
bool SqliteStore::fetchEach(const FetchRequest& request, const std::function<void(Row&)>& each)
{
    if (request.entity < 0 || request.entity >= schema_.entities.size())
        return false;
    const Entity& entity = schema_.entities[request.entity];
    QList<int> properties = request.properties;
    if (properties.isEmpty())
        for (int i = 0; i < entity.attributes.size(); ++i)
            properties << i;
    sqlite::Statement stmt = fetchStatement(request, properties);
    if (!stmt)
        return false;
    // One row, refilled for each record: one that `each` leaves in place costs no allocation.
    Row row;
    Step step;
    while ((step = stmt.step()) == Step::row) {
        row.key = stmt.integer(0);
        row.change = stmt.integer(1);
        row.name = stmt.kind(2) == sqlite::Kind::text ? stmt.text(2) : QString();
        row.values.clear();
        row.values.reserve(properties.size());
        // The first three columns are key, change and record name. Values follow the request's
        // order, not the schema's: if only attribute 5 is asked for, it is read from column 3 into
        // values[0].
        for (int i = 0; i < properties.size(); ++i)
            row.values.append(sqlite::readValue(stmt, i + 3, entity.attributes[properties[i]], external_));
        each(row);
    }
    return step == Step::done;
}

std::optional<QList<Row>> SqliteStore::fetch(const FetchRequest& request)
{
    QList<Row> rows;
    // Moving the row out is allowed because fetchEach sets every field again before the next call.
    if (!fetchEach(request, [&](Row& row) { rows.append(std::move(row)); }))
        return std::nullopt;
    return rows;
}

// A missing record gives an invalid QVariant inside the optional, while an empty optional means
// the read failed.
std::optional<QVariant> SqliteStore::readOne(const Entity& entity, const Attribute& a, qint64 key)
{
    sqlite::Statement stmt = db_->cached(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(quoted(a.name), quoted(entity.name), quoted(keyColumn)));
    if (!stmt.bindInteger(1, key))
        return std::nullopt;
    const Step step = stmt.step();
    if (step == Step::done)
        return QVariant();
    if (step != Step::row)
        return std::nullopt;
    if (a.external && stmt.kind(0) == sqlite::Kind::text) {
        // A named file that cannot be read is a failed read, not an absent value.
        std::optional<QByteArray> bytes = external_.read(stmt.text(0));
        if (!bytes)
            return std::nullopt;
        return QVariant(*bytes);
    }
    return sqlite::readValue(stmt, 0, a, external_);
}

std::optional<QVariant> SqliteStore::fetchValue(int entityIndex, qint64 key, int attribute)
{
    if (entityIndex < 0 || entityIndex >= schema_.entities.size())
        return std::nullopt;
    const Entity& entity = schema_.entities[entityIndex];
    if (attribute < 0 || attribute >= entity.attributes.size())
        return std::nullopt;
    return readOne(entity, entity.attributes[attribute], key);
}

// Reads the counter that takeChange raises.
std::optional<qint64> SqliteStore::lastChange()
{
    return db_->cached(QStringLiteral("SELECT \"value\" FROM \"_meta\" WHERE \"name\" = 'change'")).oneInteger();
}

// Reads what saveRemoval noted. The comparison is strict: a caller that has seen change 41 gets
// removals from 42 on.
std::optional<QList<qint64>> SqliteStore::removedAfter(int entity, qint64 change)
{
    if (entity < 0 || entity >= schema_.entities.size())
        return std::nullopt;
    sqlite::Statement stmt =
        db_->cached(QStringLiteral("SELECT \"_key\" FROM \"_deleted\" WHERE \"entity\" = ? AND \"_change\" > ?"));
    if (!stmt.bind(schema_.entities[entity].name, change))
        return std::nullopt;
    QList<qint64> keys;
    Step step;
    while ((step = stmt.step()) == Step::row)
        keys.append(stmt.integer(0));
    // A list cut short by an error is dropped, since it would pass for a complete one.
    if (step != Step::done)
        return std::nullopt;
    return keys;
}

// A name without a mark and a failed read both give nothing.
std::optional<QString> SqliteStore::mark(const QString& name)
{
    sqlite::Statement stmt = db_->cached(QStringLiteral("SELECT \"value\" FROM \"_marks\" WHERE \"name\" = ?"));
    if (!stmt.bind(name) || stmt.step() != Step::row)
        return std::nullopt;
    return stmt.text(0);
}

} // namespace blumo
