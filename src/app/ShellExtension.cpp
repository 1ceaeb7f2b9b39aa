/*
 * Matches the blumo extension to the GNOME Shell that is installed: shellRelease() turns the
 * version text into a number, formFor() picks the form for it, runsOn() checks it against a
 * metadata file, and copyForm() puts the files in place.
 */
#include "app/ShellExtension.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace blumo::shellExtension {

namespace {

// GNOME Shell's first release of ES module extensions.
constexpr int firstModuleRelease = 45;
// The oldest GNOME Shell blumo's extension is made for (Debian 12's).
constexpr int firstRelease = 43;

const char* const formFiles[] = {"metadata.json", "extension.js"};

} // namespace

int shellRelease(const QString& versionAnswer)
{
    // At most four digits, so toInt() cannot overflow: "GNOME Shell 45.beta" gives 45, while
    // "GNOME Shell 12345" does not match and gives 0.
    static const QRegularExpression version(QStringLiteral("^GNOME Shell ([0-9]{1,4})(\\.|\\s|$)"));
    const QRegularExpressionMatch match = version.match(versionAnswer.trimmed());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString formFor(int release)
{
    if (release < firstRelease)
        return {};
    return release < firstModuleRelease ? QStringLiteral("43") : QStringLiteral("45");
}

bool runsOn(const QByteArray& metadata, int release)
{
    const QJsonArray versions =
        QJsonDocument::fromJson(metadata).object().value(QStringLiteral("shell-version")).toArray();
    for (const QJsonValue& v : versions) {
        // Only the part before the first dot counts, so "43.9" matches 43. A JSON number instead
        // of a string reads as empty text and matches nothing.
        if (v.toString().section(QLatin1Char('.'), 0, 0) == QString::number(release))
            return true;
    }
    return false;
}

bool copyForm(const QString& formFolder, const QString& extensionFolder)
{
    if (!QDir().mkpath(extensionFolder))
        return false;
    for (const char* name : formFiles) {
        QFile from(formFolder + QLatin1Char('/') + QLatin1String(name));
        if (!from.open(QIODevice::ReadOnly))
            return false;
        QSaveFile to(extensionFolder + QLatin1Char('/') + QLatin1String(name));
        // QSaveFile replaces the target at commit(), so a failed write leaves the earlier copy of
        // that file whole.
        if (!to.open(QIODevice::WriteOnly) || to.write(from.readAll()) < 0 || !to.commit())
            return false;
    }
    return true;
}

} // namespace blumo::shellExtension
