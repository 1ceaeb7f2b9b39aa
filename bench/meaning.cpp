// The sentence embedding and the matcher: model load time and memory, embedding throughput on one
// core (one text at a time, as the matcher used to ask, and sixteen together, as the worker does)
// side by side with the model's own JavaScript runtime, ranking 10,000 cached ideas against new
// contexts, and the background worker: the main thread's longest stall while 10,000 new ideas
// are embedded after a start and a context change, and the first ranking after a restart with
// their vectors on disk.
//   bench_meaning [rounds] [--start | --embedding]
//        (--start: only the start figures of the worker; --embedding: only the embedding figures)
// BLUMO_BENCH_NO_REFERENCE=1 leaves the JavaScript runtime out, for quicker runs while tuning.
#include "context/Matcher.h"
#include "context/MeaningIndex.h"
#include "context/UseLiteEmbedding.h"
#include "platform/sqlite/SqliteVectorStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace blumo;

namespace {

double rssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Both runtimes get the same single core: the JavaScript child inherits the affinity.
int pinToOneCore()
{
    const int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
    return cpu;
}

QStringList goldenSentences()
{
    QFile file(QStringLiteral(BLUMO_BENCH_GOLDEN));
    file.open(QIODevice::ReadOnly);
    QStringList texts;
    for (const QJsonValue& v :
         QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("sents")).toArray())
        texts << v.toString();
    return texts;
}

QStringList windowTitles()
{
    return {QStringLiteral("Q3 budget review"),
            QStringLiteral("Inbox"),
            QStringLiteral("Trip to Lisbon itinerary"),
            QStringLiteral("main.cpp"),
            QStringLiteral("Pull request #482: faster startup"),
            QStringLiteral("Weekly planning"),
            QStringLiteral("Grocery list"),
            QStringLiteral("Team retro notes"),
            QStringLiteral("Apartment search spreadsheet"),
            QStringLiteral("Untitled drawing")};
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Best of `rounds` in processor time of this thread (the machine may be shared), each text on
// its own as the matcher asked for it, or `together` at a time as the worker asks.
double bestSeconds(SentenceEmbedding& embedding, const QStringList& texts, int rounds, int together)
{
    const auto once = [&] {
        for (qsizetype i = 0; i < texts.size(); i += together)
            embedding.vectors(texts.mid(i, together));
    };
    once();
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const double start = threadCpuSeconds();
        once();
        best = std::min(best, threadCpuSeconds() - start);
    }
    return best;
}

std::optional<double> referenceSeconds(const QString& modelFolder, const QStringList& texts, int rounds)
{
    const QString script = QStringLiteral(BLUMO_BENCH_REFERENCE "/embed.js");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (qEnvironmentVariableIsSet("BLUMO_BENCH_NO_REFERENCE"))
        return std::nullopt;
    if (!QFile::exists(QStringLiteral(BLUMO_BENCH_REFERENCE "/installed.stamp")) || node.isEmpty())
        return std::nullopt;
    QTemporaryFile list;
    list.open();
    list.write(QJsonDocument(QJsonArray::fromStringList(texts)).toJson());
    list.flush();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(node, {script, modelFolder, list.fileName(), QString::number(rounds)});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return std::nullopt;
    const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    if (!result.contains(QStringLiteral("seconds")))
        return std::nullopt;
    return result.value(QStringLiteral("seconds")).toDouble();
}

// Ideas as people say them: a short title, a spoken sentence or three, now and then a note.
QList<MacIdea> realisticIdeas(int count, quint32 seed)
{
    static const char* const words[] = {
        "plan",     "trip",     "budget",     "call",      "mom",         "dentist",   "write",      "post",
        "about",    "cooking",  "garden",     "tomatoes",  "meeting",     "team",      "friday",     "project",
        "launch",   "review",   "notes",      "book",      "chapter",     "idea",      "app",        "reading",
        "habits",   "track",    "weekly",     "groceries", "after",       "work",      "remember",   "to",
        "the",      "a",        "for",        "and",       "with",        "my",        "our",        "new",
        "design",   "logo",     "colors",     "brighter",  "try",         "recipe",    "vegetarian", "soup",
        "bike",     "repair",   "chain",      "office",    "desk",        "lamp",      "birthday",   "gift",
        "sister",   "concert",  "tickets",    "podcast",   "episode",     "guest",     "interview",  "question",
        "customer", "feedback", "survey",     "pricing",   "page",        "landing",   "copy",       "shorter",
        "headline", "email",    "newsletter", "draft",     "send",        "monday",    "morning",    "evening",
        "walk",     "park",     "dog",        "vet",       "appointment", "insurance", "renew",      "car",
        "tires",    "winter",   "holiday",    "lisbon",    "flights",     "hotel",     "museum",     "kids",
        "school",   "homework", "math",       "practice",  "guitar",      "song",      "lyrics",     "chorus",
        "bridge",   "melody",   "record",     "demo"};
    constexpr int kWords = int(sizeof words / sizeof *words);
    QRandomGenerator rng(seed);
    const auto phrase = [&](int n) {
        QStringList w;
        for (int i = 0; i < n; ++i)
            w << QString::fromLatin1(words[rng.bounded(kWords)]);
        return w.join(QLatin1Char(' '));
    };
    QList<MacIdea> ideas;
    for (int i = 0; i < count; ++i) {
        MacIdea idea;
        idea.id = QUuid::createUuid();
        idea.title = phrase(2 + int(rng.bounded(5)));
        idea.words = phrase(10 + int(rng.bounded(31)));
        if (rng.bounded(5) == 0)
            idea.note = phrase(3 + int(rng.bounded(8)));
        if (rng.bounded(2) == 0)
            idea.saidInApp = QStringLiteral("Notes");
        ideas << idea;
    }
    return ideas;
}

template <typename F>
double timedMs(F&& f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return double(timer.nsecsElapsed()) / 1e6;
}

double milliseconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Time this thread spent on a processor: on a busy machine it tells the work from the waiting.
double cpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One start of the companion's meaning on the jar's file in `folder`: the worker on its own
// thread, a timer on this one that notes how late it runs, the jar prepared and a context change
// ranked at once and again when every vector has come.
struct StartFigures {
    double longestStallMs = 0;
    // Processor time of the main thread between two ticks: its longest piece of work, which the
    // other programs of a busy machine do not stretch as they stretch the wall time.
    double longestSliceCpuMs = 0;
    double firstRankCpuMs = 0;
    double finalRankCpuMs = 0;
    double prepareMs = 0;
    double prepareCpuMs = 0;
    double firstRankMs = 0;
    double finalRankMs = 0;
    double settledAfterMs = 0;
};

StartFigures startOnce(const QString& folder, const QList<MacIdea>& ideas, const WorkContext& context)
{
    MeaningWorker::Parts parts;
    parts.embedding = [] { return std::make_unique<UseLiteEmbedding>(UseLiteEmbedding::installedFolder()); };
    parts.store = [folder] {
        return std::unique_ptr<VectorStore>(SqliteVectorStore::open(folder + QStringLiteral("/jar.store")));
    };
    MeaningIndex index(std::move(parts), MeaningWorker::Running::onItsOwnThread);
    StartFigures f;
    constexpr int kTickMs = 5;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = clock.nsecsElapsed() + kTickMs * 1000000LL;
    double cpuAtTick = cpuMilliseconds();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        f.longestStallMs = std::max(f.longestStallMs, double(now - expected) / 1e6);
        expected = now + kTickMs * 1000000LL;
        const double cpu = cpuMilliseconds();
        f.longestSliceCpuMs = std::max(f.longestSliceCpuMs, cpu - cpuAtTick);
        cpuAtTick = cpu;
    });
    ticker.start(kTickMs);
    QEventLoop loop;
    QObject::connect(&index, &MeaningIndex::settled, &loop, [&] {
        bool complete = false;
        const double cpu = cpuMilliseconds();
        f.finalRankMs = timedMs([&] { matcher::rank(ideas, context, &complete); });
        f.finalRankCpuMs = cpuMilliseconds() - cpu;
        if (complete) {
            f.settledAfterMs = double(clock.nsecsElapsed()) / 1e6;
            // A few more ticks, so that the final ranking's hold on this thread is among the stalls.
            QTimer::singleShot(3 * kTickMs, &loop, &QEventLoop::quit);
        }
    });
    // The start: the worker begins, the jar is seen, and the watcher reports a context soon after.
    QTimer::singleShot(0, [&] {
        index.start();
        const double cpu = cpuMilliseconds();
        f.prepareMs = timedMs([&] { index.prepare(ideas); });
        f.prepareCpuMs = cpuMilliseconds() - cpu;
        // As the companion decides on an offer: no ranking while the window's vector is on its way.
        QTimer::singleShot(50, [&] {
            const double cpu = cpuMilliseconds();
            f.firstRankMs = timedMs([&] {
                if (matcher::contextReady(context))
                    matcher::rank(ideas, context);
            });
            f.firstRankCpuMs = cpuMilliseconds() - cpu;
        });
    });
    loop.exec();
    return f;
}

void backgroundFigures(const QList<MacIdea>& ideas)
{
    QTemporaryDir folder;
    const WorkContext context{QStringLiteral("Notes"), QStringLiteral("org.example.notes"),
                              QStringLiteral("Garden plan")};
    const StartFigures fresh = startOnce(folder.path(), ideas, context);
    std::printf("start with %lld ideas not embedded and a context change: main thread's longest stall %.1f ms, "
                "longest slice %.1f ms of processor time (jar prepared in %.1f ms, %.1f ms of processor time; first "
                "ranking %.1f ms, %.1f ms of processor time); every vector in after %.1f s, final ranking %.1f ms, "
                "%.1f ms of processor time\n",
                qint64(ideas.size()), fresh.longestStallMs, fresh.longestSliceCpuMs, fresh.prepareMs,
                fresh.prepareCpuMs, fresh.firstRankMs, fresh.firstRankCpuMs, fresh.settledAfterMs / 1e3,
                fresh.finalRankMs, fresh.finalRankCpuMs);
    const StartFigures again = startOnce(folder.path(), ideas, context);
    std::printf(
        "restart with their vectors on disk: main thread's longest stall %.1f ms, longest slice %.1f ms of "
        "processor time (jar prepared in %.1f ms); every vector in after %.0f ms; first complete ranking %.1f ms, "
        "%.1f ms of processor time\n",
        again.longestStallMs, again.longestSliceCpuMs, again.prepareMs, again.settledAfterMs, again.finalRankMs,
        again.finalRankCpuMs);
}

// The embedding's speed on three kinds of text, one at a time and sixteen together, beside the
// model's own JavaScript runtime where it is installed.
void embeddingFigures(UseLiteEmbedding& embedding, const QString& folder, int rounds)
{
    QStringList ideaTexts;
    for (const MacIdea& idea : realisticIdeas(64, 7))
        ideaTexts << matcher::ideaText(idea);
    for (const auto& [name, texts] :
         {std::pair{"golden sentences", goldenSentences()}, std::pair{"window titles", windowTitles()},
          std::pair{"ideas of ~200 characters", ideaTexts}}) {
        const double alone = bestSeconds(embedding, texts, rounds, 1) / texts.size();
        const double ours = bestSeconds(embedding, texts, rounds, 16) / texts.size();
        std::printf("embedding, %s: one at a time %.3f ms per text (%.0f texts/s); sixteen together %.3f ms per text "
                    "(%.0f texts/s), %.1fx",
                    name, alone * 1e3, 1 / alone, ours * 1e3, 1 / ours, alone / ours);
        if (const std::optional<double> js = referenceSeconds(folder, texts, rounds)) {
            const double theirs = *js / texts.size();
            std::printf(", JavaScript runtime %.3f ms per text; ours is %.1fx faster\n", theirs * 1e3, theirs / ours);
        } else {
            std::printf(", JavaScript runtime not available (npm ci of bench/reference failed, or left out)\n");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const bool startOnly = argc > 2 && QByteArray(argv[2]) == "--start";
    const bool embeddingOnly = argc > 2 && QByteArray(argv[2]) == "--embedding";
    const QString folder = UseLiteEmbedding::installedFolder();
    if (folder.isEmpty()) {
        std::printf("no model in the data folder (npm could not fetch it when the build was configured)\n");
        return 1;
    }
    std::printf("pinned to cpu %d\n", pinToOneCore());
    if (startOnly) {
        matcher::useEmbedding(nullptr);
        backgroundFigures(realisticIdeas(10000, 20240602));
        return 0;
    }

    const double rssBefore = rssMiB();
    QElapsedTimer timer;
    timer.start();
    auto embedding = std::make_shared<UseLiteEmbedding>(folder);
    if (!embedding->load()) {
        std::printf("the model in %s does not load; see run.log\n", qPrintable(folder));
        return 1;
    }
    std::printf("model load: %.1f ms, resident memory +%.1f MiB\n", milliseconds(timer), rssMiB() - rssBefore);

    embeddingFigures(*embedding, folder, rounds);

    if (embeddingOnly)
        return 0;

    backgroundFigures(realisticIdeas(10000, 20240602));

    matcher::useEmbedding(embedding);
    const QList<MacIdea> ideas = realisticIdeas(10000, 20240601);
    qsizetype characters = 0;
    for (const MacIdea& idea : ideas)
        characters += matcher::ideaText(idea).size();
    std::printf("ideas: 10000, %.0f characters on average\n", double(characters) / ideas.size());

    timer.restart();
    matcher::rank(
        ideas.mid(0, 1000),
        WorkContext{QStringLiteral("Notes"), QStringLiteral("org.example.notes"), QStringLiteral("Garden plan")});
    std::printf("first ranking of 1000 ideas, vectors not cached: %.0f ms\n", milliseconds(timer));

    timer.restart();
    matcher::rank(
        ideas,
        WorkContext{QStringLiteral("Notes"), QStringLiteral("org.example.notes"), QStringLiteral("Garden plan")});
    std::printf("embedding the other 9000 ideas: %.0f ms\n", milliseconds(timer));

    QList<double> times;
    QList<double> cpuTimes;
    int offered = 0;
    for (int i = 0; i < 30; ++i) {
        const WorkContext context{QStringLiteral("Sheets"), QStringLiteral("org.example.sheets"),
                                  QStringLiteral("%1 budget review, week %2").arg(i % 2 ? "Trip" : "Team").arg(i)};
        timer.restart();
        const double cpuStart = cpuMilliseconds();
        const QList<Match> ranked = matcher::rank(ideas, context);
        times << milliseconds(timer);
        cpuTimes << cpuMilliseconds() - cpuStart;
        offered += ranked.isEmpty() ? 0 : 1;
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    std::printf("rank of 10000 cached ideas against a new context: best %.2f ms, median %.2f ms, worst %.2f ms; "
                "processor time median %.2f ms (%d rankings)\n",
                times.first(), times.at(times.size() / 2), times.last(), cpuTimes.at(cpuTimes.size() / 2), offered);
    std::printf("resident memory at the end: %.1f MiB\n", rssMiB());
    return 0;
}
