#pragma once

#include "platform/PersistentStore.h"
#include "platform/postgres/PgConnection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace blumo::mirror {

// The jar's tables on the server: one per entity, with the same attribute names in native
// types, plus our own columns: the record's name (its identity across devices), the server
// sequence of its last write and whether it has been deleted.
inline constexpr const char* recordNameColumn = "_recordName";
inline constexpr const char* sequenceColumn = "_sequence";
inline constexpr const char* tombstoneColumn = "_tombstone";
inline constexpr const char* sequenceName = "_sequence";
// Per attribute, the server sequence and the time (milliseconds since 1970) of its last change:
// {"title": [41, 1767000000000], ...}. Absent on rows an older blumo wrote.
inline constexpr const char* fieldsColumn = "_fields";
// Values a merge replaced: every change that lost to a later one on another computer.
inline constexpr const char* historyTable = "_history";

// Ours too: which server this schema is. A row written once when the schema is made, so a schema
// dropped and made again, or a server set up anew, is told from the one this computer knew.
inline constexpr const char* identityTable = "_mirror";

// What a row from the server may hold. Rows come from outside: a larger value refuses the row.
inline constexpr qsizetype maxTextCharacters = qsizetype(1) << 20;
inline constexpr qsizetype maxBytes = qsizetype(4) << 20;          // byte strings kept in the row
inline constexpr qsizetype maxExternalBytes = qsizetype(64) << 20; // recordings
inline constexpr qsizetype maxListLength = qsizetype(1) << 16;

// The bounds above as one value, so a computer that takes more (a later blumo) reads again the
// rows one that took less refused.
struct RowLimits {
    qsizetype textCharacters = maxTextCharacters;
    qsizetype bytes = maxBytes;
    qsizetype externalBytes = maxExternalBytes;
    qsizetype listLength = maxListLength;
};

QString columnType(const persist::Attribute& attribute);

// Statements; `schema` must be a valid schema name. Parameters are noted where there are any.
QByteArray createTable(const QString& schema, const persist::Entity& entity);
QByteArray addColumn(const QString& schema, const persist::Entity& entity, const persist::Attribute& attribute);
QByteArray createSequenceIndex(const QString& schema, const persist::Entity& entity);
// $1 the record name, $2 its new sequence (taken with nextSequences), $3 its field times, then
// every attribute in schema order; with `rows`, that many records one after another, each
// taking upsertParameters() parameters. No two may have the same record name.
QByteArray upsert(const QString& schema, const persist::Entity& entity, int rows = 1);
int upsertParameters(const persist::Entity& entity);
// $1 a record name; answers the sequence of that record's row, when there is one.
QByteArray selectSequenceOf(const QString& schema, const persist::Entity& entity);
// $1 how many; answers that many new sequence values, in order.
QByteArray nextSequences(const QString& schema);
// $1 an array of record names; the rows as selectAfter() returns them, then the field times.
QByteArray selectNamed(const QString& schema, const persist::Entity& entity);
QByteArray addFieldsColumn(const QString& schema, const persist::Entity& entity);
QByteArray createHistory(const QString& schema);
// $1 entity, $2 record name, $3 attribute, $4 value as text, $5 when it was written (ms), $6 when
// it was replaced (ms).
QByteArray insertHistory(const QString& schema);
// The same, unless the history holds that entry already; answers the sequence of the entry
// written, and no row when there was one.
QByteArray insertHistoryOnce(const QString& schema);
// $1 the last sequence read; entity, record name, attribute, value, written, replaced, sequence.
QByteArray selectHistoryAfter(const QString& schema);
// $1 the record name; answers the row's new sequence.
QByteArray tombstone(const QString& schema, const persist::Entity& entity);
// $1 the last sequence applied, $2 how many rows at most; the columns as decodeRow reads them,
// then the field times.
QByteArray selectAfter(const QString& schema, const persist::Entity& entity);
// For entities with external data: $1 the last sequence applied, $2 how many rows at most;
// each row's sequence and the bytes of its external data, without the data.
QByteArray selectSizesAfter(const QString& schema, const persist::Entity& entity);
// $1 the last sequence applied, $2 the last to read; the rows as selectAfter() returns them.
QByteArray selectBetween(const QString& schema, const persist::Entity& entity);
// $1 an array of sequences; the rows holding them, as selectAfter() returns them.
QByteArray selectSequences(const QString& schema, const persist::Entity& entity);
QByteArray createIdentity(const QString& schema);
// $1 a new identity, kept unless the schema holds one already.
QByteArray insertIdentity(const QString& schema);
// The identity the schema holds, the object id of the table that holds it, and the mark of the
// last time a computer filled the schema again after a restore in place (NULL when none did).
QByteArray selectIdentity(const QString& schema);
// $1 a new mark: a computer fills the schema again after a restore in place, and tells the others.
QByteArray markFilledAgain(const QString& schema);
// The server's last sequence value taken; 0 when none was.
QByteArray lastSequenceTaken(const QString& schema);

// A value as the history shows it.
QString historyText(const persist::Attribute& attribute, const QVariant& value);

// A value as a parameter of upsert().
PgParam encode(const persist::Attribute& attribute, const QVariant& value);
// A field as selectAfter() returns it, in text form; nothing when it is not a value of the
// attribute's type or is larger than the bounds. A null field is an invalid QVariant.
std::optional<QVariant> decode(const persist::Attribute& attribute, std::optional<QByteArrayView> field,
                               const RowLimits& limits = RowLimits());

struct ServerRow {
    QString recordName;
    qint64 sequence = 0;
    bool tombstone = false;
    // Every attribute in schema order: absent optional values invalid, absent others at their
    // default. Empty for a tombstone.
    QVariantList values;
    // The time (ms) of each attribute's last change, as the server keeps them; empty for rows
    // an older blumo wrote.
    QHash<QString, qint64> fieldTimes;
};

// A row this computer does not take, and why, in the user's words.
struct Refusal {
    QString recordName; // empty when the row has none
    qint64 sequence = 0;
    QString reason;
};

// One row of selectAfter(), field by column; nothing when the row is refused, and then `why`
// (when given) says why.
std::optional<ServerRow> decodeRow(const persist::Entity& entity,
                                   const std::function<std::optional<QByteArrayView>(int column)>& field,
                                   const RowLimits& limits = RowLimits(), QString* why = nullptr);
// The field times of the _fields column's text: {"title": [41, 1767000000000]} gives title 1767000000000.
QHash<QString, qint64> fieldTimes(QByteArrayView json);

} // namespace blumo::mirror
