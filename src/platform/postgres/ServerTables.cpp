/*
 * Writes the SQL for the mirror's tables and translates values between the jar's attributes and
 * the text PostgreSQL sends. Nothing here talks to the server or keeps state: the functions return
 * statements, and the caller binds parameters and runs them. Two agreements hold the parts
 * together. On the way out, upsert() numbers its parameters in a fixed order and casts them to fit
 * what encode() produces. On the way in, selectedColumns() fixes the column order that decodeRow()
 * reads by position. Rows carry a sequence number, which the range queries use to find what came
 * after a given point.
 */
#include "platform/postgres/ServerTables.h"

#include "platform/postgres/CloudUrl.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <cmath>
#include <limits>

namespace blumo::mirror {

using persist::Attribute;
using persist::Entity;
using persist::Type;

namespace {

QString q(const QString& identifier)
{
    return quotedIdentifier(identifier);
}

QString q(const char* identifier)
{
    return quotedIdentifier(QString::fromLatin1(identifier));
}

QString table(const QString& schema, const Entity& entity)
{
    return q(schema) + QLatin1Char('.') + q(entity.name);
}

// Defaults come from the jar's schema, never from outside.
QString defaultClause(const Attribute& a)
{
    const QVariant& v = a.fallback;
    // An optional attribute gets no default, so a column nobody filled stays NULL and reads back
    // as absent.
    if (a.optional || !v.isValid())
        return {};
    switch (a.type) {
    case Type::text:
        // Doubling the quote keeps the literal whole: it's becomes 'it''s'.
        return QStringLiteral(" DEFAULT '") + v.toString().replace(QLatin1Char('\''), QLatin1String("''"))
            + QLatin1Char('\'');
    case Type::real: return QStringLiteral(" DEFAULT ") + QString::number(v.toDouble(), 'g', 17);
    case Type::integer: return QStringLiteral(" DEFAULT ") + QString::number(v.toLongLong());
    case Type::boolean: return v.toBool() ? QStringLiteral(" DEFAULT true") : QStringLiteral(" DEFAULT false");
    // The default is the empty list whatever the fallback holds.
    case Type::realList: return QStringLiteral(" DEFAULT '{}'");
    // These types get no default in the table. If such a column is NULL and the attribute is
    // required, decodeRow() puts in the fallback when it reads the row.
    case Type::uuid:
    case Type::date:
    case Type::bytes: break;
    }
    return {};
}

// Attribute columns carry no NOT NULL, even for required attributes. tombstone() relies on that:
// it inserts rows that name none of them.
QString columnDefinition(const Attribute& a)
{
    return q(a.name) + QLatin1Char(' ') + columnType(a) + defaultClause(a);
}

// Makes the expression for parameter n. A date is sent as milliseconds and turned into a timestamp
// by the server: 1500 becomes one and a half seconds after the epoch. The other types are cast to
// their column's type, so PostgreSQL does not have to infer it. encode() must produce the matching
// form.
QString parameter(const Attribute& a, int n)
{
    const QString p = QStringLiteral("$%1").arg(n);
    if (a.type == Type::date)
        return QStringLiteral("(timestamptz 'epoch' + %1::bigint * interval '1 millisecond')").arg(p);
    return p + QStringLiteral("::") + columnType(a);
}

// The reverse of parameter(): one and a half seconds after the epoch comes back as 1500. The CASE
// has no ELSE, so a NULL date stays NULL.
QString selected(const Attribute& a)
{
    // Dates travel as milliseconds since 1970, the jar's own precision, whatever the session's
    // time zone and date style; a date PostgreSQL calls infinite reads as absent.
    if (a.type == Type::date)
        return QStringLiteral("CASE WHEN isfinite(%1) THEN round(extract(epoch FROM %1) * 1000)::bigint END")
            .arg(q(a.name));
    return q(a.name);
}

// PostgreSQL's own spelling for the special values, which parseReal() reads back. Seventeen
// significant digits are enough for a double to survive the trip through text unchanged.
QString realText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(v, 'g', 17);
}

std::optional<double> parseReal(QByteArrayView text)
{
    if (text == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (text == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double v = QByteArray(text.data(), text.size()).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<qint64> parseInteger(QByteArrayView text)
{
    // Numbers outside 64 bits clear the flag as well, so they are refused rather than wrapped.
    bool ok = false;
    const qint64 v = QByteArray(text.data(), text.size()).toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// bytea in its hex output form: "\x" and two digits a byte.
std::optional<QByteArray> parseBytes(QByteArrayView text, qsizetype limit)
{
    // The size is checked before anything is allocated. "\x4869" has six characters, the prefix
    // and four digits, which makes (6 - 2) / 2 = 2 bytes.
    if (!text.startsWith("\\x") || text.size() % 2 != 0 || (text.size() - 2) / 2 > limit)
        return std::nullopt;
    QByteArray bytes((text.size() - 2) / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Byte i has its digits at 2 + 2i and 3 + 2i. In "\x4869" byte 1 takes characters 4 and 5,
        // the 6 and the 9, giving 6 * 16 + 9 = 105.
        const int high = hexDigit(text[2 + 2 * i]);
        const int low = hexDigit(text[3 + 2 * i]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[i] = char(high * 16 + low);
    }
    return bytes;
}

// A one-dimensional array of double precision without nulls: "{1.5,2,NaN}".
std::optional<QList<double>> parseRealList(QByteArrayView text, qsizetype limit)
{
    if (!text.startsWith('{') || !text.endsWith('}'))
        return std::nullopt;
    const QByteArrayView inner = text.sliced(1, text.size() - 2);
    QList<double> list;
    // "{}" has to be caught here, since the loop would read it as one empty number and refuse it.
    if (inner.isEmpty())
        return list;
    qsizetype from = 0;
    // The bound includes the end so that a trailing comma is noticed: in "{1,}" the last pass
    // starts right at the end, finds an empty item and refuses the list. After a proper last item
    // `from` is one past the end and the loop stops.
    while (from <= inner.size()) {
        qsizetype comma = inner.indexOf(',', from);
        if (comma < 0)
            comma = inner.size();
        const std::optional<double> v = parseReal(inner.sliced(from, comma - from));
        // A NULL element fails to parse, so it refuses the whole list. The length is checked
        // before the append, so the list never grows past the limit.
        if (!v || list.size() >= limit)
            return std::nullopt;
        list.append(*v);
        from = comma + 1;
    }
    return list;
}

QString selectedColumns(const Entity& entity)
{
    // decodeRow() counts on this order: name 0, sequence 1, tombstone 2, attribute i at 3 + i, and
    // the field times last. With two attributes those are at column 5. Change both together.
    QStringList columns{q(recordNameColumn), q(sequenceColumn), q(tombstoneColumn)};
    for (const Attribute& a : entity.attributes)
        columns << selected(a);
    columns << q(fieldsColumn) + QStringLiteral("::text");
    return columns.join(QStringLiteral(", "));
}

QString nextSequence(const QString& schema)
{
    // nextval takes the sequence's name as text; it is passed as a literal of our own making.
    const QString name = q(schema) + QLatin1Char('.') + q(sequenceName);
    return QStringLiteral("nextval('%1')").arg(QString(name).replace(QLatin1Char('\''), QLatin1String("''")));
}

} // namespace

// Used for table definitions, for the casts in parameter() and in refusal messages. A type changed
// here does not alter a column that already exists, because addColumn() leaves those alone.
QString columnType(const Attribute& a)
{
    switch (a.type) {
    case Type::uuid: return QStringLiteral("uuid");
    case Type::date: return QStringLiteral("timestamptz");
    case Type::text: return QStringLiteral("text");
    case Type::real: return QStringLiteral("double precision");
    case Type::integer: return QStringLiteral("bigint");
    case Type::boolean: return QStringLiteral("boolean");
    case Type::bytes: return QStringLiteral("bytea");
    case Type::realList: return QStringLiteral("double precision[]");
    }
    return QStringLiteral("bytea");
}

// There is no IF NOT EXISTS, so the statement fails on a table that is already there; the caller
// has to know it is missing. The fields column may be NULL, which tombstone() needs.
QByteArray createTable(const QString& schema, const Entity& entity)
{
    QStringList columns{q(recordNameColumn) + QStringLiteral(" text PRIMARY KEY"),
                        q(sequenceColumn) + QStringLiteral(" bigint NOT NULL"),
                        q(tombstoneColumn) + QStringLiteral(" boolean NOT NULL DEFAULT false"),
                        q(fieldsColumn) + QStringLiteral(" jsonb")};
    for (const Attribute& a : entity.attributes)
        columns << columnDefinition(a);
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(table(schema, entity), columns.join(QStringLiteral(", ")))
        .toUtf8();
}

// Rows already in the table take the new column's default, or NULL if it has none. A column of
// that name is kept as it is, whatever its type.
QByteArray addColumn(const QString& schema, const Entity& entity, const Attribute& attribute)
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2")
        .arg(table(schema, entity), columnDefinition(attribute))
        .toUtf8();
}

// Index names share one namespace per schema, so the entity's name is put in front. The index
// serves the queries that filter and order by sequence.
QByteArray createSequenceIndex(const QString& schema, const Entity& entity)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
        .arg(q(entity.name + QLatin1Char('_') + QLatin1String(sequenceColumn)), table(schema, entity),
             q(sequenceColumn))
        .toUtf8();
}

// Builds one INSERT for several records. `rows` must be at least 1, or VALUES would be empty. The
// same record name may not come twice in one statement, because PostgreSQL refuses to update a row
// a second time in ON CONFLICT. It also takes at most 65535 parameters per statement, which bounds
// rows times upsertParameters().
QByteArray upsert(const QString& schema, const Entity& entity, int rows)
{
    QStringList columns{q(recordNameColumn), q(sequenceColumn), q(tombstoneColumn), q(fieldsColumn)};
    QStringList updates{QStringLiteral("%1 = excluded.%1").arg(q(sequenceColumn)),
                        q(tombstoneColumn) + QStringLiteral(" = false"),
                        QStringLiteral("%1 = excluded.%1").arg(q(fieldsColumn))};
    for (const Attribute& a : entity.attributes) {
        columns << q(a.name);
        updates << QStringLiteral("%1 = excluded.%1").arg(q(a.name));
    }
    const int each = upsertParameters(entity);
    QStringList tuples;
    for (int r = 0; r < rows; ++r) {
        // With two attributes a row takes five parameters, so the second row starts after $5: name
        // $6, sequence $7, field times $8, attributes $9 and $10. The tombstone is a literal and
        // takes no number.
        const int first = r * each;
        QStringList values{QStringLiteral("$%1").arg(first + 1), QStringLiteral("$%1::bigint").arg(first + 2),
                           QStringLiteral("false"), QStringLiteral("$%1::jsonb").arg(first + 3)};
        for (int i = 0; i < entity.attributes.size(); ++i)
            values << parameter(entity.attributes[i], first + i + 4);
        tuples << QLatin1Char('(') + values.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    // A single arg() call with all the strings replaces every marker in one go, so a percent sign
    // inside a name is not taken for a marker.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3 ON CONFLICT (%4) DO UPDATE SET %5 RETURNING %6")
        .arg(table(schema, entity), columns.join(QStringLiteral(", ")), tuples.join(QStringLiteral(", ")),
             q(recordNameColumn), updates.join(QStringLiteral(", ")), q(sequenceColumn))
        .toUtf8();
}

int upsertParameters(const Entity& entity)
{
    // The three are name, sequence and field times. Has to agree with the numbering in upsert().
    return 3 + int(entity.attributes.size());
}

// Gives no row when the server has no such record; a deleted one still has its row and its
// sequence.
QByteArray selectSequenceOf(const QString& schema, const Entity& entity)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1::text")
        .arg(q(sequenceColumn), table(schema, entity), q(recordNameColumn))
        .toUtf8();
}

// Draws $1 numbers in one round trip, one per row, for use as upsert() parameters. PostgreSQL does
// not give numbers back on rollback, so gaps in the sequence are normal.
QByteArray nextSequences(const QString& schema)
{
    return QStringLiteral("SELECT %1 FROM generate_series(1, $1::int)").arg(nextSequence(schema)).toUtf8();
}

// Names the server does not know simply give no row, and the order of the result is not fixed, so
// match rows by name. Deleted records are included.
QByteArray selectNamed(const QString& schema, const Entity& entity)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ANY($1::text[])")
        .arg(selectedColumns(entity), table(schema, entity), q(recordNameColumn))
        .toUtf8();
}

// Adds the column createTable() puts in new tables to one that lacks it. Rows already there hold
// NULL, which decodeRow() reads as no field times.
QByteArray addFieldsColumn(const QString& schema, const Entity& entity)
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2 jsonb")
        .arg(table(schema, entity), q(fieldsColumn))
        .toUtf8();
}

// The column order is binding, because both insert statements below give values without naming
// columns. The two camel-case names are quoted, as PostgreSQL would otherwise fold them to lower
// case.
QByteArray createHistory(const QString& schema)
{
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1.%2 (%3 bigint NOT NULL, entity text NOT NULL, %4 text NOT NULL, "
               "attribute text NOT NULL, value text, \"writtenAt\" bigint, \"replacedAt\" bigint)")
        .arg(q(schema), q(historyTable), q(sequenceColumn), q(recordNameColumn))
        .toUtf8();
}

// Parameters are entity, record name, attribute, value, time written and time replaced. The
// sequence is drawn by the server and is not a parameter.
QByteArray insertHistory(const QString& schema)
{
    return QStringLiteral("INSERT INTO %1.%2 VALUES (%3, $1, $2, $3, $4, $5::bigint, $6::bigint)")
        .arg(q(schema), q(historyTable), nextSequence(schema))
        .toUtf8();
}

// Takes the same parameters as insertHistory() but adds nothing if an identical entry exists. The
// value and both times may be NULL, and NULL = NULL is not true in SQL, hence IS NOT DISTINCT FROM
// for them. A row comes back only if one was inserted.
QByteArray insertHistoryOnce(const QString& schema)
{
    return QStringLiteral("INSERT INTO %1.%2 SELECT %3, $1, $2, $3, $4, $5::bigint, $6::bigint WHERE NOT EXISTS "
                          "(SELECT 1 FROM %1.%2 WHERE entity = $1 AND %4 = $2 AND attribute = $3 AND value IS NOT "
                          "DISTINCT FROM $4 AND \"writtenAt\" IS NOT DISTINCT FROM $5::bigint AND \"replacedAt\" IS "
                          "NOT DISTINCT FROM $6::bigint) RETURNING %5")
        .arg(q(schema), q(historyTable), nextSequence(schema), q(recordNameColumn), q(sequenceColumn))
        .toUtf8();
}

// Here the sequence is the last column, index 6, unlike the record queries, which have it at 1.
QByteArray selectHistoryAfter(const QString& schema)
{
    return QStringLiteral("SELECT entity, %3, attribute, value, \"writtenAt\", \"replacedAt\", %4 FROM %1.%2 WHERE %4 "
                          "> $1::bigint ORDER BY %4")
        .arg(q(schema), q(historyTable), q(recordNameColumn), q(sequenceColumn))
        .toUtf8();
}

// Marks a record as deleted instead of removing its row, so that the deletion has a sequence of
// its own and shows up in the range queries. If the server never had the record, a bare row is
// inserted to carry the mark.
QByteArray tombstone(const QString& schema, const Entity& entity)
{
    QStringList updates{QStringLiteral("%1 = excluded.%1").arg(q(sequenceColumn)),
                        q(tombstoneColumn) + QStringLiteral(" = true")};
    // A deleted recording's bytes have no use left on the server.
    for (const Attribute& a : entity.attributes)
        if (a.external)
            updates << q(a.name) + QStringLiteral(" = NULL");
    return QStringLiteral(
               "INSERT INTO %1 (%2, %3, %4) VALUES ($1, %5, true) ON CONFLICT (%2) DO UPDATE SET %6 RETURNING %3")
        .arg(table(schema, entity), q(recordNameColumn), q(sequenceColumn), q(tombstoneColumn), nextSequence(schema),
             updates.join(QStringLiteral(", ")))
        .toUtf8();
}

// The bound is exclusive: pass the last sequence read and the next page starts right after it.
// Deleted records come along, so deletions are seen too.
QByteArray selectAfter(const QString& schema, const Entity& entity)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 > $1::bigint ORDER BY %3 LIMIT $2::bigint")
        .arg(selectedColumns(entity), table(schema, entity), q(sequenceColumn))
        .toUtf8();
}

// Lists the same rows as selectAfter() with the same parameters, but with the byte counts of their
// external columns in place of the contents. A caller can thus choose how far to read before it
// fetches large rows with selectBetween().
QByteArray selectSizesAfter(const QString& schema, const Entity& entity)
{
    QStringList sizes;
    // Without coalesce one NULL column would make the whole sum NULL: 300 bytes and a NULL give
    // 300 + 0.
    for (const Attribute& a : entity.attributes)
        if (a.external)
            sizes << QStringLiteral("coalesce(octet_length(%1), 0)").arg(q(a.name));
    if (sizes.isEmpty())
        sizes << QStringLiteral("0");
    return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 > $1::bigint ORDER BY %1 LIMIT $2::bigint")
        .arg(q(sequenceColumn), sizes.join(QStringLiteral(" + ")), table(schema, entity))
        .toUtf8();
}

// Excludes the lower bound and includes the upper, so ranges such as 10 to 20 and 20 to 30 neither
// repeat nor skip a row.
QByteArray selectBetween(const QString& schema, const Entity& entity)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 > $1::bigint AND %3 <= $2::bigint ORDER BY %3")
        .arg(selectedColumns(entity), table(schema, entity), q(sequenceColumn))
        .toUtf8();
}

// Finds rows by the sequence they had when noted. One whose sequence has changed since is not
// returned.
QByteArray selectSequences(const QString& schema, const Entity& entity)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ANY($1::bigint[])")
        .arg(selectedColumns(entity), table(schema, entity), q(sequenceColumn))
        .toUtf8();
}

// Holds named values; the statements below use the names 'identity' and 'filled'.
QByteArray createIdentity(const QString& schema)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1.%2 (name text PRIMARY KEY, value text NOT NULL)")
        .arg(q(schema), q(identityTable))
        .toUtf8();
}

// The first identity written stays. When two computers try at once, both must read it back with
// selectIdentity() to learn which one holds.
QByteArray insertIdentity(const QString& schema)
{
    return QStringLiteral("INSERT INTO %1.%2 VALUES ('identity', $1::text) ON CONFLICT (name) DO NOTHING")
        .arg(q(schema), q(identityTable))
        .toUtf8();
}

// Returns the identity, the table's object id and the 'filled' value, or NULL if that was never
// set. The id differs after a table is dropped and made again, even when the same identity value
// is put back, so the two together tell more than either alone.
QByteArray selectIdentity(const QString& schema)
{
    const QString name = q(schema) + QLatin1Char('.') + q(identityTable);
    return QStringLiteral("SELECT value, '%2'::regclass::oid::text, (SELECT value FROM %1 WHERE name = 'filled') "
                          "FROM %1 WHERE name = 'identity'")
        .arg(name, QString(name).replace(QLatin1Char('\''), QLatin1String("''")))
        .toUtf8();
}

// Replaces an earlier value, unlike insertIdentity(), so each call can leave a new mark.
QByteArray markFilledAgain(const QString& schema)
{
    return QStringLiteral("INSERT INTO %1.%2 VALUES ('filled', $1::text) ON CONFLICT (name) DO UPDATE SET value = "
                          "excluded.value")
        .arg(q(schema), q(identityTable))
        .toUtf8();
}

// A new sequence already shows its start value before handing it out, so is_called has to be
// asked: last_value 1 with is_called false means 0 taken, and with true it means 1.
QByteArray lastSequenceTaken(const QString& schema)
{
    return QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM %1.%2")
        .arg(q(schema), q(sequenceName))
        .toUtf8();
}

QString historyText(const Attribute& a, const QVariant& v)
{
    // An absent value gives a null string, which is distinct from an empty text.
    if (!v.isValid())
        return QString();
    if (a.type == Type::date)
        return v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    // Bytes are kept as their size alone, such as "(2048 bytes)", so history rows stay small.
    if (a.type == Type::bytes)
        return QStringLiteral("(%1 bytes)").arg(v.toByteArray().size());
    return v.toString();
}

// Turns a value into the form its place in upsert() expects; parameter() casts it on the server.
// An invalid QVariant becomes NULL.
PgParam encode(const Attribute& a, const QVariant& value)
{
    if (!value.isValid())
        return PgParam::none();
    switch (a.type) {
    case Type::uuid: return PgParam::text(value.toUuid().toString(QUuid::WithoutBraces));
    case Type::date: return PgParam::number(value.toDateTime().toMSecsSinceEpoch());
    case Type::text:
        // PostgreSQL text cannot hold a NUL; nothing the jar writes has one on purpose.
        return PgParam::text(value.toString().remove(QChar(0)));
    case Type::real: return PgParam::text(realText(value.toDouble()));
    case Type::integer: return PgParam::number(value.toLongLong());
    case Type::boolean: return PgParam::text(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case Type::bytes: return {value.toByteArray(), false, true};
    // Writes the array form parseRealList() reads, for example {1.5,2,NaN}; an empty list gives
    // {}.
    case Type::realList: {
        QStringList items;
        for (double v : value.value<QList<double>>())
            items << realText(v);
        return PgParam::text(QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}'));
    }
    }
    return PgParam::none();
}

// The result has two layers: nullopt means the field is refused, while a set optional with an
// invalid QVariant means the column was NULL. Callers must keep the two apart.
std::optional<QVariant> decode(const Attribute& a, std::optional<QByteArrayView> field, const RowLimits& limits)
{
    if (!field)
        return QVariant();
    const QByteArrayView text = *field;
    switch (a.type) {
    case Type::uuid: {
        // QUuid reports text it cannot parse as a null id, so a null id is refused.
        const QUuid id = QUuid::fromString(QLatin1StringView(text.data(), text.size()));
        return id.isNull() ? std::nullopt : std::optional<QVariant>(QVariant(id));
    }
    case Type::date: {
        const std::optional<qint64> ms = parseInteger(text);
        return ms ? std::optional<QVariant>(QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC)) : std::nullopt;
    }
    case Type::text: {
        // Every character takes at least one byte, so the byte count bounds the work first.
        if (text.size() > 4 * limits.textCharacters)
            return std::nullopt;
        const QString s = QString::fromUtf8(text);
        // QString counts UTF-16 units, so an emoji counts as two. With a limit of 10, 41 bytes are
        // refused undecoded, while ten characters of three bytes each, 30 bytes, pass.
        return s.size() > limits.textCharacters ? std::nullopt : std::optional<QVariant>(s);
    }
    case Type::real: {
        const std::optional<double> v = parseReal(text);
        return v ? std::optional<QVariant>(*v) : std::nullopt;
    }
    case Type::integer: {
        const std::optional<qint64> v = parseInteger(text);
        return v ? std::optional<QVariant>(QVariant::fromValue<qint64>(*v)) : std::nullopt;
    }
    case Type::boolean:
        // PostgreSQL prints booleans as t and f, though it accepts the longer words encode()
        // sends.
        if (text == "t")
            return QVariant(true);
        if (text == "f")
            return QVariant(false);
        return std::nullopt;
    case Type::bytes: {
        const std::optional<QByteArray> bytes = parseBytes(text, a.external ? limits.externalBytes : limits.bytes);
        return bytes ? std::optional<QVariant>(*bytes) : std::nullopt;
    }
    case Type::realList: {
        const std::optional<QList<double>> list = parseRealList(text, limits.listLength);
        return list ? std::optional<QVariant>(QVariant::fromValue(*list)) : std::nullopt;
    }
    }
    return std::nullopt;
}

namespace {

// Whether a field decode() refused is only too large for these limits (a computer that takes
// more may read it), rather than no value of its type.
bool exceeds(const Attribute& a, QByteArrayView text, const RowLimits& limits)
{
    switch (a.type) {
    case Type::text: return text.size() > limits.textCharacters; // a character takes a byte at least
    case Type::bytes: return (text.size() - 2) / 2 > (a.external ? limits.externalBytes : limits.bytes);
    // n items have n - 1 commas: "{1,2,3}" has two, so three items.
    case Type::realList: return text.count(',') + 1 > limits.listLength;
    default: return false;
    }
}

} // namespace

// Reads one row in the order of selectedColumns(), fetching each column through `field`, where
// nullopt stands for NULL. One bad attribute refuses the whole row, so no half-read record gets
// through; `why` is written only then and may be null.
std::optional<ServerRow> decodeRow(const Entity& entity,
                                   const std::function<std::optional<QByteArrayView>(int column)>& field,
                                   const RowLimits& limits, QString* why)
{
    auto refuse = [&](const QString& reason) -> std::optional<ServerRow> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    ServerRow row;
    const std::optional<QByteArrayView> name = field(0);
    const std::optional<QByteArrayView> sequence = field(1);
    const std::optional<QByteArrayView> tomb = field(2);
    if (!name || name->isEmpty() || name->size() > 200)
        return refuse(QStringLiteral("it has no usable record name"));
    if (!sequence || !tomb)
        return refuse(QStringLiteral("its bookkeeping columns are empty"));
    row.recordName = QString::fromUtf8(*name);
    const std::optional<qint64> seq = parseInteger(*sequence);
    if (!seq)
        return refuse(QStringLiteral("its sequence is not a number"));
    row.sequence = *seq;
    row.tombstone = *tomb == "t";
    // The attributes of a deleted record are not looked at. Its required columns may well be NULL,
    // which would otherwise refuse the row and hide the deletion.
    if (row.tombstone)
        return row;
    row.values.reserve(entity.attributes.size());
    for (int i = 0; i < entity.attributes.size(); ++i) {
        const Attribute& a = entity.attributes[i];
        const std::optional<QByteArrayView> text = field(3 + i);
        std::optional<QVariant> v = decode(a, text, limits);
        // Reading *text is allowed here: decode() accepts a NULL column, so a refusal means there
        // was text.
        if (!v)
            return refuse(
                exceeds(a, *text, limits)
                    ? QStringLiteral("%1 is larger than this computer takes (%2 bytes)").arg(a.name).arg(text->size())
                    : QStringLiteral("%1 is not a valid %2").arg(a.name, columnType(a)));
        if (!v->isValid() && !a.optional) {
            // A record without its identity or creation date is not one of ours to load.
            if (!a.fallback.isValid())
                return refuse(QStringLiteral("%1 is missing").arg(a.name));
            *v = a.fallback;
        }
        row.values.append(*v);
    }
    // Missing field times do not refuse the row; they leave fieldTimes empty.
    if (const std::optional<QByteArrayView> fields = field(3 + int(entity.attributes.size())))
        row.fieldTimes = fieldTimes(*fields);
    return row;
}

// Expects an object whose members are two-item arrays with the time second: {"title": ["x", 1500]}
// gives title 1500. Entries of another shape are skipped, and text that is not a JSON object gives
// an empty table.
QHash<QString, qint64> fieldTimes(QByteArrayView json)
{
    QHash<QString, qint64> times;
    const QJsonObject fields = QJsonDocument::fromJson(QByteArray(json.data(), json.size())).object();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QJsonArray change = it.value().toArray();
        // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, far
        // beyond present times in milliseconds.
        if (change.size() == 2)
            times.insert(it.key(), qint64(change.at(1).toDouble()));
    }
    return times;
}

} // namespace blumo::mirror
