// blumo in the test desktop's Wayland session (sway headless with XWayland, started by
// scripts/test-desktop start wayland):
//   - the window in front: sway moves the focus (asked over its IPC socket), the watcher reports
//     the new window; and the watcher's processor time while nothing changes;
//   - the companion key: wtype presses and releases it, sway's bindings run `blumo key press` and
//     `release`, the running companion shows the listening card on XWayland.
//   bench_wayland_session [--rounds N] [--idle SECONDS]      (defaults: 10 rounds, 10 s)
// Prints figures; never fails on time. Every wait is bounded.
#include "context/ContextWatcher.h"
#include "platform/qt/QtScheduler.h"
#include "platform/wayland/WlrToplevels.h"
#include "support/SwaySession.h"
#include "support/WaitUntil.h"

#include "Timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace blumo;
using namespace blumo::test;

namespace {

QString var(const char* name)
{
    return qEnvironmentVariable(name);
}

// Milliseconds of the system-wide monotonic clock, the same in every process.
double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

void report(const char* what, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("%-52s no measurement\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s median %7.1f ms  p90 %7.1f ms  max %7.1f ms  (%zu)\n", what, ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 9 / 10)], ms.back(), ms.size());
}

// Run as the session's user inside XWayland: prints the monotonic time of every map and unmap of
// blumo's card panel, one line each.
int watchCard()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    std::printf("ready\n");
    std::fflush(stdout);
    const auto isCard = [dpy](Window w) {
        char* name = nullptr;
        const bool card = XFetchName(dpy, w, &name) && name && QByteArray(name) == "blumo card";
        if (name)
            XFree(name);
        return card;
    };
    for (;;) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == MapNotify && isCard(event.xmap.window))
            std::printf("map %.3f\n", monotonicMs());
        else if (event.type == UnmapNotify && isCard(event.xunmap.window))
            std::printf("unmap %.3f\n", monotonicMs());
        else
            continue;
        std::fflush(stdout);
    }
}

class Session {
public:
    bool open() { return home.isValid() && user.open(home.path()); }

    ~Session()
    {
        for (auto& p : processes) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    std::unique_ptr<QProcess> asUser(const QString& program, const QStringList& args)
    {
        return user.start(program, args);
    }

    bool runAsUser(const QString& program, const QStringList& args) { return user.run(program, args) == 0; }

    QProcess* keep(std::unique_ptr<QProcess> p)
    {
        processes.push_back(std::move(p));
        return processes.back().get();
    }

    // A command over sway's IPC socket (RUN_COMMAND), without starting swaymsg.
    bool swayCommand(const QString& command)
    {
        if (ipc.state() != QLocalSocket::ConnectedState) {
            ipc.connectToServer(var("BLUMO_TEST_SWAYSOCK"));
            if (!ipc.waitForConnected(2000))
                return false;
        }
        const QByteArray payload = command.toUtf8();
        QByteArray message("i3-ipc");
        quint32 header[2] = {qToLittleEndian(quint32(payload.size())), qToLittleEndian(quint32(0))};
        message.append(reinterpret_cast<const char*>(header), sizeof(header));
        message.append(payload);
        ipc.write(message);
        if (!ipc.waitForBytesWritten(2000))
            return false;
        QByteArray reply;
        while (reply.size() < 14 || reply.size() < 14 + qFromLittleEndian<quint32>(reply.constData() + 6)) {
            if (!ipc.waitForReadyRead(2000))
                return false;
            reply += ipc.readAll();
        }
        return reply.contains("\"success\": true") || reply.contains("\"success\":true");
    }

    QTemporaryDir home;
    SwaySession user;
    std::vector<std::unique_ptr<QProcess>> processes;
    QLocalSocket ipc;
};

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

void windowInFront(Session& s, int rounds, int idleSeconds)
{
    const QStringList titles{QStringLiteral("bench one"), QStringLiteral("bench two")};
    for (const QString& title : titles) {
        s.keep(s.asUser(QStringLiteral("foot"),
                        {QStringLiteral("--title"), title, QStringLiteral("sleep"), QStringLiteral("600")}));
        if (!waitUntil([&] { return s.swayCommand(QStringLiteral("[title=\"^%1$\"] focus").arg(title)); }, 10000)) {
            std::printf("no foot window titled %s\n", qPrintable(title));
            return;
        }
    }
    WlrToplevels desktop(s.user.displayPath());
    if (!desktop.problem().isEmpty()) {
        std::printf("the window in front: %s\n", qPrintable(desktop.problem()));
        return;
    }
    QtScheduler scheduler;
    ContextWatcher watcher(desktop, desktop, scheduler);
    std::optional<WorkContext> last;
    watcher.onChange = [&](const std::optional<WorkContext>& c) { last = c; };
    watcher.start();
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const QString title = titles[(i + 1) % 2];
        const double start = monotonicMs();
        if (!s.swayCommand(QStringLiteral("[title=\"^%1$\"] focus").arg(title)))
            continue;
        if (waitUntil([&] { return last && last->window == title; }, 3000))
            ms.push_back(monotonicMs() - start);
    }
    report("sway focus change to the watcher's report", ms);

    // Idle in a bare event loop: a polling wait would cost processor of its own.
    const double before = cpuMs();
    QEventLoop idle;
    QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    std::printf("%-52s %7.1f ms of processor in %d s (%.3f %%)\n", "the watcher idle under sway (this process)",
                cpuMs() - before, idleSeconds, (cpuMs() - before) / (idleSeconds * 10.0));
}

void companionKey(Session& s, int rounds)
{
    // No first-use cards: the card panel shows only what the key asks for.
    const QString config = s.home.path() + QStringLiteral("/config/blumo");
    QDir().mkpath(config);
    QFile settings(config + QStringLiteral("/settings.json"));
    if (!settings.open(QIODevice::WriteOnly) || settings.write("{\"saidOnMac\": 1, \"askedForContext\": true}\n") <= 0)
        return;
    settings.close();
    for (const QString& folder : {s.home.path() + QStringLiteral("/config"), config, settings.fileName()})
        if (chown(folder.toUtf8().constData(), s.user.uid, s.user.gid) != 0)
            return;
    if (!s.runAsUser(QStringLiteral(BLUMO_BINARY), {QStringLiteral("setup-keys")})) {
        std::printf("blumo setup-keys failed in sway\n");
        return;
    }
    QProcess* cards = s.keep(s.asUser(QCoreApplication::applicationFilePath(), {QStringLiteral("--watch-card")}));
    if (!cards->waitForReadyRead(10000) || !cards->readLine().startsWith("ready")) {
        std::printf("cannot watch XWayland's windows as the session's user\n");
        return;
    }
    s.keep(s.asUser(QStringLiteral(BLUMO_BINARY), {}));
    // Started once its socket listens and its creature shows on XWayland (whose clients are the
    // session user's only).
    const auto creatureShows = [&] {
        return s.runAsUser(QStringLiteral("xdotool"),
                           {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                            QStringLiteral("^blumo$")});
    };
    if (!waitUntil([&] { return QFileInfo::exists(s.user.companionSocket()) && creatureShows(); }, 15000)) {
        std::printf("the companion did not start in sway\n");
        return;
    }
    // Lines from the card watcher: "map T" or "unmap T".
    QList<QByteArray> seen;
    const auto next = [&](const QByteArray& kind, int ms) -> std::optional<double> {
        const bool got = waitUntil(
            [&] {
                while (cards->canReadLine())
                    seen.append(cards->readLine().trimmed());
                return std::any_of(seen.begin(), seen.end(),
                                   [&](const QByteArray& l) { return l.startsWith(kind + ' '); });
            },
            ms);
        if (!got)
            return std::nullopt;
        const auto it =
            std::find_if(seen.begin(), seen.end(), [&](const QByteArray& l) { return l.startsWith(kind + ' '); });
        const double at = it->mid(kind.size() + 1).toDouble();
        seen.erase(seen.begin(), it + 1);
        return at;
    };
    const auto tap = [&] {
        return s.runAsUser(QStringLiteral("wtype"),
                           {QStringLiteral("-P"), QStringLiteral("Control_R"), QStringLiteral("-s"),
                            QStringLiteral("100"), QStringLiteral("-p"), QStringLiteral("Control_R")});
    };
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        seen.clear();
        const double pressed = monotonicMs();
        if (!tap())
            continue;
        if (const std::optional<double> shown = next("map", 5000))
            ms.push_back(*shown - pressed);
        // The second tap ends the take (too short to keep); the card goes.
        tap();
        next("unmap", 8000);
    }
    report("key pressed in sway (wtype) to the listening card", ms);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--watch-card")
        return watchCard();
    QCoreApplication app(argc, argv);
    int rounds = 10;
    int idle = 10;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--idle"))
            idle = std::max(1, args[i + 1].toInt());
    }
    Session s;
    if (!SwaySession::running() || !s.open()) {
        std::printf("no Wayland session: run under scripts/test-desktop start wayland\n");
        return 0;
    }
    windowInFront(s, rounds, idle);
    companionKey(s, rounds);
    return 0;
}
