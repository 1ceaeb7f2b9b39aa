#pragma once

#include "platform/PersistentStore.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace blumo {

// The outcome of a check of a store file's pages.
struct StoreCheck {
    bool sound = false;
    QString detail; // "ok", or what is wrong, in SQLite's words
};

// Checks every page of the file, reading only; another program may be writing to it meanwhile.
StoreCheck checkStoreFile(const QString& file);

// Moves a damaged store file (with its write-ahead log) aside as "<file>.damaged-<time>" and
// builds a fresh file in its place out of every record that can still be read from it, row by
// row: a row that cannot be read is skipped and counted. Recordings kept outside the file stay
// where they are, named by the rows carried over. Nothing when the file could not be moved or
// the fresh one not written; the damaged file is then where it was.
std::optional<persist::Recovery> recoverStoreFile(const persist::Schema& schema, const QString& file,
                                                  const QDateTime& now, QString* error = nullptr);

class SqliteStore;

// Opens the store file as SqliteStore::open does; a file found damaged is first mended with
// recoverStoreFile, and the store opened on the fresh file says so through recovery(). Never an
// empty jar without a word, never a program that cannot start because of a bad page.
std::unique_ptr<SqliteStore> openMendingDamage(const persist::Schema& schema, const QString& file, QString* error,
                                               int busyMilliseconds);

} // namespace blumo
