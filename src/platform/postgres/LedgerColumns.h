#pragma once

#include "platform/PersistentStore.h"
#include "platform/sqlite/SqliteConnection.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

// What the mirror's ledger adds to the jar's file, shared by its parts (MirrorLedger*.cpp).
namespace blumo::ledger {

// The record's change number when it last agreed with the server, and the server sequence of
// the version it holds.
inline constexpr const char* pushedColumn = "_pushed";
inline constexpr const char* serverSequenceColumn = "_serverSequence";
// The time of each field's last change in the version the record last agreed with the server
// (a JSON object of milliseconds by name, as the jar's own field changes): when the server has
// to be filled again, each field goes up with the time it really changed.
inline constexpr const char* agreedFieldsColumn = "_agreedFields";

// Names in the jar's "_meta" table. Which server the mirror last spoke to, and when and why it
// last filled one again.
inline constexpr const char* identityKey = "mirror.identity";
inline constexpr const char* startedOverAtKey = "mirror.startedOverAt";
inline constexpr const char* startedOverWhyKey = "mirror.startedOverWhy";
inline constexpr const char* historySequenceKey = "mirror.historySequence";
inline constexpr const char* serverKey = "mirror.server";
inline constexpr const char* lastImportKey = "mirror.lastImport";
inline constexpr const char* lastExportKey = "mirror.lastExport";
// Removals are kept in "_deleted" for every reader of the file; the mirror sends those of named
// records, in change order, and remembers the change it has sent them up to.
inline constexpr const char* deletionsSentKey = "mirror.deletionsSent";
// Set when the file starts mirroring to another server, until the first whole import is done.
inline constexpr const char* confirmKey = "mirror.confirm";
// The server's row this computer last saw at the top of its sequence (see MirrorLedger::landmark).
inline constexpr const char* landmarkKey = "mirror.landmark";

// The last server sequence applied to the entity.
QString sequenceKey(const persist::Entity& entity);

// Field times as the jar keeps them: {"note": 1767000000000, ...}; with the entity, the time
// given for every field (a new record's) goes to each attribute not named.
QHash<QString, qint64> timesOf(QByteArrayView json, const persist::Entity* entity = nullptr);
QString timesText(const QHash<QString, qint64>& times);
// Field times as the jar keeps them; NULL when there are none.
bool bindTimes(sqlite::Statement& stmt, int position, const QHash<QString, qint64>& times);

} // namespace blumo::ledger
