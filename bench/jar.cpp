// The jar with 10,000 ideas: opening the store, add, update and let go (each with the reload that
// follows it), and one sync pass with nothing to upload. Goals: opening 300 ms or less, each
// write 30 ms or less. Prints figures; never fails on time.
#include "jar/JarSchema.h"
#include "jar/Store.h"
#include "platform/sqlite/SqliteStore.h"

#include "support/LocalJar.h"

#include "FillJar.h"
#include "Timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace blumo;
using blumo::bench::timed;

namespace {

constexpr int ideaCount = 10000;
constexpr int withAudio = 1000;
constexpr int rounds = 25;

// A goal of 0 or less means there is none, and the line is printed without a verdict. The samples
// must not be empty.
void report(const char* what, std::vector<double> ms, double goal)
{
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    if (goal <= 0) {
        std::printf("%-34s median %8.2f ms  max %8.2f ms\n", what, median, ms.back());
        return;
    }
    std::printf("%-34s median %8.2f ms  max %8.2f ms  (goal %5.0f ms, %s)\n", what, median, ms.back(), goal,
                ms.back() <= goal    ? "met"
                    : median <= goal ? "median met"
                                     : "missed");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Blumo");
    QDir().mkpath(folder + QStringLiteral("/Recordings"));
    // Holds the clock and scheduler that the store works with, so it is declared before the store
    // and outlives it. Both are moved by hand below, which decides what work falls inside a timed
    // call.
    test::LocalJar jar(folder);
    test::FakeClock& clock = jar.clock;
    test::ManualScheduler& scheduler = jar.scheduler;
    std::printf("filling a jar with %d ideas (%d with recordings)...\n", ideaCount, withAudio);
    fillJar(folder, clock.now(), ideaCount, withAudio);

    const Store::Services s = jar.services();

    std::vector<double> opening;
    std::unique_ptr<Store> store;
    for (int i = 0; i < 7; ++i) {
        // Closes the previous store off the clock, so each sample is an opening alone and no two
        // stores have the file open together. The last one opened serves the rest of the
        // benchmark.
        store.reset();
        opening.push_back(timed([&] { store = Store::open(s); }));
    }
    std::printf("jar holds %lld ideas\n", qlonglong(store->ideas().size()));
    // Run here so that this pass does not land in one of the timed calls below.
    scheduler.advance(3); // the opening's own sync pass

    std::vector<double> adds, updates, letGos;
    std::vector<QUuid> added;
    for (int i = 0; i < rounds; ++i) {
        MacIdea idea;
        idea.id = QUuid::createUuid();
        idea.title = QStringLiteral("a new idea %1").arg(i);
        idea.words = QStringLiteral("Something worth keeping, number %1.").arg(i);
        idea.createdAt = clock.now();
        idea.saidInApp = QStringLiteral("Terminal");
        // One second per round gives each added idea its own creation time.
        clock.advance(1);
        adds.push_back(timed([&] { store->add(idea); }));
        added.push_back(idea.id);
    }
    for (int i = 0; i < rounds; ++i) {
        // The id is looked up before the timing starts, so the figure holds only the update.
        const QUuid id = store->ideas().at(100 + i).id;
        updates.push_back(timed([&] {
            store->update(id, [&](MacIdea& m) {
                m.words += QStringLiteral(" more");
                m.lastOfferedAt = clock.now();
            });
        }));
    }
    // Lets go of exactly the ideas the first loop added, so it relies on that loop having filled
    // one id per round.
    for (int i = 0; i < rounds; ++i)
        letGos.push_back(timed([&] { store->letGo(added[size_t(i)]); }));

    std::vector<double> reloads, saves;
    for (int i = 0; i < rounds; ++i)
        reloads.push_back(timed([&] { store->reload(); }));
    for (int i = 0; i < rounds; ++i) {
        // Changes the record directly and saves the context without Store::update, which leaves
        // out the reloads that the update figure includes. The positions from 200 on keep clear of
        // those updated above.
        Idea* record = store->fetchIdea(store->ideas().at(200 + i).id);
        record->note = QStringLiteral("n");
        saves.push_back(timed([&] { store->mainContext().save(); }));
    }
    std::vector<double> passes;
    for (int i = 0; i < 5; ++i) {
        store->scheduleSync();
        // The pass is due two seconds after it is scheduled. Going to 1.9 s off the clock and then
        // 0.2 s on it crosses that point at 2.1 s, inside the timed call.
        scheduler.advance(1.9);
        passes.push_back(timed([&] { scheduler.advance(0.2); }));
    }

    report("open the store (10,000 ideas)", opening, 300);
    report("add, with its reload", adds, 30);
    report("update, with its reloads", updates, 30);
    report("let go, with its reload", letGos, 30);
    // The last three have no goal: they help to tell how much of a write is its reload and how
    // much its save.
    report("sync pass, nothing to upload", passes, 0);
    report("reload alone", reloads, 0);
    report("save of one change alone", saves, 0);
    return 0;
}
