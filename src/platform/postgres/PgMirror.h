#pragma once

#include "platform/PersistentStore.h"
#include "platform/postgres/CloudUrl.h"
#include "platform/postgres/MirrorSession.h"

#include <QObject>

#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace blumo {

class MirrorWorker;

struct MirrorOptions {
    double catchUpSeconds = 60;
    double firstRetrySeconds = 2;
    double longestRetrySeconds = 60;
    MirrorLimits limits;
};

// Keeps the jar's file and the user's server in step, on a thread of its own with its own
// connections to both. Exports follow every local save; an export announced by another device
// wakes an import at once, and a timer catches up in case an announcement was missed. After a
// failure it tries again, waiting longer each time. What it has to say comes back on the main
// thread. The thread waits on its sockets alone, with nothing of Qt's event loops; it stops with
// the application object at the latest, since the shared store that owns it outlives that
// object, and the program's statics with it.
class PgMirror : public QObject {
public:
    using Options = MirrorOptions;

    PgMirror(CloudServer server, QString schemaName, persist::Schema schema, QString file, Options options);
    // Lets the round under way finish, for a second and a half at most before every wait on
    // the server gives up, and stops.
    ~PgMirror() override;
    PgMirror(const PgMirror&) = delete;
    PgMirror& operator=(const PgMirror&) = delete;

    // Main thread. Set before start().
    // One per finished setup, import and export (an import or export with nothing to move is
    // not an event).
    std::function<void(const persist::CloudEvent&)> onEvent;
    // An import changed local records.
    std::function<void()> onRemoteChange;
    // A line worth a trace: progress of an explicit sync, rows the server held that do not fit.
    std::function<void(const QString&)> onNote;

    // Sets up, imports and exports, then keeps listening.
    void start();
    // Something was saved here: export it soon. Calls in a burst make one export.
    void exportSoon();
    // One export and import now, past any wait after a failure; `done` tells whether setup,
    // export and import all succeeded.
    void syncNow(std::function<void(bool ok)> done);

    const CloudServer& server() const { return server_; }

private:
    friend class MirrorWorker;
    void deliver(std::function<void()> fn);
    void run();
    void stop();

    CloudServer server_;
    std::unique_ptr<MirrorWorker> worker_;
    std::thread thread_;
    std::future<void> finished_;
    bool stopped_ = false;
};

} // namespace blumo
