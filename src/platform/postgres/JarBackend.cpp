/*
 * Chooses between a plain local file and one mirrored to a server, and packs the choice as an
 * opener and an account. The setting is read once, when jarBackend runs; the opener keeps copies
 * of what it needs and does its work when called. A null store from the opener means it could not
 * open, with the reason in the run log.
 */
#include "platform/postgres/JarBackend.h"

#include "common/RunLog.h"
#include "platform/postgres/MirroredStore.h"
#include "platform/postgres/PgCloudAccount.h"
#include "platform/sqlite/LocalCloudAccount.h"
#include "platform/sqlite/SqliteRecovery.h"
#include "platform/sqlite/SqliteStore.h"

namespace blumo {

namespace {

std::unique_ptr<SqliteStore> openLocal(const persist::Schema& schema, const QString& file, int busyMilliseconds)
{
    // A failure is logged here, so callers just pass the null on.
    QString error;
    std::unique_ptr<SqliteStore> store = openMendingDamage(schema, file, &error, busyMilliseconds);
    if (!store)
        runLog(QStringLiteral("jar store: %1").arg(error));
    return store;
}

} // namespace

namespace {

QString cloudUrl(const Settings& settings)
{
    // Unset and blank both come out empty, which jarBackend takes as no server.
    return settings.textValue(QString::fromLatin1(cloudUrlKey.name)).value_or(QString()).trimmed();
}

} // namespace

QString serverName(const Settings& settings)
{
    const QString url = cloudUrl(settings);
    const std::optional<CloudServer> server = url.isEmpty() ? std::nullopt : parseCloudUrl(url);
    return server ? server->display : QString();
}

JarBackend jarBackend(const Settings& settings, Scheduler& scheduler, MirrorOptions options, int busyMilliseconds)
{
    const QString url = cloudUrl(settings);
    JarBackend backend;
    if (url.isEmpty()) {
        backend.open = [busyMilliseconds](const persist::Schema& schema, const QString& file,
                                          const std::optional<QString>&) -> std::unique_ptr<persist::Container> {
            return openLocal(schema, file, busyMilliseconds);
        };
        backend.account = std::make_unique<LocalCloudAccount>(settings, scheduler);
        return backend;
    }

    QString why;
    // A bad address does not stop here: the account is still made, with no server, and the opener
    // refuses later, when a cloud store is asked for.
    const std::optional<CloudServer> server = parseCloudUrl(url, &why);
    backend.account = std::make_unique<PgCloudAccount>(server);
    // Captured by value, because the opener outlives this call's locals.
    backend.open = [server, why, options,
                    busyMilliseconds](const persist::Schema& schema, const QString& file,
                                      const std::optional<QString>& cloud) -> std::unique_ptr<persist::Container> {
        // Without a cloud name the file opens alone, even if the address is unusable.
        if (!cloud)
            return openLocal(schema, file, busyMilliseconds);
        if (!server) {
            runLog(QStringLiteral("cloud.url cannot be used: %1").arg(why));
            return nullptr;
        }
        // Both refusals come before openLocal, so they leave the file untouched.
        if (!isValidSchemaName(*cloud)) {
            runLog(QStringLiteral("cloud: \"%1\" cannot name a schema on the server").arg(*cloud));
            return nullptr;
        }
        std::unique_ptr<SqliteStore> local = openLocal(schema, file, busyMilliseconds);
        if (!local)
            return nullptr;
        // Built only once the local store is open, on the same file.
        auto mirror = std::make_unique<PgMirror>(*server, *cloud, schema, file, options);
        auto store = std::make_unique<MirroredStore>(std::move(local), std::move(mirror));
        // The local pointer was moved from, so the mirror is reached through the store, which now
        // owns both.
        store->mirror().start();
        runLog(QStringLiteral("cloud: the jar is mirrored to %1, schema %2").arg(server->display, *cloud));
        return store;
    };
    return backend;
}

} // namespace blumo
