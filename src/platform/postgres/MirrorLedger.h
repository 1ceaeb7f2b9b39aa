#pragma once

#include "platform/PersistentStore.h"
#include "platform/postgres/ServerTables.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace blumo {

class SqliteStore;
namespace sqlite {
class Connection;
class Statement;
} // namespace sqlite

// The mirror's side of the jar's SQLite file, on a connection of its own: which records changed
// since they last agreed with the server, their record names, the deletions still to send, and
// the last server sequence applied per entity. A record is pending while its change number is
// above the one it last agreed with the server at; the jar's own saves never touch that mark,
// so every local write is pending until it has been sent.
class MirrorLedger {
public:
    // `server` names the server and schema; when it differs from the one the file was last
    // mirrored to, the import starts over (see confirmAfterWholeImport).
    static std::unique_ptr<MirrorLedger> open(const persist::Schema& schema, const QString& file, const QString& server,
                                              QString* error = nullptr);
    ~MirrorLedger();
    MirrorLedger(const MirrorLedger&) = delete;
    MirrorLedger& operator=(const MirrorLedger&) = delete;

    const persist::Schema& schema() const;

    struct Outgoing {
        qint64 key = 0;
        qint64 change = 0;
        QString recordName;
        QVariantList values; // every attribute in schema order
        // The attributes written here since the record last agreed with the server, with the
        // time of each (ms); nothing for a record written as a whole (by an older blumo).
        std::optional<QHash<QString, qint64>> fieldChanges;
        // The server sequence of the version this record last agreed with; nothing if none.
        std::optional<qint64> base;
    };
    // Pending records, oldest change first: at most `limit`, and no more than `byteBudget` of
    // external bytes beyond the first. Each gets its record name now if it has none.
    std::optional<QList<Outgoing>> pending(int entity, int limit, qint64 byteBudget = 0);

    struct HistoryEntry {
        QString entity;
        QString recordName;
        QString attribute;
        QString value;
        qint64 writtenAt = 0;
        qint64 replacedAt = 0;
        qint64 sequence = 0;
    };
    struct Pushed {
        qint64 key = 0;
        qint64 change = 0;
        qint64 sequence = 0;
        // What the server now holds, when a merge made it differ from what was sent; empty
        // otherwise.
        QVariantList merged;
        // The time of each field's last change, as the server now holds them.
        QHash<QString, qint64> fieldTimes;
        QString recordName;
        // The values the merge replaced, as the server's history took them: kept here too, so
        // that they outlive a server whose history is lost before this computer reads it back.
        QList<HistoryEntry> replaced;
    };
    // The server holds these records as they were at `change`; one changed since stays pending.
    bool pushed(int entity, const QList<Pushed>& records);

    struct Deletion {
        int entity = 0; // -1: an entity the schema no longer has
        QString recordName;
        qint64 change = 0;
    };
    std::optional<QList<Deletion>> pendingDeletions(int limit);
    bool deletionsPushed(const QList<Deletion>& deletions);

    // Applies rows from the server and notes the rows refused, together with the new last
    // sequence (when given), in one transaction, so the mark never passes a row that was
    // neither. A record with a local change still to send keeps it (the export merges it with
    // the server's); a row the record already holds, such as our own write coming back, is
    // skipped. `settled`: sequences of refused rows the server no longer holds. Answers how many
    // local records changed; nothing when the transaction failed.
    std::optional<int> apply(int entity, const QList<mirror::ServerRow>& rows, const QList<mirror::Refusal>& refused,
                             std::optional<qint64> lastSequence, const QList<qint64>& settled = {});
    // The rows of one entity this computer refused, oldest first.
    QList<mirror::Refusal> refused(int entity);
    // After the first whole import from a server the file was not mirrored to before: the
    // records sent elsewhere that this server turned out not to hold become pending. Answers
    // how many; nothing when the file could not be written.
    std::optional<int> confirmAfterWholeImport();
    qint64 lastSequence(int entity);

    // The identity of the server last spoken to (see MirrorSession), if one was noted.
    std::optional<QString> identity();
    bool setIdentity(const QString& identity);
    // The highest server sequence this computer has seen: a server whose sequence is below it
    // was restored from an earlier copy.
    qint64 highestSequence();
    // The server lost what it held (restored, or made anew): every record and deletion here goes
    // up again, merged field by field, and everything there is read again. Answers how many
    // records go again; nothing when the file could not be written.
    std::optional<int> startOver(const QString& identity, const QString& why);
    struct StartOver {
        QDateTime at;
        QString why;
    };
    // When and why that last happened.
    std::optional<StartOver> startedOver();

    // The row this computer last saw at the top of the server's sequence. A server that no longer
    // holds that record at that sequence or a later one has lost what this computer saw there, as
    // a restore from an earlier copy does, even once its sequence has passed the one remembered.
    struct Landmark {
        int entity = 0;
        QString recordName;
        qint64 sequence = 0;
    };
    std::optional<Landmark> landmark();

    // A value a merge replaced, kept so no change is dropped without a trace.
    // Entries of the history the server does not hold yet (values replaced here by a copy's
    // hand-over, or all of them once a server made anew is filled again), by their place in the
    // jar's history, oldest first; at most `limit`.
    std::optional<QList<std::pair<qint64, HistoryEntry>>> unsentHistory(int limit);
    // Those entries are on the server now, each at its sequence there (by place).
    bool historySent(const QList<std::pair<qint64, qint64>>& sequences);
    // Takes the server's history rows in, with the new last history sequence read.
    bool addHistory(const QList<HistoryEntry>& entries, qint64 lastSequence);
    qint64 lastHistorySequence();
    // The history of the idea with that id, oldest first, read from the jar's file alone.
    static QList<HistoryEntry> historyOf(const QString& file, const QUuid& id);

    struct Counts {
        QList<qint64> records; // per entity
        qint64 deletions = 0;
    };
    std::optional<Counts> pendingCounts();

    // When rows last came in from the server and last went out to it.
    enum class Stamp { lastImport, lastExport };
    void stamp(Stamp which, const QDateTime& when);
    std::optional<QDateTime> stamped(Stamp which);

private:
    explicit MirrorLedger(std::unique_ptr<SqliteStore> store);
    sqlite::Connection& db();
    bool setUp(const QString& server, QString* error);
    bool addColumns(const persist::Entity& entity);
    // The file was last mirrored to another server: its import starts over.
    bool forgetServer();
    std::optional<QVariant> meta(const QString& name);
    bool setMeta(const QString& name, const QVariant& value);
    bool externals(int entity, qint64 key, QStringList& into);
    void removeExternals(const QStringList& references);

    // The parts of pending and pushed (MirrorLedgerOutgoing.cpp).
    std::optional<QList<Outgoing>> readPending(int entity, int limit, qint64 byteBudget);
    bool nameRecord(int entity, Outgoing& row);
    struct Pushing;
    bool takeMerged(int entity, const Pushed& record, Pushing& pushing);

    // The parts of apply (MirrorLedgerIncoming.cpp).
    struct Applying;
    // Whether the record already holds this version of the server's row, or a later one.
    bool holds(int entity, const mirror::ServerRow& row);
    bool prewriteFiles(Applying& applying, const QList<mirror::ServerRow>& rows);
    bool noteRefusals(Applying& applying, const QList<mirror::Refusal>& refused, const QList<qint64>& settled);
    bool settle(Applying& applying, qint64 sequence, const QString& recordName);
    bool applyRow(Applying& applying, const mirror::ServerRow& row);
    bool removeRecord(Applying& applying, qint64 key);
    bool updateRecord(Applying& applying, const mirror::ServerRow& row, qint64 key);
    bool insertRecord(Applying& applying, const mirror::ServerRow& row);
    bool bindRow(Applying& applying, sqlite::Statement& stmt, int first, const mirror::ServerRow& row);

    // External data a transaction is about to name, written to files of its own before the
    // transaction takes the write lock, so no save of the jar waits while a large recording is
    // written. By the owner's number (a row's sequence or a record's key), then attribute
    // (MirrorLedgerFiles.cpp).
    struct Prewritten {
        QHash<qint64, QHash<int, QString>> references;
        QStringList files;
        QSet<QString> named; // the files a statement of the transaction names
    };
    static bool hasExternal(const persist::Entity& entity, const QVariantList& values);
    bool prewrite(const persist::Entity& entity, qint64 owner, const QVariantList& values, Prewritten& into);
    // Binds every attribute's value from `first` on; prewritten ones by their file's reference.
    bool bindWith(sqlite::Statement& stmt, int first, const persist::Entity& entity, qint64 owner,
                  const QVariantList& values, Prewritten& files, QStringList& written);
    // Once the transaction ended: removes the files it does not name, or all when it failed.
    void settleFiles(Prewritten& files, bool committed);
    // Notes a row seen on the server as the landmark, when it is above the one noted
    // (MirrorLedgerLandmark.cpp).
    bool noteLandmark(const Landmark& seen);
    bool forgetLandmark();
    // Before a copy another computer removed goes here: what was changed on it since it was made
    // goes to the copy that stays, as a change of that copy still to send
    // (MirrorLedgerCopies.cpp).
    bool handOver(int entity, qint64 removedKey);
    // One entry of the history, unless the history holds it already.
    bool noteHistory(const HistoryEntry& entry);

    std::unique_ptr<SqliteStore> store_;
};

} // namespace blumo
