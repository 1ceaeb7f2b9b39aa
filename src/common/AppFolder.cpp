/*
 * Builds the app's folder paths from the XDG variables or their defaults under the home folder;
 * only appFolder, and recordingsFolder through it, creates anything.
 */
#include "common/AppFolder.h"

#include <QDir>

namespace blumo {

namespace {

QString xdgDir(const char* variable, const char* fallbackUnderHome)
{
    // With /data/ the result is /data; with the relative data, or the variable unset, it is the
    // fallback.
    const QString set = qEnvironmentVariable(variable);
    // XDG base directories: a relative path is to be ignored.
    if (!set.isEmpty() && QDir::isAbsolutePath(set))
        return QDir::cleanPath(set);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome));
}

} // namespace

QString appFolder()
{
    const QString folder = xdgDir("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Blumo");
    // Creates the app folder as well, being a parent of this path.
    QDir().mkpath(folder + QStringLiteral("/Recordings"));
    return folder;
}

QString recordingsFolder()
{
    return appFolder() + QStringLiteral("/Recordings");
}

QString legacyAppFolder()
{
    return xdgDir("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Blumo for Mac");
}

QString configFolder()
{
    return xdgDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("/blumo");
}

QString autostartFolder()
{
    return xdgDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("/autostart");
}

} // namespace blumo
