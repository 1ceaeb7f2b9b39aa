#pragma once

#include "platform/PersistentStore.h"
#include "platform/postgres/MirrorLedger.h"
#include "platform/postgres/PgConnection.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

namespace blumo {

// How much one round trip to the server carries.
struct MirrorLimits {
    int ideaBatch = 250;
    int audioBatch = 8;
    qint64 audioBatchBytes = qint64(32) << 20;
    int deletionBatch = 250;
    // What a row from the server may hold to be taken.
    mirror::RowLimits rows;
};

// The mirror's conversation with the server over one connection: setting up the schema,
// exporting what is pending here, importing what is new there. Blocking; it belongs to the
// thread that made it.
//
// Every write reaching the server takes the next value of one sequence while holding a lock
// that only writers take, so rows become visible in sequence order and an import that reads
// past a sequence never misses a row below it. The later write reaching the server wins.
class MirrorSession {
public:
    using Limits = MirrorLimits;
    struct Outcome {
        bool ok = true;
        QString error;
        int records = 0; // rows sent or received
        int changed = 0; // local records an import changed, or an export's merge rewrote
        int refused = 0; // rows from the server newly refused: they do not fit the jar
        int resend = 0;  // records an import found missing on the server: to be exported
        // Why this computer is filling the server again (it was restored or made anew); empty
        // when it is not.
        QString startedOver;
    };
    using Progress = std::function<void(const QString& line)>;

    // A connection attempt gives up as soon as `abandon` (when given) turns true.
    MirrorSession(QString url, QString schema, MirrorLedger& ledger, Limits limits = MirrorLimits(),
                  const std::atomic<bool>* abandon = nullptr);
    ~MirrorSession();
    MirrorSession(const MirrorSession&) = delete;
    MirrorSession& operator=(const MirrorSession&) = delete;

    bool isConnected() const;
    // Connects, makes whatever part of the schema is missing and listens for other devices.
    Outcome setUp();
    Outcome exportPending(const Progress& progress = {});
    Outcome importNew(const Progress& progress = {});
    void disconnect();

    int socket() const;
    // Reads what the server sent: how many exports other devices announced, or -1 when the
    // connection is gone.
    int poll();

private:
    struct Batch {
        int records = 0;
        qint64 bytes = 0; // of external data beyond the first record; 0: no bound
    };
    Batch batchFor(const persist::Entity& entity) const;
    Outcome fail(const QString& error);

    // The setup's steps: each false, with the server's error, when it failed.
    // Connects when not connected, and sets what the conversation relies on.
    bool connectAndSet(QString& error);
    // Inside the setup's transaction: the schema, its sequence and tables, made where missing.
    bool makeSchema(QString& error);
    // The entity's table, made or given the columns it lacks, and its index on the sequence.
    bool makeTable(const persist::Entity& entity, QString& error);
    bool execute(const QByteArray& sql, QString& error);
    // Whether the schema holds a relation of this qualified name.
    bool exists(const QString& name, bool* found, QString& error);
    // A name in the schema, quoted.
    QString qualified(const QString& name) const;

    // Runs `work` in one transaction, committed when it answers true; `writing` first takes the
    // lock every writer of the mirror's tables takes.
    bool inTransaction(const std::function<bool()>& work, QString* error, bool writing = false);
    // The entries of the jar's history the server does not hold yet go up.
    bool sendHistory(Outcome& outcome, QString& error);
    // Writes a batch of pending records of one entity, each merged field by field with what the
    // server holds; `pushed` says what the server now holds of each.
    bool sendMerged(int entity, const QList<MirrorLedger::Outgoing>& rows, QList<MirrorLedger::Pushed>& pushed,
                    QString& error);
    // A record as the server holds it, with the sequence and time of each field's last change.
    struct Held {
        mirror::ServerRow row;
        std::optional<QJsonObject> fields;
    };
    // Writes rows of one entity, each as upsertParameters() of `params`.
    bool writeRows(int entity, const QList<PgParam>& params, QString& error);
    // What the server holds of these records, by record name; none when it could not be read.
    std::optional<QHash<QString, Held>> heldOnServer(int entity, const QList<MirrorLedger::Outgoing>& rows,
                                                     QString& error);
    // Merges the fields written here into those the server holds (`values`, `fields`), noting
    // each value that loses a contest in the history.
    bool mergeFields(const persist::Entity& entity, const MirrorLedger::Outgoing& out, qint64 sequence, qint64 now,
                     QVariantList& values, QJsonObject& fields, QList<MirrorLedger::HistoryEntry>& replaced,
                     QString& error);
    // Reads what is new on the server for one entity, batch by batch, into the jar; false with
    // `outcome` failed when it could not.
    bool importEntity(int entity, Outcome& outcome, const Progress& progress);
    // The history of values merges replaced, on any computer.
    bool importHistory(Outcome& outcome);
    // Whether the server is still the one this computer filled: the same cluster, the same
    // schema, the same tables, and a sequence no lower than any seen. When it is not, every
    // record here goes up again and everything there is read again.
    bool checkServer(Outcome& outcome);
    // Whether the server still holds the row this computer saw last at the top of its sequence:
    // when it does not, `why` says so. False, with `error`, when the server cannot be asked.
    bool checkLandmark(QString& why, QString& error);
    // Reads again the rows refused before, as far as the server still holds them.
    bool retryRefused(Outcome& outcome);

    QString url_;
    QString schema_;
    MirrorLedger& ledger_;
    Limits limits_;
    const std::atomic<bool>* abandon_;
    std::unique_ptr<PgConnection> conn_;
    bool retried_ = false; // refused rows were read again on this connection
};

} // namespace blumo
