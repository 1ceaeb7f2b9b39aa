#include "app/JarWiring.h"

#include "common/AppFolder.h"
#include "common/BuildConfig.h"
#include "common/RunLog.h"
#include "platform/ffmpeg/AudioDuration.h"
#include "platform/sqlite/LocalCloudAccount.h"
#include "platform/sqlite/SqliteStore.h"

#include <memory>

namespace blumo {

Store::Services linuxStoreServices(Settings& settings, Clock& clock, Scheduler& scheduler)
{
    // Lives as long as the shared store it serves: for the rest of the process.
    static std::unique_ptr<LocalCloudAccount> account;
    account = std::make_unique<LocalCloudAccount>(settings, scheduler);

    Store::Services s;
    s.settings = &settings;
    s.clock = &clock;
    s.scheduler = &scheduler;
    s.account = account.get();
    s.open = [&settings](const persist::Schema& schema, const QString& file,
                         const std::optional<QString>& cloudContainer) -> std::unique_ptr<persist::Container> {
        // A server named in "cloud.url" cannot be mirrored by this build: that is the "cannot
        // open with the cloud" case, and the jar falls back to this computer alone.
        if (cloudContainer && !settings.textValue(QString::fromLatin1(cloudUrlKey.name)).value_or(QString()).isEmpty())
            return nullptr;
        QString error;
        std::unique_ptr<SqliteStore> store = SqliteStore::open(schema, file, &error);
        if (!store)
            runLog(QStringLiteral("jar store: %1").arg(error));
        return store;
    };
    s.audioDuration = audioFileDuration;
    s.folder = appFolder();
    s.legacyFolder = legacyAppFolder();
    s.cloudContainer = QString::fromLatin1(build::cloudContainer);
    return s;
}

} // namespace blumo
