#include "common/DataFiles.h"

#include "common/BuildConfig.h"

#include <QFileInfo>

namespace blumo {

namespace {

// The folders to look in, first match wins. A program of the build tree uses the build's data;
// an installed one never looks there, so a developer's build tree can neither stand in for nor
// shadow what the install put in place.
QStringList dataRoots()
{
    QStringList roots;
    const QString overridden = qEnvironmentVariable("BLUMO_DATA_DIR");
    if (!overridden.isEmpty())
        roots << overridden;
    const QString buildData = QString::fromUtf8(build::buildDataDir);
    const QString buildTree = QFileInfo(QFileInfo(buildData).absolutePath()).canonicalFilePath();
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (program.isEmpty() || (!buildTree.isEmpty() && program.startsWith(buildTree + QLatin1Char('/'))))
        roots << buildData;
    // A relocated install: <prefix>/bin/blumo next to <prefix>/share/blumo.
    if (!program.isEmpty())
        roots << QFileInfo(program).absolutePath() + QStringLiteral("/../share/blumo");
    roots << QString::fromUtf8(build::installDataDir);
    return roots;
}

} // namespace

QString dataFile(const QString& relativePath)
{
    for (const QString& root : dataRoots()) {
        const QString path = root + QLatin1Char('/') + relativePath;
        if (QFileInfo::exists(path))
            return QFileInfo(path).canonicalFilePath();
    }
    return {};
}

} // namespace blumo
