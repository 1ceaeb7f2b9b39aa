// The running companion on a real display (run under the test desktop): the time from starting
// blumo to the creature on screen with a jar of N ideas, then, at rest, the processor time, the
// wake-ups (context switches of all its threads) per second and the resident memory.
//   bench_companion_rest [--ideas N] [--rest SECONDS] [--binary PATH]
//                        (defaults: 1000 and 10000 ideas, 60 s, the blumo of this build)
// Prints figures; never fails on time.
#include "common/AppFolder.h"

#include "FillJar.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace blumo;

namespace {

QString read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Processor seconds used so far by the process, all threads.
double cpuSeconds(qint64 pid)
{
    const QString stat = read(QStringLiteral("/proc/%1/stat").arg(pid));
    const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Context switches of every thread: each one is the process waking up or being woken.
qint64 switches(qint64 pid)
{
    qint64 total = 0;
    for (const QString& task :
         QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& line :
             read(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(task)).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("voluntary_ctxt_switches"))
                || line.startsWith(QLatin1String("nonvoluntary_ctxt_switches")))
                total += line.section(QLatin1Char(':'), 1).trimmed().toLongLong();
    return total;
}

double residentMiB(qint64 pid)
{
    for (const QString& line : read(QStringLiteral("/proc/%1/status").arg(pid)).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("VmRSS:")))
            return line.section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0).toDouble() / 1024.0;
    return 0;
}

bool creatureShown()
{
    QProcess p;
    p.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QStringLiteral("^blumo$")});
    p.waitForFinished(5000);
    return !p.readAllStandardOutput().trimmed().isEmpty();
}

void measure(const QString& binary, int ideas, int restSeconds)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    fillJar(appFolder(), QDateTime::currentDateTimeUtc(), ideas, ideas / 10);

    QProcess blumo;
    blumo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    blumo.start(binary, {});
    if (!blumo.waitForStarted(5000)) {
        std::printf("blumo did not start\n");
        return;
    }
    while (!creatureShown() && timer.elapsed() < 20000)
        QThread::msleep(5);
    const double shownMs = double(timer.elapsed());
    // On a busy machine the wall time is mostly waiting for a core: the processor time blumo used
    // up to then is the steadier figure.
    const double startCpuMs = 1000.0 * cpuSeconds(blumo.processId());
    if (blumo.state() != QProcess::Running || !creatureShown()) {
        std::printf("%5d ideas: the creature never showed\n", ideas);
        return;
    }
    std::printf("%5d ideas: start to creature on screen %.0f ms, %.0f ms of processor time by then (goal 250 ms "
                "with 10,000; polled with xdotool, which adds up to ~10 ms)\n",
                ideas, shownMs, startCpuMs);

    // The launch's own work settles first: the first transcription check, a sync pass, and on a
    // first start the meaning of every idea, computed in the background (minutes for 10,000).
    const qint64 pid = blumo.processId();
    QThread::sleep(5);
    for (double before = cpuSeconds(pid); timer.elapsed() < 600000;) {
        QThread::sleep(2);
        const double now = cpuSeconds(pid);
        if (now - before < 0.04)
            break;
        before = now;
    }
    std::printf("%5d ideas: settled %.0f s after the start\n", ideas, timer.elapsed() / 1000.0);
    const double cpu0 = cpuSeconds(pid);
    const qint64 switches0 = switches(pid);
    QElapsedTimer rest;
    rest.start();
    QThread::sleep(restSeconds);
    const double seconds = rest.elapsed() / 1000.0;
    const double cpu = cpuSeconds(pid) - cpu0;
    const qint64 wakes = switches(pid) - switches0;
    std::printf("%5d ideas: at rest over %.0f s: processor %.3f %% of one core (goal under 0.5 %%), "
                "%.1f wake-ups per second, resident memory %.1f MiB (goal under 100 MB)\n",
                ideas, seconds, 100.0 * cpu / seconds, double(wakes) / seconds, residentMiB(pid));
    blumo.terminate();
    if (!blumo.waitForFinished(5000))
        blumo.kill();
    blumo.waitForFinished(2000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("no display: run under scripts/test-desktop\n");
        return 0;
    }
    QList<int> counts{1000, 10000};
    int restSeconds = 60;
    QString binary = QStringLiteral(BLUMO_BINARY);
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--ideas"))
            counts = {args[i + 1].toInt()};
        else if (args[i] == QLatin1String("--rest"))
            restSeconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--binary"))
            binary = args[i + 1];
    }
    for (const int n : counts)
        measure(binary, n, restSeconds);
    return 0;
}
