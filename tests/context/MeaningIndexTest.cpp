/*
 * Checks that the vectors computed for ideas are reused across runs, reach the ranking, and are
 * dropped when no longer wanted. `prepare` hands the jar to a worker that computes or reads back
 * vectors; `rank` uses what has arrived, asks for what has not, and says through `complete`
 * whether something was missing. With `whenPumped` the tests step the worker themselves, so they
 * can look at the state between steps; with `onItsOwnThread` they have to wait for it. What the
 * matcher remembers is shared by the whole process, so a test that installs an embedding in it
 * must take it out again.
 */
#include "context/MeaningIndex.h"

#include "fakes/FakeSentenceEmbedding.h"
#include "jar/JarSchema.h"
#include "platform/sqlite/SqliteStore.h"
#include "platform/sqlite/SqliteVectorStore.h"
#include "support/WaitUntil.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include <cstdio>

using namespace blumo;

namespace {

// Each call makes a new id, so two ideas with the same title and words are still two different
// ideas.
MacIdea idea(const QString& title, const QString& words)
{
    MacIdea i;
    i.id = QUuid::createUuid();
    i.title = title;
    i.words = words;
    return i;
}

// Runs the worker here until it has nothing left to do.
void pumpAll(MeaningIndex& index)
{
    while (index.pump() > 0) {
    }
}

// A different unit-ish vector for every text, the same every time.
MeaningVector vectorOf(const QString& text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    MeaningVector v;
    // SHA-256 gives 32 bytes, hence 32 components. Each is a whole number of 128ths, such as 64 /
    // 128 = 0.5, which float and double both hold exactly; that is what lets a test compare a
    // vector read from disk with `==`.
    for (char c : digest)
        v.push_back(double(float(int(c) / 128.0)));
    return v;
}

// One run of the companion on the same jar file: a worker that runs when pumped, its vectors
// kept in `file`, and an embedding that counts what it computes.
struct CompanionRun {
    CompanionRun(const QString& file, const QString& model)
    {
        fake.model = model;
        fake.otherwise = [](const QString& text) { return std::optional(vectorOf(text)); };
        MeaningWorker::Parts parts;
        // The factory captures `this`, so a run must stay where it was constructed: moving it
        // would leave the worker with a pointer to the old place.
        parts.embedding = [this] { return std::make_unique<test::SharedFakeEmbedding>(fake); };
        // A factory instead of an open store, because the worker opens the file itself and does so
        // again after a hold. `file` is captured by value and so doesn't depend on the
        // constructor's argument staying alive.
        parts.store = [file] { return std::unique_ptr<VectorStore>(SqliteVectorStore::open(file)); };
        index = std::make_unique<MeaningIndex>(std::move(parts), MeaningWorker::Running::whenPumped);
        index->start();
    }

    // The jar as the companion opens it, its vectors computed or read back.
    void open(const QList<MacIdea>& ideas)
    {
        index->prepare(ideas);
        pumpAll(*index);
    }

    // Declared before `index` so that it is destroyed after it: the worker inside the index
    // computes with this embedding until it is gone.
    test::FakeSentenceEmbedding fake;
    std::unique_ptr<MeaningIndex> index;
};

class MeaningKept : public testing::Test {
protected:
    // Has to come before `file`, whose initializer asks it for a path. The directory and the store
    // in it go away with the fixture, so each test starts without a file.
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("jar.store"));
    QList<MacIdea> ideas{idea(QStringLiteral("garden"), QStringLiteral("plant tomatoes")),
                         idea(QStringLiteral("budget"), QStringLiteral("plan the trip")),
                         idea(QStringLiteral("call mom"), QString())};
    WorkContext context{QStringLiteral("Notes"), QStringLiteral("org.example.notes"), QStringLiteral("Garden plan")};
};

TEST_F(
    MeaningKept,
    GIVEN_vectors_computed_in_one_run_WHEN_the_companion_starts_again_THEN_none_is_computed_again_and_the_ranking_is_complete)
{
    {
        // The inner block destroys the first run before the second starts, so the second can only
        // get its vectors from the file.
        CompanionRun first(file, QStringLiteral("model-a"));
        first.open(ideas);
        EXPECT_EQ(first.fake.calls, 3);
        EXPECT_TRUE(first.index->isSettled());
    }
    CompanionRun second(file, QStringLiteral("model-a"));
    second.open(ideas);
    EXPECT_EQ(second.fake.calls, 0);
    EXPECT_EQ(second.index->ideasReady(), 3);

    bool complete = false;
    // Ranking has a side effect here: it finds no vector for the window's title and asks the
    // worker for one. The pump below computes it, and the second ranking is then complete.
    const QList<Match> ranked = matcher::rank(ideas, context, &complete);
    EXPECT_FALSE(complete) << "the window's title is not kept: it is asked for";
    pumpAll(*second.index);
    // Compares the whole list of texts asked for, not just its length, so an idea's text computed
    // again would show here.
    EXPECT_EQ(second.fake.asked, QStringList{QStringLiteral("Garden plan")});
    matcher::rank(ideas, context, &complete);
    EXPECT_TRUE(complete);
}

TEST_F(MeaningKept,
       GIVEN_kept_vectors_WHEN_an_idea_was_edited_or_the_model_changed_THEN_only_what_no_longer_fits_is_computed)
{
    {
        CompanionRun first(file, QStringLiteral("model-a"));
        first.open(ideas);
    }
    // Kept vectors are found by text. Changing the words changes what `ideaText` returns for this
    // idea, so its old vector no longer fits while those of the other two still do.
    ideas[1].words = QStringLiteral("plan the trip to lisbon");
    {
        CompanionRun edited(file, QStringLiteral("model-a"));
        edited.open(ideas);
        EXPECT_EQ(edited.fake.asked, QStringList{matcher::ideaText(ideas[1])});
    }
    {
        CompanionRun another(file, QStringLiteral("model-b"));
        another.open(ideas);
        EXPECT_EQ(another.fake.calls, 3) << "another model's vectors are never used";
    }
    // Only the vectors of the ideas as they are now, by the model used last, stay on disk.
    auto store = SqliteVectorStore::open(file);
    ASSERT_TRUE(store);
    for (const QString& model : {QStringLiteral("model-a"), QStringLiteral("model-b")}) {
        QStringList kept;
        // The lambda runs once for each vector kept under this model; for a model with none,
        // `kept` stays empty.
        store->forEach(model, [&](const QString& text, const std::vector<double>& v) {
            kept << text;
            EXPECT_EQ(v, vectorOf(text)) << "kept to the last bit";
        });
        // Both lists are sorted before they are compared, so the test doesn't depend on the order
        // in which the store hands out its rows.
        kept.sort();
        QStringList expected;
        // For model-a `expected` stays empty: the run with model-b must have removed its rows,
        // including the one for the text before the edit.
        if (model == QLatin1String("model-b"))
            for (const MacIdea& i : std::as_const(ideas))
                expected << matcher::ideaText(i);
        expected.sort();
        EXPECT_EQ(kept, expected) << model.toStdString();
    }
}

TEST_F(
    MeaningKept,
    GIVEN_a_jar_made_before_vectors_were_kept_WHEN_vectors_are_kept_in_it_THEN_the_file_gains_their_table_and_still_opens_as_a_jar)
{
    // Makes a jar file that has only the jar's own tables. The store returned is a temporary,
    // closed again at the end of this statement, before the run opens the same file.
    ASSERT_TRUE(SqliteStore::open(jar::schema(), file));
    CompanionRun run(file, QStringLiteral("model-a"));
    run.open(ideas);
    EXPECT_EQ(run.fake.calls, 3);

    auto jar = SqliteStore::open(jar::schema(), file);
    ASSERT_TRUE(jar);
    EXPECT_TRUE(jar->fetch({}).has_value());
}

TEST_F(MeaningKept,
       GIVEN_the_vectors_file_is_held_WHEN_another_file_takes_its_name_THEN_later_vectors_are_kept_in_the_new_file)
{
    const QString other = dir.filePath(QStringLiteral("other.store"));
    // The file that will take over the name is a jar without vectors, so whatever the last run
    // finds kept in it was written after the swap.
    ASSERT_TRUE(SqliteStore::open(jar::schema(), other));
    const MacIdea later = idea(QStringLiteral("lisbon"), QStringLiteral("plan the trip to lisbon"));
    {
        CompanionRun run(file, QStringLiteral("model-a"));
        run.open(ideas);
        {
            // The hold is taken before the rename, so the worker doesn't have the old file open
            // while another one takes its name. Otherwise it could go on writing to a file that no
            // longer has a name.
            const std::shared_ptr<void> held = run.index->holdStore();
            ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
            // The vector of `later` is computed while the store is held, so it has to wait in
            // memory until there is a file to write it to.
            run.open(ideas + QList{later});
        }
        // The hold ended with the block above. The additional idea gives the worker something new
        // to do, and with it the vector that waited is written too.
        run.open(ideas + QList{later, idea(QStringLiteral("after"), QStringLiteral("after the hold"))});
    }
    CompanionRun next(file, QStringLiteral("model-a"));
    // Four ideas are asked for. The three first ones were written to the file that was replaced
    // and are computed again; `later` is read from the new one, which gives 3 calls and not 4.
    next.open(ideas + QList{later});
    EXPECT_EQ(next.fake.calls, 3) << "the old file's vectors went with it; the one computed while held was kept";
    EXPECT_FALSE(next.fake.asked.contains(matcher::ideaText(later)));
}

// A vector store that counts how many of it are open and what was written to any of them.
struct CountedStores {
    // `open` falls again when a store is destroyed, `opened` only grows. A store let go and opened
    // again therefore shows as `opened` 2 with `open` never above 1.
    std::atomic<int> open{0};
    std::atomic<int> opened{0};
    // Guards `written`, which is filled on whichever thread calls `put`. The two counters are
    // atomic and are read without it.
    std::mutex mutex;
    QStringList written;

    class Store : public VectorStore {
    public:
        explicit Store(CountedStores& all) : all_(all)
        {
            ++all_.open;
            ++all_.opened;
        }
        ~Store() override { --all_.open; }
        // Reports success without handing out a row: the worker starts as with an empty store and
        // has to compute what it is asked for.
        bool forEach(const QString&, const std::function<void(QString, std::vector<double>)>&) override { return true; }
        bool put(const QString&, const std::vector<Entry>& vectors) override
        {
            const std::lock_guard lock(all_.mutex);
            for (const Entry& e : vectors)
                all_.written << e.first;
            return true;
        }
        bool keepOnly(const QString&, const QSet<QString>&) override { return true; }

    private:
        CountedStores& all_;
    };
};

TEST(MeaningWorkerOnItsThread,
     GIVEN_the_store_is_held_THEN_none_is_open_until_the_hold_ends_and_what_was_computed_meanwhile_is_kept_after)
{
    // What the factories and `wake` capture by reference is declared outside the block that holds
    // the worker, so it outlives the worker's thread.
    CountedStores stores;
    test::FakeSentenceEmbedding fake;
    fake.model = QStringLiteral("model-a");
    fake.otherwise = [](const QString& text) { return std::optional(vectorOf(text)); };
    std::mutex mutex;
    std::condition_variable woken;
    bool answered = false;
    MeaningWorker::Parts parts;
    parts.embedding = [&fake] { return std::make_unique<test::SharedFakeEmbedding>(fake); };
    parts.store = [&stores] { return std::make_unique<CountedStores::Store>(stores); };
    parts.wake = [&] {
        // `answered` is set under the lock, so the change can't slip in between the waiter's check
        // of it and its going to sleep, which would lose the notification.
        const std::lock_guard lock(mutex);
        answered = true;
        woken.notify_all();
    };
    parts.lowPriority = false;
    // Asks for the text's vector and waits until it has come (other answers may come first).
    const auto answer = [&](MeaningWorker& worker, const QString& text) {
        worker.ask(text, true, true);
        // One deadline for the whole search: answers for other texts wake the loop but don't
        // extend the ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::unique_lock lock(mutex);
            if (!woken.wait_until(lock, deadline, [&] { return answered; }))
                return false;
            // Cleared before the answers are taken. One that arrives after `take` sets it again
            // and the next wait returns at once; clearing it afterwards could wipe out that signal
            // and leave the loop waiting until the deadline.
            answered = false;
            // `wake` needs this mutex as well. Keeping it while calling into the worker could make
            // both threads wait for each other if `wake` runs under a lock that `take` needs.
            lock.unlock();
            for (const MeaningWorker::Answer& a : worker.take().answers)
                if (a.text == text)
                    return true;
        }
    };
    {
        MeaningWorker worker(parts, MeaningWorker::Running::onItsOwnThread);
        // Gets the worker going before the hold, so that there is a store to let go. Without that
        // the count of 2 below would not prove a second opening.
        ASSERT_TRUE(answer(worker, QStringLiteral("tea")));
        {
            const std::shared_ptr<void> held = worker.holdStore();
            EXPECT_EQ(stores.open, 0) << "let go before the hold is given";
            ASSERT_TRUE(answer(worker, QStringLiteral("kettle")));
            EXPECT_EQ(stores.open, 0) << "kept off while held";
        }
    }
    // Looked at after the block has destroyed the worker, so the write delayed by the hold needs
    // no waiting for. `written` is read without its mutex, which relies on the worker's thread
    // having ended by then.
    EXPECT_EQ(stores.opened, 2) << "opened again once the hold ended";
    EXPECT_TRUE(stores.written.contains(QStringLiteral("kettle")));
}

TEST(MeaningOnItsThread,
     GIVEN_a_worker_on_its_own_thread_WHEN_a_large_jar_and_then_a_new_idea_are_asked_for_THEN_every_vector_arrives)
{
    test::FakeSentenceEmbedding fake;
    fake.otherwise = [](const QString& text) { return std::optional(vectorOf(text)); };
    // No `store` is set here, so nothing is read from or written to disk and each vector has to be
    // computed.
    MeaningWorker::Parts parts;
    parts.embedding = [&fake] { return std::make_unique<test::SharedFakeEmbedding>(fake); };
    MeaningIndex index(std::move(parts), MeaningWorker::Running::onItsOwnThread);
    index.start();
    // The jar is asked for whole before the worker has said that the kept vectors are read, and
    // again by a ranking with an idea that is not in it.
    QList<MacIdea> ideas;
    for (int i = 0; i < 1000; ++i)
        ideas << idea(QStringLiteral("idea %1").arg(i), QStringLiteral("words of idea %1").arg(i));
    index.prepare(ideas);
    ASSERT_TRUE(test::waitUntil([&] { return index.isSettled(); }));
    EXPECT_EQ(index.ideasReady(), 1000);

    const WorkContext context{QStringLiteral("Notes"), QStringLiteral("org.example.notes"), QStringLiteral("Plan")};
    // Nothing has mentioned this window before, so `contextReady` itself must ask for the title's
    // vector as well as tell whether it is there. Repeating the question while waiting doesn't
    // compute it twice, as the count at the end shows.
    ASSERT_TRUE(test::waitUntil([&] { return matcher::contextReady(context); }));
    const QList<MacIdea> more = ideas + QList<MacIdea>{idea(QStringLiteral("new"), QStringLiteral("not prepared"))};
    bool complete = false;
    matcher::rank(more, context, &complete);
    EXPECT_FALSE(complete);
    // The new idea was never prepared; the ranking above asked for its vector. Ranking again is
    // how the test notices that it has come.
    EXPECT_TRUE(test::waitUntil([&] {
        matcher::rank(more, context, &complete);
        return complete;
    }));
    // 1000 prepared ideas, the window's title and the one new idea make 1002. Asking again for
    // something already on its way would raise the count.
    EXPECT_EQ(fake.calls, 1002) << "each idea and the window once";
}

TEST(MeaningWithoutModel,
     GIVEN_no_model_on_this_computer_WHEN_the_jar_is_prepared_THEN_it_settles_with_every_idea_ranked_without_meaning)
{
    MeaningWorker::Parts parts;
    parts.embedding = [] { return std::unique_ptr<SentenceEmbedding>(); };
    MeaningIndex index(std::move(parts), MeaningWorker::Running::whenPumped);
    index.start();
    const QList<MacIdea> ideas{idea(QStringLiteral("budget trip"), QString())};
    index.prepare(ideas);
    int settled = 0;
    // Connected before the pump, because the signal is sent while the worker is being pumped.
    QObject::connect(&index, &MeaningIndex::settled, [&] { ++settled; });
    pumpAll(index);
    EXPECT_EQ(settled, 1);
    bool complete = false;
    const QList<Match> ranked = matcher::rank(
        ideas, WorkContext{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("budget trip")}, &complete);
    EXPECT_FALSE(complete) << "the window's title is asked once";
    pumpAll(index);
    matcher::rank(ideas, WorkContext{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("budget trip")},
                  &complete);
    EXPECT_TRUE(complete) << "and not again: it has no vector";
    ASSERT_EQ(ranked.size(), 1);
    // `ranked` comes from the first ranking. Without a vector only shared words count, and title
    // and window share both of theirs, which gives the full 0.35 for words.
    EXPECT_DOUBLE_EQ(ranked.first().score, 0.35);
}

// What happens to the jar while the vectors of its ideas are on their way; each change is seen
// as the companion sees it: the jar prepared again and warmed whole.
using Seen = std::function<void(const QList<MacIdea>&)>;

struct JarChange {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only.
    const char* name;
    // The jar as it is after the change; `seen` shows the companion the jar as it is meanwhile.
    std::function<QList<MacIdea>(QList<MacIdea> jar, const Seen& seen)> change;
};

class VectorsOnTheirWay : public testing::TestWithParam<JarChange> {
protected:
    // The test ends with an embedding installed that refers to a `fake` local to its body. It has
    // to be taken out of the matcher before another test ranks, also when an assertion ended the
    // body early.
    void TearDown() override { matcher::useEmbedding(nullptr); }
};

TEST_P(
    VectorsOnTheirWay,
    GIVEN_a_warmed_jar_whose_vectors_are_on_their_way_WHEN_they_come_THEN_each_idea_finds_its_own_at_once_and_scores_as_in_a_fresh_ranking)
{
    test::FakeSentenceEmbedding fake;
    // No component negative: every idea means something in any window, each its own amount, so
    // a vector that is not the idea's shows in its score.
    fake.otherwise = [](const QString& text) {
        MeaningVector v = vectorOf(text);
        for (double& x : v)
            x = std::abs(x);
        return std::optional(v);
    };
    MeaningWorker::Parts parts;
    parts.embedding = [&fake] { return std::make_unique<test::SharedFakeEmbedding>(fake); };
    MeaningIndex index(std::move(parts), MeaningWorker::Running::whenPumped);
    index.start();
    // Warms in slices until `warm` reports nothing left, so that the ideas are already known to
    // the matcher when their vectors arrive.
    const Seen seen = [&](const QList<MacIdea>& ideas) {
        index.prepare(ideas);
        while (matcher::warm(64)) {
        }
    };
    QList<MacIdea> jar;
    // The words repeat every seven ideas but the number in the title keeps the texts apart. Once
    // idea 3 takes over the text of idea 2, there are 300 ideas with 299 texts.
    for (int i = 0; i < 300; ++i)
        jar << idea(QStringLiteral("idea %1 garden").arg(i), QStringLiteral("words of idea %1").arg(i % 7));
    // Two ideas of one text wait on one vector.
    jar[3].title = jar[2].title;
    jar[3].words = jar[2].words;
    seen(jar);
    const WorkContext context{QStringLiteral("Notes"), QStringLiteral("org.example.notes"),
                              QStringLiteral("Garden plan")};
    // The worker starts, then computes the window's vector before any idea's.
    while (!matcher::contextReady(context))
        ASSERT_GT(index.pump(1), 0);

    jar = GetParam().change(jar, seen);
    seen(jar);
    bool complete = true;
    matcher::rank(jar, context, &complete);
    EXPECT_FALSE(complete) << "the ideas' vectors are still on their way";
    pumpAll(index);
    // Checked before the next ranking, so the links can only have been made as the vectors came
    // in. It counts ideas and not vectors: the two ideas with one text count twice.
    EXPECT_EQ(matcher::footprint().linked, jar.size()) << "every idea's vector was linked as it came";
    const QList<Match> ranked = matcher::rank(jar, context, &complete);
    EXPECT_TRUE(complete);

    matcher::useEmbedding(std::make_shared<test::SharedFakeEmbedding>(fake));
    EXPECT_EQ(ranked, matcher::rank(jar, context)) << "as a ranking that computes every vector itself";
}

QList<MacIdea> unchanged(QList<MacIdea> jar, const Seen&)
{
    return jar;
}

// The vector of the text in between comes after the idea is back to its first text: it is not
// the idea's.
QList<MacIdea> anIdeaEditedAndEditedBack(QList<MacIdea> jar, const Seen& seen)
{
    const QString first = jar[1].words;
    jar[1].words = QStringLiteral("plant tomatoes in the garden");
    // Makes the companion ask for the vector of the text in between. Without this call that text
    // would never be seen and the case would equal the unchanged one.
    seen(jar);
    jar[1].words = first;
    return jar;
}

// The matcher forgets what it remembered of the jar; ideas take the places of others in what it
// remembers.
QList<MacIdea> mostIdeasGoneAndTheRestReordered(QList<MacIdea> jar, const Seen&)
{
    // Ten of 300 remain, in reverse: the idea that was at 9 is now at 0, and the two with one text
    // move from 2 and 3 to 7 and 6. A vector linked by place instead of by idea would land on the
    // wrong one.
    QList<MacIdea> rest = jar.mid(0, 10);
    std::reverse(rest.begin(), rest.end());
    return rest;
}

INSTANTIATE_TEST_SUITE_P(Table, VectorsOnTheirWay,
                         testing::Values(JarChange{"none", unchanged},
                                         JarChange{"an_idea_edited_and_edited_back", anIdeaEditedAndEditedBack},
                                         JarChange{"most_ideas_gone_and_the_rest_reordered",
                                                   mostIdeasGoneAndTheRestReordered}),
                         [](const testing::TestParamInfo<JarChange>& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST(MatcherMemory,
     GIVEN_ideas_and_windows_that_are_gone_WHEN_the_jar_is_prepared_THEN_what_the_matcher_remembers_of_them_is_dropped)
{
    auto fake = std::make_shared<test::FakeSentenceEmbedding>();
    fake->otherwise = [](const QString& text) { return std::optional(vectorOf(text)); };
    // With an embedding installed directly, the matcher computes missing vectors during the
    // ranking itself. No worker is involved and nothing has to be waited for.
    matcher::useEmbedding(fake);
    QList<MacIdea> old;
    for (int i = 0; i < 1000; ++i)
        old << idea(QStringLiteral("idea %1").arg(i), QStringLiteral("words of idea number %1").arg(i));
    // Ranks the same ideas in 50 windows: 1000 vectors for the ideas and one for each title make
    // 1050.
    for (int i = 0; i < 50; ++i)
        matcher::rank(old,
                      WorkContext{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("window %1 title").arg(i)});
    const QList<MacIdea> kept = old.mid(0, 10);
    matcher::prepare(old);
    EXPECT_GE(matcher::footprint().vectors, 1050) << "all in use: nothing is dropped";

    // Now 990 ideas are gone. Their vectors are dropped together with those of all 50 windows,
    // which the call with the full jar had left alone, so only ten of the 1050 remain.
    matcher::prepare(kept);
    const matcher::Footprint after = matcher::footprint();
    EXPECT_EQ(after.vectors, 10);
    // What is remembered for each idea besides its vector is emptied even for the ten that stay;
    // the ranking below works without it being there beforehand.
    EXPECT_EQ(after.ideas, 0);
    EXPECT_EQ(after.words, 0);

    bool complete = false;
    const QList<Match> ranked = matcher::rank(
        kept, WorkContext{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("window 3 title")}, &complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(ranked.size(), 10);
    // Window 3 was one of the 50 ranked before, but its vector was dropped, so it is computed a
    // second time: the 1 on top of 1050.
    EXPECT_EQ(fake->calls, 1050 + 1) << "the kept ideas' vectors are not computed again, the window's is";
    matcher::useEmbedding(nullptr);
}

} // namespace
