#include "common/DataFiles.h"

#include "common/BuildConfig.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace blumo {

QString dataFile(const QString& relativePath)
{
    QStringList roots;
    const QString overridden = qEnvironmentVariable("BLUMO_DATA_DIR");
    if (!overridden.isEmpty())
        roots << overridden;
    roots << QString::fromUtf8(build::buildDataDir) << QString::fromUtf8(build::installDataDir);
    // A relocated install: <prefix>/bin/blumo next to <prefix>/share/blumo.
    if (QCoreApplication::instance())
        roots << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/blumo");
    for (const QString& root : roots) {
        const QString path = root + QLatin1Char('/') + relativePath;
        if (QFileInfo::exists(path))
            return QFileInfo(path).canonicalFilePath();
    }
    return {};
}

} // namespace blumo
