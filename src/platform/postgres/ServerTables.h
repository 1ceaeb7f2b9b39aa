#pragma once

#include "platform/PersistentStore.h"
#include "platform/postgres/PgConnection.h"

#include <QByteArray>
#include <QByteArrayView>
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

// What a row from the server may hold. Rows come from outside: a larger value rejects the row.
inline constexpr qsizetype maxTextCharacters = qsizetype(1) << 20;
inline constexpr qsizetype maxBytes = qsizetype(4) << 20;          // byte strings kept in the row
inline constexpr qsizetype maxExternalBytes = qsizetype(64) << 20; // recordings
inline constexpr qsizetype maxListLength = qsizetype(1) << 16;

QString columnType(const persist::Attribute& attribute);

// Statements; `schema` must be a valid schema name. Parameters are noted where there are any.
QByteArray createTable(const QString& schema, const persist::Entity& entity);
QByteArray addColumn(const QString& schema, const persist::Entity& entity, const persist::Attribute& attribute);
QByteArray createSequenceIndex(const QString& schema, const persist::Entity& entity);
// $1 the record name, $2 its new sequence (taken with nextSequences), $3 its field times, then
// every attribute in schema order.
QByteArray upsert(const QString& schema, const persist::Entity& entity);
// $1 how many; answers that many new sequence values, in order.
QByteArray nextSequences(const QString& schema);
// $1 an array of record names; the rows as selectAfter() returns them, then the field times.
QByteArray selectNamed(const QString& schema, const persist::Entity& entity);
QByteArray addFieldsColumn(const QString& schema, const persist::Entity& entity);
QByteArray createHistory(const QString& schema);
// $1 entity, $2 record name, $3 attribute, $4 value as text, $5 when it was written (ms), $6 when
// it was replaced (ms).
QByteArray insertHistory(const QString& schema);
// $1 the last sequence read; entity, record name, attribute, value, written, replaced, sequence.
QByteArray selectHistoryAfter(const QString& schema);
// $1 the record name; answers the row's new sequence.
QByteArray tombstone(const QString& schema, const persist::Entity& entity);
// $1 the last sequence applied, $2 how many rows at most; the columns as decodeRow reads them.
QByteArray selectAfter(const QString& schema, const persist::Entity& entity);

// A value as a parameter of upsert().
PgParam encode(const persist::Attribute& attribute, const QVariant& value);
// A field as selectAfter() returns it, in text form; nothing when it is not a value of the
// attribute's type or is larger than the bounds above. A null field is an invalid QVariant.
std::optional<QVariant> decode(const persist::Attribute& attribute, std::optional<QByteArrayView> field);

struct ServerRow {
    QString recordName;
    qint64 sequence = 0;
    bool tombstone = false;
    // Every attribute in schema order: absent optional values invalid, absent others at their
    // default. Empty for a tombstone.
    QVariantList values;
};

// One row of selectAfter(), field by column; nothing when the row is to be rejected.
std::optional<ServerRow> decodeRow(const persist::Entity& entity,
                                   const std::function<std::optional<QByteArrayView>(int column)>& field);

} // namespace blumo::mirror
