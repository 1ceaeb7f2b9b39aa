#pragma once

#include "platform/PersistentStore.h"

#include <QHash>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace blumo {

// The jar on this computer: one SQLite file in WAL mode with full sync, so a save that returned
// survives a crash or a power cut. One table per entity, with every attribute as a column and
// three columns of our own: the record key, the cloud mirror's record name and the change
// number of the record's last write. External byte strings live as files in
// "<file>_SUPPORT/_EXTERNAL_DATA/", each written and synced before the row that names it commits.
class SqliteStore : public persist::Container {
public:
    // How long a statement waits for another connection's write lock before it gives up. The
    // main thread must never wait long (the interface would freeze); a worker may.
    static constexpr int mainThreadBusyMilliseconds = 100;
    static constexpr int workerBusyMilliseconds = 5000;

    // Nothing when the file cannot be opened or set up; `error` then says why, and `damaged`
    // (when given) whether the file is not a sound database.
    static std::unique_ptr<SqliteStore> open(const persist::Schema& schema, const QString& file,
                                             QString* error = nullptr, int busyMilliseconds = workerBusyMilliseconds,
                                             bool* damaged = nullptr);
    // The same file for reading only, for when it cannot be opened to write (a full disk, a
    // read-only file system): every save is refused. Nothing when it cannot be read either.
    static std::unique_ptr<SqliteStore> openReadOnly(const persist::Schema& schema, const QString& file,
                                                     QString* error = nullptr);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    const persist::Schema& schema() const override { return schema_; }
    std::optional<QList<persist::Row>> fetch(const persist::FetchRequest& request) override;
    std::optional<QVariant> fetchValue(int entity, qint64 key, int attribute) override;
    std::optional<persist::SaveResult> save(const QList<persist::Change>& changes) override;
    std::optional<qint64> lastChange() override;
    std::optional<QList<qint64>> removedAfter(int entity, qint64 change) override;
    std::optional<persist::SaveFailure> lastSaveFailure() const override { return lastFailure_; }
    std::optional<persist::Recovery> recovery() const override { return recovery_; }
    // Opening found the file damaged and this is the mended one.
    void setRecovery(persist::Recovery recovery) { recovery_ = std::move(recovery); }
    std::optional<QString> mark(const QString& name) override;

    QString file() const { return file_; }
    QString externalFolder() const { return file_ + QStringLiteral("_SUPPORT/_EXTERNAL_DATA"); }

    // Names of the columns of our own, next to the attributes.
    static constexpr const char* keyColumn = "_key";
    static constexpr const char* recordNameColumn = "_recordName";
    static constexpr const char* changeColumn = "_change";
    // The attributes written here since the cloud mirror last agreed with the server, each with
    // the time of its last write (a JSON object of milliseconds since 1970 by name).
    static constexpr const char* fieldChangesColumn = "_fieldChanges";

private:
    // The cloud mirror keeps its bookkeeping in the same file, through the same encodings.
    friend class MirrorLedger;

    // Finishes with a statement on every path: reset and unbound, ready for the next use.
    class Statement {
    public:
        explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        sqlite3_stmt* get() const { return stmt_; }
        explicit operator bool() const { return stmt_ != nullptr; }

    private:
        sqlite3_stmt* stmt_;
    };

    SqliteStore(persist::Schema schema, QString file, sqlite3* db);

    bool setUp(QString* error);
    bool isUpToDate();
    persist::SaveFailure failureNow() const;
    void sweepExternalFiles();
    sqlite3_stmt* prepare(const QString& sql);
    bool exec(const char* sql);
    QVariant read(sqlite3_stmt* stmt, int column, const persist::Attribute& attribute);
    bool bind(sqlite3_stmt* stmt, int index, const persist::Attribute& attribute, const QVariant& value,
              QStringList& written);
    std::optional<QByteArray> readExternal(const QString& reference) const;
    // Writes and syncs a new file of external data; answers the reference a row names it by.
    std::optional<QString> writeExternal(const QByteArray& bytes);
    bool saveMark(const persist::Change& change);

    persist::Schema schema_;
    QString file_;
    sqlite3* db_;
    QHash<QString, sqlite3_stmt*> statements_;
    std::optional<persist::SaveFailure> lastFailure_;
    std::optional<persist::Recovery> recovery_;
    int externalErrno_ = 0; // why the last external file could not be written
    bool readOnly_ = false;
};

} // namespace blumo
