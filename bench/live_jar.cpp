// The delay from `blumo jar add` in a shell to the idea in the running companion's jar, with a
// jar of 10,000 ideas: the companion's store follows the file, the command line writes it. Then
// the delay from another file moved over the jar's to its ideas in the companion. Goal: within a
// second. Prints figures; never fails on time.
#include "common/AppFolder.h"
#include "jar/Store.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtFileWatch.h"
#include "platform/qt/QtScheduler.h"

#include "support/LocalJar.h"

#include "FillJar.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace blumo;

namespace {

constexpr int rounds = 15;

void report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %7.1f ms  max %7.1f ms  (goal 1000 ms, %s)\n", what, ms[ms.size() / 2], ms.back(),
                ms.back() <= 1000 ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The size of the jar: 10,000 ideas unless told.
    const int ideaCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QDir().mkpath(appFolder() + QStringLiteral("/Recordings"));
    std::printf("filling a jar with %d ideas...\n", ideaCount);
    fillJar(appFolder(), QDateTime::currentDateTimeUtc(), ideaCount, ideaCount / 10);

    // The companion's own timers and clock, and the kernel's word on the file.
    test::LocalJar jar(appFolder());
    QtClock clock;
    QtScheduler scheduler;
    QtFileWatch watch;
    Store::Services s = jar.services();
    s.clock = &clock;
    s.scheduler = &scheduler;
    s.fileWatch = &watch;
    const std::unique_ptr<Store> store = Store::open(s);

    std::vector<double> fromCall;
    std::vector<double> afterExit;
    for (int round = 0; round < rounds; ++round) {
        const QString text = QStringLiteral("live idea number %1").arg(round);
        const auto shown = [&] {
            return std::any_of(store->ideas().begin(), store->ideas().end(),
                               [&](const MacIdea& i) { return i.words == text; });
        };
        QProcess add;
        QEventLoop loop;
        QObject::connect(store.get(), &Store::ideasChanged, &loop, [&] {
            if (shown() && add.state() == QProcess::NotRunning)
                loop.quit();
        });
        QObject::connect(&add, &QProcess::finished, &loop, [&] {
            if (shown())
                loop.quit();
        });
        std::chrono::steady_clock::time_point exited;
        QObject::connect(&add, &QProcess::finished, [&] { exited = std::chrono::steady_clock::now(); });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point shownAt;
        // Held by the round's loop: a later round's changes never reach this round's names.
        QObject::connect(store.get(), &Store::ideasChanged, &loop, [&] {
            if (shown() && shownAt == std::chrono::steady_clock::time_point())
                shownAt = std::chrono::steady_clock::now();
        });
        add.start(QStringLiteral(BLUMO_BINARY), {QStringLiteral("jar"), QStringLiteral("add"), text});
        loop.exec();
        if (shownAt == std::chrono::steady_clock::time_point() || add.exitCode() != 0) {
            std::printf("round %d: the idea did not show within 10 s\n", round);
            continue;
        }
        fromCall.push_back(std::chrono::duration<double, std::milli>(shownAt - start).count());
        afterExit.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(shownAt - exited).count()));
    }
    if (fromCall.empty())
        return 1;
    report("jar add called -> idea in the companion", fromCall);
    report("jar add ended  -> idea in the companion", afterExit);

    // A copy of the jar moved over its file (a backup restored, a sync tool's new file): the
    // companion opens the new file and shows its ideas.
    std::vector<double> replaced;
    const QString elsewhere = home.path() + QStringLiteral("/elsewhere");
    for (int round = 0; round < 5; ++round) {
        QDir(elsewhere).removeRecursively();
        MacIdea marker;
        marker.id = QUuid::createUuid();
        marker.words = QStringLiteral("restored idea number %1").arg(round);
        marker.createdAt = QDateTime::currentDateTimeUtc();
        {
            test::LocalJar copy(elsewhere);
            const std::unique_ptr<Store> other = Store::open(copy.services());
            if (!other || !other->add(marker))
                return 1;
        }
        const auto shown = [&] {
            return std::any_of(store->ideas().begin(), store->ideas().end(),
                               [&](const MacIdea& i) { return i.id == marker.id; });
        };
        QEventLoop loop;
        QObject::connect(store.get(), &Store::ideasChanged, &loop, [&] {
            if (shown())
                loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        const auto start = std::chrono::steady_clock::now();
        if (std::rename(QFile::encodeName(elsewhere + QStringLiteral("/jar.store")).constData(),
                        QFile::encodeName(appFolder() + QStringLiteral("/jar.store")).constData())
            != 0)
            return 1;
        loop.exec();
        if (!shown()) {
            std::printf("round %d: the replaced file's idea did not show within 10 s\n", round);
            continue;
        }
        replaced.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (replaced.empty())
        return 1;
    report("jar file replaced -> its ideas in the companion", replaced);
    return 0;
}
