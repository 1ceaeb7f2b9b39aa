// The mirror's setup on the server: the connection, the session's settings, and whatever part of
// the schema is missing.
#include "platform/postgres/CloudUrl.h"
#include "platform/postgres/MirrorSession.h"

#include <QSet>
#include <QUuid>

namespace blumo {

using persist::Entity;

// Each step leans on the one before it: the name is checked before the network is touched, the
// session's settings come before the schema work, and the tables are in place before the session
// listens. The first failure ends the setup with its message in the outcome.
MirrorSession::Outcome MirrorSession::setUp()
{
    if (!isValidSchemaName(schema_))
        return fail(QStringLiteral("\"%1\" cannot name a schema").arg(schema_));
    QString error;
    if (!connectAndSet(error))
        return fail(error);
    // Two devices setting up at once would trip over each other's CREATE: one at a time. Only
    // what is missing is made, so a user with rights on existing tables alone can still sync.
    if (!inTransaction([&] { return makeSchema(error); }, &error))
        return fail(error);
    // LISTEN takes no parameters, so the channel name has to be quoted into the statement. The
    // channel is the schema's own name, which keeps mirrors in different schemas of one database
    // from waking each other.
    if (!execute(QStringLiteral("LISTEN %1").arg(quotedIdentifier(schema_)).toUtf8(), error))
        return fail(error);
    Outcome outcome;
    checkServer(outcome);
    return outcome;
}

bool MirrorSession::connectAndSet(QString& error)
{
    // An open connection is kept, but the settings below are sent again and the encoding is asked
    // again.
    if (!conn_) {
        PgConnection::Failure failure;
        conn_ = PgConnection::open(url_, &failure, 10, abandon_);
        if (!conn_) {
            error = failure.message;
            return false;
        }
        retried_ = false;
    }
    // Floats in full precision and bytes in hex, whatever the server's defaults.
    for (const char* setting : {"SET extra_float_digits = 3", "SET bytea_output = 'hex'"})
        if (!execute(setting, error))
            return false;
    PgResult encoding = conn_->exec("SELECT current_setting('server_encoding')");
    if (!encoding.ok()) {
        error = encoding.error();
        return false;
    }
    // SQL_ASCII passes because such a database stores bytes without converting them, so UTF-8 text
    // comes back as it went in. Another encoding, LATIN1 for one, has no place for many
    // characters.
    if (encoding.value(0, 0) != "UTF8" && encoding.value(0, 0) != "SQL_ASCII") {
        error = QStringLiteral("the database must use the UTF8 encoding");
        return false;
    }
    return true;
}

bool MirrorSession::execute(const QByteArray& sql, QString& error)
{
    PgResult r = conn_->exec(sql);
    if (!r.ok())
        error = r.error();
    return r.ok();
}

// The return value says whether the question could be asked, `found` what the answer was; on
// failure `found` is left as it was. to_regclass gives NULL for a missing name where a cast to
// regclass would raise an error, and an error would spoil the transaction around it. It knows
// tables, sequences and indexes alike.
bool MirrorSession::exists(const QString& name, bool* found, QString& error)
{
    PgResult r = conn_->exec("SELECT to_regclass($1::text) IS NOT NULL", {PgParam::text(name)});
    if (!r.ok()) {
        error = r.error();
        return false;
    }
    *found = r.value(0, 0) == "t";
    return true;
}

QString MirrorSession::qualified(const QString& name) const
{
    // The parts are quoted separately, so the dot between them stays a separator and PostgreSQL
    // does not fold capitals to lower case.
    return quotedIdentifier(schema_) + QLatin1Char('.') + quotedIdentifier(name);
}

bool MirrorSession::makeSchema(QString& error)
{
    // The lock belongs to the transaction and is released when that ends, so this must run inside
    // one. It comes before the first look at what exists: a second device waits here, then sees
    // what the first one made. The schema's name is part of the key.
    PgResult lock = conn_->exec("SELECT pg_advisory_xact_lock(hashtext($1::text))",
                                {PgParam::text(QStringLiteral("blumo mirror ") + schema_)});
    if (!lock.ok()) {
        error = lock.error();
        return false;
    }
    PgResult space =
        conn_->exec("SELECT count(*) FROM pg_namespace WHERE nspname = $1::text", {PgParam::text(schema_)});
    if (!space.ok()) {
        error = space.error();
        return false;
    }
    if (space.value(0, 0) == "0"
        && !execute(QStringLiteral("CREATE SCHEMA %1").arg(quotedIdentifier(schema_)).toUtf8(), error))
        return false;
    const QString sequence = qualified(QString::fromLatin1(mirror::sequenceName));
    bool found = false;
    if (!exists(sequence, &found, error)
        || (!found && !execute(QStringLiteral("CREATE SEQUENCE %1").arg(sequence).toUtf8(), error)))
        return false;
    for (const Entity& entity : ledger_.schema().entities)
        if (!makeTable(entity, error))
            return false;
    if (!exists(qualified(QString::fromLatin1(mirror::historyTable)), &found, error)
        || (!found && !execute(mirror::createHistory(schema_), error)))
        return false;
    if (!exists(qualified(QString::fromLatin1(mirror::identityTable)), &found, error))
        return false;
    // The identity table comes last, and its presence ends the work: an existing mirror keeps the
    // identity it has, and a new UUID is drawn only together with the table.
    if (found)
        return true;
    PgResult named = conn_->exec(mirror::createIdentity(schema_));
    if (named.ok())
        named = conn_->exec(mirror::insertIdentity(schema_),
                            {PgParam::text(QUuid::createUuid().toString(QUuid::WithoutBraces))});
    if (!named.ok())
        error = named.error();
    return named.ok();
}

bool MirrorSession::makeTable(const Entity& entity, QString& error)
{
    const QString table = qualified(entity.name);
    bool found = false;
    if (!exists(table, &found, error))
        return false;
    if (!found) {
        if (!execute(mirror::createTable(schema_, entity), error))
            return false;
    } else {
        // A table made before, perhaps by an older blumo: the columns it lacks are added.
        PgResult columns = conn_->exec("SELECT attname FROM pg_attribute WHERE attrelid = "
                                       "$1::text::regclass AND attnum > 0 AND NOT attisdropped",
                                       {PgParam::text(table)});
        if (!columns.ok()) {
            error = columns.error();
            return false;
        }
        QSet<QString> present;
        // Columns the server has beyond the entity's attributes are left alone; only the lacking
        // ones matter here.
        for (int r = 0; r < columns.rows(); ++r)
            present.insert(QString::fromUtf8(columns.value(r, 0)));
        for (const persist::Attribute& a : entity.attributes)
            if (!present.contains(a.name) && !execute(mirror::addColumn(schema_, entity, a), error))
                return false;
        if (!present.contains(QLatin1String(mirror::fieldsColumn))
            && !execute(mirror::addFieldsColumn(schema_, entity), error))
            return false;
    }
    // An index shares its table's namespace, so `exists` can look for it by name: the entity's
    // name, an underscore and the sequence column. This has to agree with the name
    // createSequenceIndex gives.
    const QString index = qualified(entity.name + QLatin1Char('_') + QLatin1String(mirror::sequenceColumn));
    return exists(index, &found, error) && (found || execute(mirror::createSequenceIndex(schema_, entity), error));
}

} // namespace blumo
