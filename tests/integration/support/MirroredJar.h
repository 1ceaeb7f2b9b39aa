#pragma once

#include "platform/postgres/JarBackend.h"

#include "support/LocalJar.h"

#include <memory>

namespace blumo::test {

// Opens `jar` mirrored to `schema` on the server its settings' "cloud.url" names, with waits
// short enough for tests: announcements bring changes over (the catch-up timer keeps its minute),
// failures are tried again within half a second, and batches are small so a long export is many.
inline std::unique_ptr<Store> openMirrored(LocalJar& jar, const QString& schema, JarBackend& backend,
                                           const mirror::RowLimits& rows = {}, qint64 audioBatchBytes = 0)
{
    MirrorOptions options;
    options.firstRetrySeconds = 0.1;
    options.longestRetrySeconds = 0.5;
    options.limits.ideaBatch = 40;
    options.limits.audioBatch = 2;
    if (audioBatchBytes > 0)
        options.limits.audioBatchBytes = audioBatchBytes;
    options.limits.rows = rows;
    backend = jarBackend(jar.settings, jar.scheduler, options);
    Store::Services s = jar.services();
    s.open = backend.open;
    s.cloudContainer = schema;
    s.audioDuration = [](const QString&) { return 1.5; };
    return Store::open(s);
}

} // namespace blumo::test
