#pragma once

#include "platform/CloudAccount.h"
#include "platform/postgres/CloudUrl.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace blumo {

// What one look at the server found, as far as the account status goes.
struct AccountProbe {
    enum class Stage { connect, check, answered };
    Stage stage = Stage::connect;
    QString sqlstate;           // of the failure, when the server gave one
    bool needsPassword = false; // the server asked for a password and none was to be found
    bool usable = false;        // answered: the schema can be used (or made) by this user
};

// The account status for what the probe found: 1 usable, 2 refused on the schema, 4 the login
// refused, 0 not reached; nothing for a failure the status cannot describe.
std::optional<int> accountStatus(const AccountProbe& probe);

// Connects to the server and asks whether the user may use (or make) the schema. Blocking; a
// connection attempt gives up when `abandon` turns true.
AccountProbe probeAccount(const QString& url, const QString& schemaName, const std::atomic<bool>* abandon = nullptr);

// The account of a jar mirrored to the user's own server. Each question is answered from a
// thread of its own, so the main thread never waits on the network; the answer comes back on
// the main thread. Without a usable server address the check fails.
class PgCloudAccount : public QObject, public CloudAccount {
public:
    explicit PgCloudAccount(std::optional<CloudServer> server) : server_(std::move(server)) {}
    ~PgCloudAccount() override;

    void status(const QString& container, std::function<void(std::optional<int>)> done) override;

private:
    std::optional<CloudServer> server_;
    QList<QPointer<QThread>> probes_;
    std::atomic<bool> closing_{false};
};

} // namespace blumo
