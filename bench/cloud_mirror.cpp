// The jar mirrored through a local PostgreSQL server (scripts/test-desktop start postgres, or
// BLUMO_TEST_PG_URL): exporting and importing 1,000 new ideas, and the delay from a change on
// one jar to the other, both to its store (the remote-change signal) and to its `ideas` list
// (which follows the store's sync pass, two seconds later). Goals: 2 s or less each way, a
// delay of 1 s or less. Prints figures; never fails on time.
#include "jar/JarSchema.h"
#include "jar/Store.h"
#include "jar/StoreContext.h"
#include "platform/postgres/JarBackend.h"
#include "platform/postgres/MirrorLedger.h"
#include "platform/postgres/MirrorSession.h"
#include "platform/postgres/MirroredStore.h"
#include "platform/postgres/PgConnection.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sqlite/SqliteStore.h"

#include "fakes/FakeCloudAccount.h"
#include "fakes/FakeSettings.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace blumo;

namespace {

// The report labels in throughput spell out 1,000, so they have to change together with this
// number.
constexpr int ideaCount = 1000;
// Used by delay alone; throughput runs three rounds of its own, since each of those moves the
// whole set four times.
constexpr int rounds = 15;

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes the samples by value because it sorts them, and needs at least one. The verdict looks at
// the slowest sample first: 900, 1500 and 2400 ms against a goal of 2000 give "median met", as
// only the maximum is over. With an even count the median is the upper of the two middle samples.
void report(const char* what, std::vector<double> ms, double goal)
{
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("%-44s median %8.1f ms  max %8.1f ms  (goal %5.0f ms, %s)\n", what, median, ms.back(), goal,
                ms.back() <= goal    ? "met"
                    : median <= goal ? "median met"
                                     : "missed");
}

// An idea with no recording: the audio name is empty and the length 0, so the export figures cover
// text and fields alone.
Idea newIdea(int i)
{
    Idea idea =
        Idea::make(QDateTime::currentDateTimeUtc(), QString(), 0, {}, QStringLiteral("sky"), QStringLiteral("round"));
    idea.keptAt = idea.createdAt;
    idea.transcript = QStringLiteral("Idea number %1: fix the garden fence before winter, and the shed.").arg(i);
    idea.title = QStringLiteral("idea number %1").arg(i);
    idea.saidInApp = QStringLiteral("Notes");
    idea.saidInWindow = QStringLiteral("Garden plans");
    return idea;
}

// Export from one file and import into another, each in one explicit pass.
void throughput(const QString& url, const QString& schema)
{
    // Each round gets its own schema and its own pair of files, so no round finds ideas left by an
    // earlier one. The suffixes _0 to _2 come from this loop, and main drops the schemas by those
    // names: another round here needs another suffix there.
    std::vector<double> exports, imports, changedExports, changedImports;
    for (int round = 0; round < 3; ++round) {
        const QString roundSchema = schema + QStringLiteral("_%1").arg(round);
        QTemporaryDir dir;
        const QString from = dir.path() + QStringLiteral("/a.store");
        const QString to = dir.path() + QStringLiteral("/b.store");
        {
            // The block ends the context and then the store, so this connection to the file is
            // gone before the ledger opens the same path.
            auto store = SqliteStore::open(jar::schema(), from);
            StoreContext context(*store);
            for (int i = 0; i < ideaCount; ++i)
                context.insert(newIdea(i));
            context.save();
        }
        auto sender = MirrorLedger::open(jar::schema(), from, QStringLiteral("bench"));
        MirrorSession a(url, roundSchema, *sender);
        a.setUp();
        // The clock starts after setUp, which keeps the cost of preparing the schema out of the
        // export figure; the import below is timed the same way.
        auto start = std::chrono::steady_clock::now();
        const MirrorSession::Outcome out = a.exportPending();
        exports.push_back(msSince(start));
        auto receiver = MirrorLedger::open(jar::schema(), to, QStringLiteral("bench"));
        // The receiver shares nothing with the sender but the server address and the schema name;
        // its file has had no ideas put into it, so all 1,000 have to arrive through the server.
        MirrorSession b(url, roundSchema, *receiver);
        b.setUp();
        start = std::chrono::steady_clock::now();
        const MirrorSession::Outcome in = b.importNew();
        imports.push_back(msSince(start));
        // A failed or short pass is only printed. Its time has already been added to the samples,
        // so the medians below are to be read together with these lines.
        if (!out.ok || !in.ok || out.records != ideaCount || in.changed != ideaCount)
            std::printf("  round %d: export %s (%d), import %s (%d)\n", round, out.ok ? "ok" : qPrintable(out.error),
                        out.records, in.ok ? "ok" : qPrintable(in.error), in.changed);

        // Every idea changed (words and note) and sent again: what a merge costs.
        {
            auto store = SqliteStore::open(jar::schema(), from);
            StoreContext context(*store);
            // The fetched pointers are edited in place, and the save below writes the edits. If
            // the fetch fails the list is empty, nothing changes, and the count check after the
            // second import prints the round.
            for (Idea* idea : context.fetch(IdeaQuery::all()).value_or(QList<Idea*>())) {
                idea->transcript += QStringLiteral(" And the gate.");
                idea->note = QStringLiteral("changed");
            }
            context.save();
        }
        // The same two sessions go on from the first pass, with no second setUp, so this measures
        // sending changes to ideas the server already holds.
        start = std::chrono::steady_clock::now();
        const MirrorSession::Outcome changedOut = a.exportPending();
        changedExports.push_back(msSince(start));
        start = std::chrono::steady_clock::now();
        const MirrorSession::Outcome changedIn = b.importNew();
        changedImports.push_back(msSince(start));
        if (!changedOut.ok || !changedIn.ok || changedIn.changed != ideaCount)
            std::printf("  round %d: changed export %s (%d), import %s (%d)\n", round,
                        changedOut.ok ? "ok" : qPrintable(changedOut.error), changedOut.records,
                        changedIn.ok ? "ok" : qPrintable(changedIn.error), changedIn.changed);
    }
    report("export of 1,000 new ideas", exports, 2000);
    report("import of 1,000 new ideas", imports, 2000);
    report("export of 1,000 changed ideas", changedExports, 2000);
    report("import of 1,000 changed ideas", changedImports, 2000);
}

// Two running jars; an idea added on one, timed until the other's store has it and until its
// list shows it.
void delay(const QString& url, const QString& schema)
{
    // Member order matters here: the store is given the addresses of the settings, clock,
    // scheduler and account, so it is declared after them and destroyed before them. The token
    // comes last, so the observation ends first, while the flag and the store still exist. For the
    // same reason a Jar has to stay where it was built.
    struct Jar {
        QTemporaryDir dir;
        test::FakeSettings settings;
        test::FakeCloudAccount account;
        QtClock clock;
        QtScheduler scheduler;
        JarBackend backend;
        std::unique_ptr<Store> store;
        bool changed = false;
        ObserverToken token;

        Jar(const QString& url, const QString& schema)
        {
            settings.setValue(QStringLiteral("cloud.url"), url);
            backend = jarBackend(settings, scheduler);
            Store::Services s;
            s.settings = &settings;
            s.clock = &clock;
            s.scheduler = &scheduler;
            s.account = &account;
            s.open = backend.open;
            s.audioDuration = [](const QString&) { return 0.0; };
            s.folder = dir.path();
            s.legacyFolder = dir.path() + QStringLiteral(" for Mac");
            s.cloudContainer = schema;
            store = Store::open(s);
            // The signal only raises the flag and says nothing of which idea came; delay lowers it
            // again before each add.
            token = store->container().remoteChange.observe([this] { changed = true; });
        }
    };
    const QString delaySchema = schema + QStringLiteral("_delay");
    // Both jars run in this process and meet only in the schema on the server; each has its own
    // folder, settings and scheduler.
    Jar a(url, delaySchema), b(url, delaySchema);
    std::vector<double> toStore, toList;
    for (int round = 0; round < rounds; ++round) {
        MacIdea idea;
        idea.id = QUuid::createUuid();
        idea.title = QStringLiteral("round %1").arg(round);
        idea.words = QStringLiteral("Round %1.").arg(round);
        idea.createdAt = QDateTime::currentDateTimeUtc();
        // Lowered before the add, or a signal from an earlier round would end the wait at once and
        // give a delay near zero.
        b.changed = false;
        // Both delays count from this one moment, so the list figure includes the time the change
        // took to reach the store.
        const auto start = std::chrono::steady_clock::now();
        a.store->add(idea);
        // A wait that runs out still adds its sample, about 20,000 ms, so a lost change shows up
        // in the maximum instead of vanishing from the figures.
        if (!test::waitUntil([&] { return b.changed; }, 20000))
            std::printf("  round %d: no remote change\n", round);
        toStore.push_back(msSince(start));
        if (!test::waitUntil(
                [&] {
                    // Looks for this round's id, as the list also holds the ideas of the rounds
                    // before.
                    return std::any_of(b.store->ideas().begin(), b.store->ideas().end(),
                                       [&](const MacIdea& i) { return i.id == idea.id; });
                },
                20000))
            std::printf("  round %d: not in the list\n", round);
        toList.push_back(msSince(start));
    }
    report("change on one jar -> the other's store", toStore, 1000);
    report("change on one jar -> the other's ideas list", toList, 1000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString url = qEnvironmentVariable("BLUMO_TEST_PG_URL");
    if (url.isEmpty())
        url = QStringLiteral("postgresql://postgres@127.0.0.1:55432/postgres");
    PgConnection::Failure failure;
    // Opened first to find out whether a server is there at all, then kept to drop the schemas at
    // the end.
    std::unique_ptr<PgConnection> admin = PgConnection::open(url, &failure);
    if (!admin) {
        std::fprintf(stderr,
                     "bench_cloud_mirror: no server at %s (%s); start one with scripts/test-desktop start postgres\n",
                     qPrintable(url), qPrintable(failure.message));
        return 1;
    }
    // Eight random hex digits keep runs on one server apart. The Id128 form has no braces or
    // dashes, so the name can stand unquoted in the DROP SCHEMA below.
    const QString schema = QStringLiteral("blumo_bench_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    throughput(url, schema);
    delay(url, schema);
    // Runs after both benchmarks have returned and their sessions and stores are destroyed. The
    // list must match the suffixes they add to the schema name.
    for (const QString& suffix :
         {QStringLiteral("_0"), QStringLiteral("_1"), QStringLiteral("_2"), QStringLiteral("_delay")})
        admin->exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema + suffix).toUtf8());
    return 0;
}
