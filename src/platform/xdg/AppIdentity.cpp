#include "platform/xdg/AppIdentity.h"

#include "common/BuildConfig.h"
#include "platform/xdg/DesktopEntries.h"

#include <unistd.h>

namespace blumo {

FrontApplication applicationFor(const DesktopEntries& entries, QString appId, QString windowClass, qint64 processID)
{
    appId.truncate(maxAppIdLength);
    windowClass.truncate(maxAppIdLength);
    if (appId.endsWith(QLatin1String(".desktop")))
        appId.chop(8);

    FrontApplication app;
    app.processID = processID;
    const QString ownID = QString::fromUtf8(build::appID);
    const auto isOurs = [&](const QString& id) {
        return id.compare(QLatin1String("blumo"), Qt::CaseInsensitive) == 0
            || id.compare(ownID, Qt::CaseInsensitive) == 0;
    };
    if (processID == qint64(getpid()) || isOurs(appId) || isOurs(windowClass)) {
        app.bundleID = ownID;
        app.localizedName = QStringLiteral("blumo");
        return app;
    }
    if (appId.isEmpty() && windowClass.isEmpty())
        return app;
    const QString known = appId.isEmpty() ? windowClass : appId;
    if (const auto entry = entries.find(known, windowClass.isEmpty() ? known : windowClass)) {
        app.bundleID = entry->id;
        app.localizedName = entry->name.isEmpty() ? known : entry->name;
    } else {
        app.bundleID = known;
        app.localizedName = known;
    }
    return app;
}

} // namespace blumo
