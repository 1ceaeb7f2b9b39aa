// The jar window with 10,000 ideas, offscreen unless QT_QPA_PLATFORM says otherwise: the time to
// open it (made, shown and painted once), the time from a keystroke in the search to the painted
// result (goal: 16 ms or less), and the frame times of scrolling the grid and the journal (a
// frame is one scroll step and its paint; 16.7 ms is one frame at 60 Hz). Prints figures; never
// fails on time. Then the same keystrokes with search by meaning on: the ideas' vectors (512
// numbers each, as the sentence model's) are ready, the search's own is computed on the worker's
// thread, and the time from its arrival to the painted result is measured too.
#include "Timing.h"

#include "context/Matcher.h"
#include "context/MeaningIndex.h"
#include "views/IdeaSearch.h"

#include "views/JarView.h"
#include "views/JarWindow.h"

#include "fakes/FakeClock.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakeSettings.h"
#include "fakes/ManualScheduler.h"
#include "fakes/ViewFakes.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QRandomGenerator>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <time.h>
#include <vector>

using namespace blumo;
using blumo::bench::timed;
using namespace blumo::test;

namespace {

constexpr int ideaCount = 10000;
constexpr double frameMs = 1000.0 / 60;

void report(const char* what, std::vector<double> ms, double goal)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    const auto over = std::count_if(ms.begin(), ms.end(), [&](double v) { return v > goal; });
    std::printf("%-34s n=%4zu  median %7.2f ms  p95 %7.2f ms  max %7.2f ms  over %.1f ms: %td\n", what, ms.size(),
                at(0.5), at(0.95), ms.back(), goal, over);
}

QList<MacIdea> manyIdeas(const QDateTime& now)
{
    static const QStringList words = {"garden", "fence", "winter",  "budget", "trip",   "green", "tea",    "kettle",
                                      "letter", "draft", "chapter", "song",   "bridge", "paint", "window", "shelf",
                                      "market", "bread", "call",    "mother", "plan",   "river", "walk",   "camera"};
    QRandomGenerator random(20261216);
    const auto sentence = [&](int n) {
        QStringList picked;
        for (int i = 0; i < n; ++i)
            picked << words[random.bounded(int(words.size()))];
        return picked.join(QLatin1Char(' '));
    };
    QList<MacIdea> ideas;
    ideas.reserve(ideaCount);
    for (int i = 0; i < ideaCount; ++i) {
        MacIdea idea;
        idea.id = QUuid::createUuid();
        idea.words = sentence(8 + random.bounded(30)) + QLatin1Char('.');
        idea.title = idea.words.section(QLatin1Char(' '), 0, 5);
        if (i % 7 == 0)
            idea.note = sentence(6);
        idea.tone = allTones[size_t(random.bounded(int(allTones.size())))];
        // Newest first, about fourteen a day over two years.
        idea.createdAt = now.addSecs(-qint64(i) * 6000 - random.bounded(3000));
        ideas << idea;
    }
    return ideas;
}

// Counts the paints of a widget, to show that each measured frame painted.
class Paints : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// A vector of the sentence model's length for every text, the same every time.
class HashEmbedding : public SentenceEmbedding {
public:
    std::optional<MeaningVector> vector(const QString& text) override
    {
        MeaningVector v;
        v.reserve(512);
        QByteArray seed = text.toUtf8();
        while (v.size() < 512) {
            seed = QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
            for (char c : seed)
                v.push_back(double(float(int(c) / 128.0)));
        }
        v.resize(512);
        return v;
    }
};

// Milliseconds of this thread's CPU that f takes: on a machine shared with other work, the part
// of the wall time that is this thread's own.
template <typename F>
double threadMs(F&& f)
{
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double start = now();
    f();
    return now() - start;
}

// Each keystroke with meaning on, and the arrival of the search's meaning to the painted result.
void meaningKeystrokes(JarWindow& window, MeaningIndex& index, const QString& typed)
{
    QLineEdit* field = window.view().searchField()->edit();
    std::vector<double> keys;
    std::vector<double> arrivals;
    std::vector<double> keysCpu;
    std::vector<double> arrivalsCpu;
    bool arrived = false;
    const QMetaObject::Connection watch = QObject::connect(&index, &MeaningIndex::progressed, [&] { arrived = true; });
    for (int round = 0; round < 3; ++round) {
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            // A new text each round: its meaning is computed again, as a user's new search would be.
            const QString text = typed.left(i) + QString(round, QLatin1Char(' ')) + QString::number(round);
            arrived = false;
            double cpu = 0;
            keys.push_back(timed([&] {
                cpu = threadMs([&] {
                    field->setText(text);
                    window.repaint();
                });
            }));
            keysCpu.push_back(cpu);
            if (searchQuery(text).size() < IdeaSearch::meaningMinimum)
                continue;
            // The worker answers on its own thread; its answer is taken on this one, the ideas it
            // brings are added and painted. Only that part is timed, not the wait for the worker.
            while (!arrived) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                double cpu = 0;
                const double ms = timed([&] {
                    cpu = threadMs([&] {
                        index.receive();
                        if (arrived)
                            window.repaint();
                    });
                });
                if (arrived) {
                    arrivals.push_back(ms);
                    arrivalsCpu.push_back(cpu);
                }
            }
        }
    }
    QObject::disconnect(watch);
    report("keystroke to paint, meaning on", keys, 16);
    report("  the same, main thread's CPU", keysCpu, 16);
    report("meaning arrives to paint", arrivals, 16);
    report("  the same, main thread's CPU", arrivalsCpu, 16);
}

std::vector<double> scrollFrames(JarWindow& window)
{
    QListView* list = window.view().list();
    QScrollBar* bar = list->verticalScrollBar();
    // The journal lays out its rows in batches between events: let it finish first.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    bar->setValue(0);
    window.repaint();
    std::vector<double> frames;
    Paints paints;
    list->viewport()->installEventFilter(&paints);
    // A steady flick: 60 px a frame, 600 frames or to the end.
    for (int i = 0; i < 600 && bar->value() < bar->maximum(); ++i)
        frames.push_back(timed([&] {
            bar->setValue(bar->value() + 60);
            list->viewport()->repaint();
        }));
    list->viewport()->removeEventFilter(&paints);
    std::printf("  (%d paints of the list in %zu frames)\n", paints.count, frames.size());
    return frames;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    FakeClock clock(QDateTime::currentDateTimeUtc());
    ManualScheduler scheduler(&clock);
    FakeSettings settings;
    FakeJarIdeas jar;
    FakeIdeaPlayer player;
    FakePasteboard pasteboard;
    jar.set(manyIdeas(clock.now()));
    std::printf("jar window, %d ideas, platform %s\n", ideaCount, qPrintable(QGuiApplication::platformName()));

    std::unique_ptr<JarWindow> window;
    const double open = timed([&] {
        window = std::make_unique<JarWindow>(IdeaServices{jar, player, pasteboard, clock}, settings, scheduler);
        window->showAndRaise();
        QCoreApplication::processEvents(); // the window is exposed
        window->repaint();
    });
    std::printf("%-34s %7.2f ms\n", "open (make, show, first paint)", open);
    const double again = timed([&] {
        window->hide();
        window->showAndRaise();
        QCoreApplication::processEvents();
        window->repaint();
    });
    std::printf("%-34s %7.2f ms\n", "open again (kept window)", again);

    // Each keystroke of a search, then back out of it, in both modes.
    const QString typed = QStringLiteral("green tea kettle");
    for (const JarView::Mode mode : {JarView::Mode::jar, JarView::Mode::journal}) {
        window->view().setMode(mode);
        QLineEdit* field = window->view().searchField()->edit();
        std::vector<double> keys;
        for (int round = 0; round < 3; ++round) {
            for (qsizetype i = 1; i <= typed.size(); ++i)
                keys.push_back(timed([&] {
                    field->setText(typed.left(i));
                    window->repaint();
                }));
            for (qsizetype i = typed.size() - 1; i >= 0; --i)
                keys.push_back(timed([&] {
                    field->setText(typed.left(i));
                    window->repaint();
                }));
        }
        report(mode == JarView::Mode::jar ? "keystroke to paint, grid" : "keystroke to paint, journal", keys, 16);
    }

    // Search by meaning: the jar's vectors are ready (kept from earlier runs), the search's are not.
    {
        MeaningWorker::Parts parts;
        parts.embedding = [] { return std::make_unique<HashEmbedding>(); };
        MeaningIndex index(std::move(parts), MeaningWorker::Running::onItsOwnThread);
        index.start();
        index.prepare(jar.ideas());
        QEventLoop loop;
        QObject::connect(&index, &MeaningIndex::settled, &loop, &QEventLoop::quit);
        if (!index.isSettled())
            loop.exec();
        window->view().setMode(JarView::Mode::jar);
        window->view().searchField()->edit()->clear();
        window->view().searchByMeaning(&index);
        meaningKeystrokes(*window, index, typed);
        window->view().searchByMeaning(nullptr);
        window->view().searchField()->edit()->clear();
    }

    window->view().setMode(JarView::Mode::jar);
    report("scroll frame, grid", scrollFrames(*window), frameMs);
    window->view().setMode(JarView::Mode::journal);
    report("scroll frame, journal", scrollFrames(*window), frameMs);
    const double mode = timed([&] {
        window->view().setMode(JarView::Mode::jar);
        window->repaint();
    });
    std::printf("%-34s %7.2f ms\n", "switch journal to jar", mode);
    return 0;
}
