#pragma once

#include "platform/PersistentStore.h"
#include "platform/sqlite/ExternalFiles.h"
#include "platform/sqlite/SqliteConnection.h"

#include <memory>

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
    bool fetchEach(const persist::FetchRequest& request, const std::function<void(persist::Row&)>& each) override;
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
    QString externalFolder() const { return external_.folder(); }

    // Names of the columns of our own, next to the attributes.
    static constexpr const char* keyColumn = "_key";
    static constexpr const char* recordNameColumn = "_recordName";
    static constexpr const char* changeColumn = "_change";
    // The attributes written here since the cloud mirror last agreed with the server, each with
    // the time of its last write (a JSON object of milliseconds since 1970 by name).
    static constexpr const char* fieldChangesColumn = "_fieldChanges";
    // The name in fieldChangesColumn that stands for every field not named there: a new record
    // notes when it was written as {"*": ms}.
    static constexpr const char* everyField = "*";

    // For the cloud mirror, which keeps its bookkeeping in the same file through the same
    // encodings (SqliteValues.h): the connection, and the files of external data.
    sqlite::Connection& connection() { return *db_; }
    ExternalFiles& externalFiles() { return external_; }
    // The references of the external files the record names now, added to `into`.
    bool externalsOf(const persist::Entity& entity, qint64 key, QStringList& into);
    // Takes the next change number, which every record written in the transaction under way
    // then carries; nothing when it cannot be written.
    std::optional<qint64> takeChange();

private:
    SqliteStore(persist::Schema schema, QString file, std::unique_ptr<sqlite::Connection> db);

    // Makes the tables, or brings those of an earlier schema up to date (SqliteTables.cpp).
    bool setUp(QString* error);
    bool isUpToDate();
    bool makeTables();
    bool makeEntityTable(const persist::Entity& entity);
    void sweepExternalFiles();

    persist::SaveFailure failureNow() const;
    // The statement of a fetch, bound; its columns are the key, the change, the record name and
    // then the properties.
    sqlite::Statement fetchStatement(const persist::FetchRequest& request, const QList<int>& properties);
    std::optional<QVariant> readOne(const persist::Entity& entity, const persist::Attribute& attribute, qint64 key);
    // The parts of one save, inside its transaction.
    struct Saving;
    bool saveChange(const persist::Change& change, Saving& saving);
    bool saveRemoval(const persist::Entity& entity, qint64 key, Saving& saving);
    bool saveMark(const persist::Change& change);
    // The same, of some of its attributes.
    bool externalsOf(const persist::Entity& entity, qint64 key, const QList<int>& attributes, QStringList& into);

    persist::Schema schema_;
    QString file_;
    std::unique_ptr<sqlite::Connection> db_;
    ExternalFiles external_;
    std::optional<persist::SaveFailure> lastFailure_;
    std::optional<persist::Recovery> recovery_;
    bool readOnly_ = false;
};

} // namespace blumo
