#include "common/RunLog.h"

#include "common/AppFolder.h"

#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QStringList>
#include <QTime>

#include <cstdlib>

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

void writeLine(const QString& message)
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

// Messages held for one line; workers of a command may log too.
struct Held {
    QMutex lock;
    bool holding = false;
    QString prefix;
    QStringList messages;
};

Held& held()
{
    static Held h;
    return h;
}

void writeHeld()
{
    Held& h = held();
    const QMutexLocker locked(&h.lock);
    if (!h.holding)
        return;
    h.holding = false;
    if (!h.messages.isEmpty())
        writeLine(h.prefix + h.messages.join(QStringLiteral("; ")));
    h.messages.clear();
}

} // namespace

void runLog(const QString& message)
{
    {
        Held& h = held();
        const QMutexLocker locked(&h.lock);
        if (h.holding) {
            h.messages << message;
            return;
        }
    }
    writeLine(message);
}

RunLogAsOneLine::RunLogAsOneLine(const QString& prefix)
{
    // A command that exits on the spot (the jar cannot be opened at all) still leaves its line.
    static const bool atExit = std::atexit(writeHeld) == 0;
    Q_UNUSED(atExit);
    Held& h = held();
    const QMutexLocker locked(&h.lock);
    h.holding = true;
    h.prefix = prefix;
    h.messages.clear();
}

RunLogAsOneLine::~RunLogAsOneLine()
{
    writeHeld();
}

} // namespace blumo
