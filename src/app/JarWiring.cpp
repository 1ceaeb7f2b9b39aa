/*
 * Gathers what a store needs to run on this computer: the services passed in, the backend that
 * opens the jar, and the folders. The store gets bare pointers to all of them.
 */
#include "app/JarWiring.h"

#include "common/AppFolder.h"
#include "common/BuildConfig.h"
#include "common/RunLog.h"
#include "platform/modules/OnFirstUse.h"
#include "platform/postgres/JarBackend.h"
#include "platform/sqlite/SqliteStore.h"

#include <memory>

namespace blumo {

LinuxJar::LinuxJar(Settings& settings, Clock& clock, Scheduler& scheduler, int busyMilliseconds)
    : settings_(settings), clock_(clock), scheduler_(scheduler), busyMilliseconds_(busyMilliseconds)
{
}

// Defined here because destroying the accounts needs the whole CloudAccount type, which the header
// only declares.
LinuxJar::~LinuxJar() = default;

Store::Services LinuxJar::services()
{
    JarBackend backend = jarBackend(settings_, scheduler_, MirrorOptions(), busyMilliseconds_);
    // A later call may make the vector grow, but that moves the owning pointers and not the
    // accounts, so pointers given out earlier stay good.
    accounts_.push_back(std::move(backend.account));

    Store::Services s;
    s.settings = &settings_;
    s.clock = &clock_;
    s.scheduler = &scheduler_;
    s.account = accounts_.back().get();
    s.open = std::move(backend.open);
    // A failed open is logged with its reason and answered with null.
    s.openReadOnly = [](const persist::Schema& schema, const QString& file) -> std::unique_ptr<persist::Container> {
        QString error;
        std::unique_ptr<SqliteStore> store = SqliteStore::openReadOnly(schema, file, &error);
        if (!store)
            runLog(QStringLiteral("jar store: cannot read it either: %1").arg(error));
        return store;
    };
    s.audioDuration = audioFileDurationOnFirstUse;
    s.folder = appFolder();
    s.legacyFolder = legacyAppFolder();
    s.cloudContainer = QString::fromLatin1(build::cloudContainer);
    return s;
}

} // namespace blumo
