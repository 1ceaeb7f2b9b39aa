#include "app/JarWiring.h"

#include "common/AppFolder.h"
#include "common/BuildConfig.h"
#include "common/RunLog.h"
#include "platform/modules/OnFirstUse.h"
#include "platform/postgres/JarBackend.h"
#include "platform/sqlite/SqliteStore.h"

#include <memory>

namespace blumo {

Store::Services linuxStoreServices(Settings& settings, Clock& clock, Scheduler& scheduler, int busyMilliseconds)
{
    // Lives as long as the shared store it serves: for the rest of the process.
    static std::unique_ptr<CloudAccount> account;
    JarBackend backend = jarBackend(settings, scheduler, MirrorOptions(), busyMilliseconds);
    account = std::move(backend.account);

    Store::Services s;
    s.settings = &settings;
    s.clock = &clock;
    s.scheduler = &scheduler;
    s.account = account.get();
    s.open = std::move(backend.open);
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
