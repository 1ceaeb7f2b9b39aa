#pragma once

#include "platform/PersistentStore.h"
#include "platform/sqlite/ExternalFiles.h"
#include "platform/sqlite/SqliteConnection.h"

namespace blumo::sqlite {

// How the store's values sit in SQLite's columns: a uuid as upper-case text, a date as
// milliseconds since 1970, a boolean as 0 or 1, a list of reals as little-endian doubles in a
// blob, and external bytes as the text reference of their file.

// The column type an attribute is declared with.
QString columnType(const persist::Attribute& attribute);
// An SQL condition: whether `column` holds a value of the attribute's own storage class.
// Anything else reads as absent, so a filter must see it as absent too.
QString present(const persist::Attribute& attribute, const QString& column);

// Binds a value of the attribute (an invalid QVariant: NULL). External bytes are first written
// to a file of their own, whose reference is added to `written`.
bool bindValue(Statement& stmt, int position, const persist::Attribute& attribute, const QVariant& value,
               ExternalFiles& files, QStringList& written);
// The value of the attribute in that column; invalid when absent or of another storage class.
QVariant readValue(const Statement& stmt, int column, const persist::Attribute& attribute, const ExternalFiles& files);

} // namespace blumo::sqlite
