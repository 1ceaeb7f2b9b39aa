/*
 * Runs syncAudio and dedupeIdeas on a real SQLite store in a temporary home and checks both the
 * records and the files they leave. The sync tests save their ideas and audio records in one
 * context, run each pass in another, and read the outcome through a third or from the folder, so
 * that only saved changes count. The store sits behind a FaultyContainer whose flags refuse
 * fetches, saves or value reads until they are cleared. The race test does without the fixture,
 * since it needs two stores with record names of its own choosing.
 */
#include "jar/AudioSync.h"
#include "jar/JarSchema.h"
#include "jar/StoreContext.h"
#include "platform/sqlite/SqliteStore.h"

#include "fakes/FaultyContainer.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace blumo;
using namespace blumo::test;

namespace {

const QDateTime now(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);

class AudioSyncTest : public ::testing::Test {
protected:
    // The store's file lies beside the recordings folder, not in it, so listings of the folder
    // show recordings alone.
    AudioSyncTest()
        : store(std::make_unique<FaultyContainer>(
            SqliteStore::open(jar::schema(), home.path() + QStringLiteral("/jar.store")))),
          folder(home.path() + QStringLiteral("/Recordings"))
    {
        // file() does not create folders, so this one has to exist before a test writes its first
        // recording.
        QDir().mkpath(folder);
    }

    // Only inserts the idea, as a kept one. The caller must save the context before pass() or
    // audioNames() can see it, because both open contexts of their own.
    Idea* addIdea(StoreContext& c, const QString& audio, bool letGo = false)
    {
        Idea idea = Idea::make(now, audio, 1, {}, QStringLiteral("sky"), QStringLiteral("round"));
        idea.keptAt = now;
        if (letGo)
            idea.letGoAt = now;
        return c.insert(idea);
    }
    // A failed open ends this helper alone, as ASSERT does in any function; the test that called
    // it runs on with the failure recorded.
    void file(const QString& name, const QByteArray& bytes)
    {
        QFile f(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker tells a file that is not there from one that is empty.
    QByteArray read(const QString& name)
    {
        QFile f(folder + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // One name for each audio record, so two records of the same file show up as two names. A
    // failed fetch reads as an empty list.
    QStringList audioNames()
    {
        StoreContext c(*store);
        QStringList names;
        for (const IdeaAudio* a : c.fetchAudio().value_or(QList<IdeaAudio*>()))
            names << a->fileName;
        return names;
    }
    // The result counts the uploads that were saved, not the files written out.
    int pass() // in a fresh context, as the sync task runs it
    {
        StoreContext c(*store);
        return syncAudio(c, folder, now);
    }

    // Declared first because store and folder take their paths from it, and destroyed last, once
    // the store has let go of its file.
    TempHome home;
    std::unique_ptr<FaultyContainer> store;
    QString folder;
};

} // namespace

TEST_F(AudioSyncTest, GIVEN_records_sharing_an_id_THEN_the_one_with_the_most_in_it_is_kept)
{
    // One record of the set that shares an id, holding the fields that rank it.
    struct Version {
        bool kept;
        const char* words;
        const char* note;
        const char* title;
        int createdDay;
    };
    struct Case {
        const char* name;
        std::vector<Version> versions;
        // The index in versions of the record that must be left.
        int survivor;
    };
    // Each pair ties on the stronger rules so that the next one decides. In the second case "abc"
    // with "de" makes 5 characters against 4 for "abcd", so index 0 stays although its words are
    // shorter. In the last, the two accented letters take 4 code units but are seen as 2
    // characters, so the 3 of "abc" win.
    const Case cases[] = {
        {"kept beats longer words", {{false, "much longer words here", "", "", 1}, {true, "short", "", "", 1}}, 1},
        {"words and note count together", {{true, "abc", "de", "", 1}, {true, "abcd", "", "", 1}}, 0},
        {"then the longer title", {{true, "abc", "", "t", 1}, {true, "abc", "", "title", 1}}, 1},
        {"then the older record", {{true, "abc", "", "t", 5}, {true, "abc", "", "t", 2}}, 1},
        {"all equal: the first fetched",
         {{true, "abc", "", "t", 2}, {true, "abc", "", "t", 2}, {true, "abc", "", "t", 2}},
         0},
        {"characters as seen, not code units", {{true, "e\u0301e\u0301", "", "", 1}, {true, "abc", "", "", 1}}, 1},
    };
    for (const Case& c : cases) {
        const QUuid id = QUuid::createUuid();
        {
            StoreContext context(*store);
            for (size_t i = 0; i < c.versions.size(); ++i) {
                const Version& v = c.versions[i];
                Idea r = Idea::make(now, QString(), 0, {}, QStringLiteral("sky"), QStringLiteral("round"));
                r.id = id;
                r.createdAt = QDateTime(QDate(2026, 3, v.createdDay), QTime(9, 0), Qt::UTC);
                r.keptAt = v.kept ? std::optional(r.createdAt) : std::nullopt;
                r.transcript = QString::fromUtf8(v.words);
                r.note = QString::fromUtf8(v.note);
                r.title = QString::fromUtf8(v.title);
                r.languageCode = QString::number(i); // marks the version, ranks nothing
                context.insert(r);
            }
            ASSERT_TRUE(context.save());
        }
        StoreContext pass(*store);
        // All but one record of the set go: three versions give 2. The test does not save this
        // context, so the fresh one below finds a single record only if dedupeIdeas saved the
        // removals itself.
        EXPECT_EQ(dedupeIdeas(pass), int(c.versions.size()) - 1) << c.name;
        StoreContext check(*store);
        const QList<Idea*> left = check.fetch(IdeaQuery::withId(id)).value();
        ASSERT_EQ(left.size(), 1) << c.name;
        EXPECT_EQ(left.first()->languageCode, QString::number(c.survivor)) << c.name;
    }
}

TEST_F(AudioSyncTest, GIVEN_fifteen_local_recordings_THEN_passes_upload_twelve_then_three_and_never_a_caf)
{
    {
        StoreContext c(*store);
        addIdea(c, QStringLiteral("unreadable.m4a")); // a folder where a file should be
        QDir().mkpath(folder + QStringLiteral("/unreadable.m4a"));
        for (int i = 0; i < 15; ++i) {
            // Padded to two digits, so that sorting the names as text puts r00.m4a first.
            const QString name = QStringLiteral("r%1.m4a").arg(i, 2, 10, QLatin1Char('0'));
            addIdea(c, name);
            // Each file holds its own name, which lets the end of the test tell whether a record
            // got the bytes of the right file.
            file(name, name.toUtf8());
        }
        addIdea(c, QStringLiteral("old.caf"));
        file(QStringLiteral("old.caf"), "caf");
        addIdea(c, QStringLiteral("gone.m4a"), true); // let go: not uploaded
        file(QStringLiteral("gone.m4a"), "gone");
        // An idea whose recording is not on disk: there is nothing to upload, and the pass must
        // carry on without it.
        addIdea(c, QStringLiteral("missing.m4a"));
        ASSERT_TRUE(c.save());
    }
    // Nineteen ideas were saved and fifteen can be uploaded. The other four take no place among
    // the twelve of a pass, so the first is full, the second brings the remaining 3 and the third
    // finds nothing new.
    EXPECT_EQ(pass(), 12);
    EXPECT_EQ(pass(), 3);
    EXPECT_EQ(pass(), 0);
    QStringList names = audioNames();
    names.sort();
    ASSERT_EQ(names.size(), 15);
    EXPECT_EQ(names.first(), QStringLiteral("r00.m4a"));
    EXPECT_FALSE(names.contains(QStringLiteral("old.caf")));
    EXPECT_FALSE(names.contains(QStringLiteral("gone.m4a")));

    StoreContext c(*store);
    const QList<IdeaAudio*> audio = c.fetchAudio().value();
    for (IdeaAudio* a : audio)
        EXPECT_EQ(c.data(a), a->fileName.toUtf8());
}

TEST_F(AudioSyncTest, GIVEN_audio_records_from_elsewhere_THEN_wanted_ones_are_written_out_and_unclaimed_old_ones_pruned)
{
    {
        StoreContext c(*store);
        addIdea(c, QStringLiteral("phone.caf"));
        addIdea(c, QStringLiteral("letgo.m4a"), true);
        addIdea(c, QStringLiteral("here.m4a"));
        file(QStringLiteral("here.m4a"), "local copy");
        // Nine days is far past the age at which unclaimed records go, so the next two records
        // stay only because an idea names their file.
        c.insert(IdeaAudio::make(now.addDays(-9), QStringLiteral("phone.caf"), "from the phone"));
        c.insert(IdeaAudio::make(now.addDays(-9), QStringLiteral("letgo.m4a"), "let go, still wanted"));
        c.insert(IdeaAudio::make(now.addDays(-1), QStringLiteral("here.m4a"), "other bytes"));
        // Two records of one file: a single one may be left, as the list of names below shows.
        c.insert(IdeaAudio::make(now.addDays(-1), QStringLiteral("here.m4a"), "a duplicate"));
        c.insert(IdeaAudio::make(now.addDays(-2), QStringLiteral("early.m4a"), "before its idea"));
        c.insert(IdeaAudio::make(now.addDays(-4), QStringLiteral("orphan.m4a"), "nobody wants me"));
        // 259200 seconds are exactly three days. This record stays while the one of four days
        // goes, so the limit itself still counts as young enough.
        c.insert(IdeaAudio::make(now.addSecs(-259200), QStringLiteral("edge.m4a"), "exactly three days"));
        ASSERT_TRUE(c.save());
    }
    // No upload is due: here.m4a is the one recording on disk, and it has an audio record already.
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(read(QStringLiteral("phone.caf")), QByteArray("from the phone"));
    EXPECT_EQ(read(QStringLiteral("letgo.m4a")), QByteArray("let go, still wanted"));
    EXPECT_EQ(read(QStringLiteral("here.m4a")), QByteArray("local copy")); // an existing file is never replaced
    // No idea names this file yet. Its record is kept for the idea that may still arrive, but
    // nothing is written out.
    EXPECT_EQ(read(QStringLiteral("early.m4a")), QByteArray("<missing>"));
    QStringList names = audioNames();
    names.sort();
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("early.m4a"), QStringLiteral("edge.m4a"), QStringLiteral("here.m4a"),
                           QStringLiteral("letgo.m4a"), QStringLiteral("phone.caf")}));
    // Hidden files are listed too, so a temporary file left from writing a recording would be
    // found even under a name with a leading dot.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).isEmpty());
}

TEST_F(AudioSyncTest, GIVEN_injected_faults_THEN_a_pass_does_nothing_or_leaves_its_changes_for_the_next)
{
    {
        StoreContext c(*store);
        addIdea(c, QStringLiteral("a.m4a"));
        file(QStringLiteral("a.m4a"), "a");
        addIdea(c, QStringLiteral("b.m4a"));
        c.insert(IdeaAudio::make(now, QStringLiteral("b.m4a"), "b"));
        ASSERT_TRUE(c.save());
    }
    // Without a list of ideas and records the pass must not act at all: b, which it would
    // otherwise write out, stays missing.
    store->failFetches = true;
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(read(QStringLiteral("b.m4a")), QByteArray("<missing>"));
    store->failFetches = false;

    // A refused save drops the upload; the file written out stays (it is the same bytes).
    store->failSaves = true;
    // The pass still wrote b to disk, but its upload of a was refused, so it counts 0 and the
    // store knows b alone.
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(audioNames(), QStringList{QStringLiteral("b.m4a")});
    EXPECT_EQ(read(QStringLiteral("b.m4a")), QByteArray("b"));
    store->failSaves = false;

    // The bytes of b cannot be read: no file is written, the upload of a goes on.
    QFile::remove(folder + QStringLiteral("/b.m4a"));
    store->failValues = true;
    // The 1 is the upload of a, which was refused before and is taken up again here. It shows that
    // one unreadable record does not stop the rest of the pass.
    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(read(QStringLiteral("b.m4a")), QByteArray("<missing>"));
    store->failValues = false;
    // Nothing is left to upload, so the count is 0 even though this pass writes b out.
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(read(QStringLiteral("b.m4a")), QByteArray("b"));
}

// Two computers hold the same pair of mirrored copies of an idea, each with the words grown on
// a different copy: both must delete the same copy, or the idea is gone from both.
TEST(DedupeRaceTest,
     GIVEN_two_computers_with_different_views_of_a_named_pair_THEN_both_keep_the_same_copy_with_the_best_words)
{
    TempHome home;
    const QUuid id = QUuid::createUuid();
    struct View {
        const char* longerOn; // the record name whose copy holds the longer words here
    };
    QStringList kept;
    // Each round plays one computer with a store file of its own. Both hold the same two copies,
    // and only the place of the longer words differs.
    for (const View view : {View{"name-b"}, View{"name-a"}}) {
        const QString file = home.path() + QStringLiteral("/%1.store").arg(QString::fromLatin1(view.longerOn));
        auto store = SqliteStore::open(jar::schema(), file);
        {
            StoreContext c(*store);
            // name-b goes in first, so a choice made by insertion order would keep the wrong copy
            // and fail the last check.
            for (const char* name : {"name-b", "name-a"}) {
                Idea idea = Idea::make(now, QString(), 0, {}, QStringLiteral("sky"), QStringLiteral("round"));
                idea.id = id;
                idea.keptAt = now;
                idea.transcript = qstrcmp(name, view.longerOn) == 0 ? QStringLiteral("the words as they grew")
                                                                    : QStringLiteral("words");
                idea.note = QStringLiteral("noted on ") + QString::fromLatin1(name);
                c.insert(idea);
            }
            ASSERT_TRUE(c.save());
        }
        // The record names are written straight into the file. The first row inserted, with key 1,
        // becomes name-b and the other name-a, matching the notes given above.
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(file).constData(), &db);
        sqlite3_exec(db, "UPDATE \"Idea\" SET \"_recordName\" = CASE \"_key\" WHEN 1 THEN 'name-b' ELSE 'name-a' END",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);

        // Opened after the update, so that it reads the rows with their names.
        StoreContext c(*store);
        EXPECT_EQ(dedupeIdeas(c), 1);
        StoreContext after(*store);
        const QList<Idea*> left = after.fetch(IdeaQuery::all()).value_or(QList<Idea*>());
        ASSERT_EQ(left.size(), 1);
        kept << after.recordName(left.first());
        EXPECT_EQ(left.first()->transcript, QStringLiteral("the words as they grew"));
        // The notes are joined in the order of the record names, not of insertion, so both
        // computers end up with the same text.
        EXPECT_EQ(left.first()->note, QStringLiteral("noted on name-a\nnoted on name-b"))
            << "a note on either copy is kept, in one order";
    }
    // In the first round the longer words were on name-b, yet name-a is kept: the words moved to
    // the surviving copy instead of deciding which copy survives.
    EXPECT_EQ(kept, (QStringList{QStringLiteral("name-a"), QStringLiteral("name-a")}));
}
