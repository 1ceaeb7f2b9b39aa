#include "common/RunLog.h"

#include "common/AppFolder.h"

#include <QFile>
#include <QLocale>
#include <QTime>

namespace blumo {

namespace {

// The locale's time style with seconds and without a date or zone ("14:03:07", "2:03:07 PM").
QString timeOfDay()
{
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("ss")))
        format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(QTime::currentTime(), format);
}

} // namespace

void runLog(const QString& message)
{
    const QByteArray line = (timeOfDay() + QLatin1Char(' ') + message + QLatin1Char('\n')).toUtf8();
    QFile file(appFolder() + QStringLiteral("/run.log"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(line);
        return;
    }
    // The file could not be opened for appending: the line becomes the whole file.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(line);
}

} // namespace blumo
