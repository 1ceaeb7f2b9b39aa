/*
 * Tests the SQLite store through StoreContext, on a real file in a temporary home. Ideas are
 * inserted or edited in a context, saved, and read back through a second context or a reopened
 * store, so that data still in memory cannot pass for saved data. Some tests also go around the
 * store, with their own SQLite connection or by looking at the files beside it. A wrapper that can
 * refuse saves stands in for a failing disk.
 */
#include "platform/sqlite/SqliteStore.h"
#include "jar/JarSchema.h"
#include "jar/Snapshot.h"
#include "jar/StoreContext.h"

#include "fakes/FaultyContainer.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <utime.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// Has milliseconds on purpose: a store that kept whole seconds would fail the comparison after
// reopening.
const QDateTime now(QDate(2026, 3, 14), QTime(9, 30, 15, 250), Qt::UTC);

// An idea with every attribute away from its default.
Idea everything()
{
    Idea r =
        Idea::make(now, QStringLiteral("a.m4a"), 2.5, {0.5, 1.25}, QStringLiteral("lemon"), QStringLiteral("square"));
    r.transcript = QStringLiteral("words ✓");
    r.title = QStringLiteral("title");
    r.languageCode = QStringLiteral("en-GB");
    r.transcriptionStateRaw = QStringLiteral("done");
    r.keptAt = now.addDays(-1);
    // Marks the idea as let go, which keeps it out of IdeaQuery::kept(). Tests that look for it
    // there reset this first.
    r.letGoAt = now.addDays(-2);
    r.nextComebackAt = now.addDays(3);
    r.comebackCount = 4;
    r.cameBackAt = now.addDays(-4);
    r.cameBackReason = QStringLiteral("place");
    r.playCount = 9;
    r.placeComebackAt = now.addDays(-5);
    r.talkedAgainAt = now.addDays(-6);
    r.workingOnAt = now.addDays(-7);
    r.madeAt = now.addDays(-8);
    r.madeNote = QStringLiteral("made");
    r.note = QStringLiteral("note");
    r.engine = QStringLiteral("engine");
    r.mic = QStringLiteral("mic");
    r.tidyText = QStringLiteral("tidy");
    r.secondPassAt = now.addDays(-9);
    r.secondPassChanged = -3;
    r.previousTranscript = QString();
    // The length is given because the bytes begin with a zero; without it the array would end
    // there and be empty.
    r.previousWordsData = QByteArray("\0\1\2", 3);
    r.shelf = QStringLiteral("shelf");
    r.titleIsAuto = true;
    r.gist = QStringLiteral("gist");
    r.searchTags = QStringLiteral("tags");
    r.meaningVector = QByteArray(512, '\x7f');
    r.meaningKey = QStringLiteral("key");
    r.weatherRaw = QStringLiteral("rain");
    r.momentReason = QStringLiteral("moment");
    r.rhythmAt = now.addDays(-10);
    r.latitude = 52.52;
    r.longitude = -13.405;
    r.placeName = QStringLiteral("Berlin");
    r.wordTimingsData = QByteArray();
    r.partsData = QByteArray("parts");
    r.trimStart = 0.25;
    r.trimEnd = 9.75;
    r.saidInApp = QStringLiteral("Notes");
    r.saidInWindow = QStringLiteral("Budget — 2026");
    return r;
}

// Each test gets its own home. open() may be called several times in a test and comes back to the
// same file, which is how a restart is played.
class SqliteStoreTest : public ::testing::Test {
protected:
    QString file() const { return home.path() + QStringLiteral("/jar.store"); }
    std::unique_ptr<SqliteStore> open() { return SqliteStore::open(jar::schema(), file()); }
    // Runs SQL on the file through a connection of the test's own.
    void sql(const char* statement)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &db), SQLITE_OK);
        // sqlite3_exec allocates the message, so it is released with sqlite3_free, which accepts
        // null when there was no error.
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // Reads the log along with the main file, since a recent save may still be only in "-wal". A
    // file that is missing adds nothing.
    QByteArray mainFiles() const
    {
        QByteArray all;
        for (const char* suffix : {"", "-wal"}) {
            QFile f(file() + QLatin1String(suffix));
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

    TempHome home;
};

} // namespace

TEST_F(SqliteStoreTest, GIVEN_records_with_every_attribute_set_THEN_they_read_back_unchanged_after_reopening)
{
    Idea full = everything();
    // Starts with a text that can be searched for in the store's files.
    const QByteArray recording = QByteArray("RECORDING-BYTES-") + QByteArray(200 * 1024, 'r');
    {
        auto store = open();
        ASSERT_TRUE(store);
        StoreContext c(*store);
        c.insert(full);
        c.insert(Idea::make(now, QString(), 0, {}, QStringLiteral("sky"), QStringLiteral("round")));
        c.insert(IdeaAudio::make(now, QStringLiteral("a.m4a"), recording));
        EXPECT_TRUE(c.hasChanges());
        ASSERT_TRUE(c.save());
        EXPECT_FALSE(c.hasChanges());
    }
    // The first store and context ended with the block above, so all that follows comes from disk.
    auto store = open();
    StoreContext c(*store);
    const QList<Idea*> ideas = c.fetch(IdeaQuery::all()).value();
    ASSERT_EQ(ideas.size(), 2);
    EXPECT_EQ(*ideas[0], full);
    EXPECT_EQ(ideas[1]->transcriptionStateRaw, QStringLiteral("pending"));
    EXPECT_EQ(ideas[1]->comebackCount, 0);
    EXPECT_FALSE(ideas[1]->titleIsAuto);
    EXPECT_EQ(ideas[1]->trimStart, 0);

    // The recording's bytes live beside the store file, not in it.
    IdeaAudio* audio = c.fetchAudio().value().first();
    EXPECT_EQ(c.data(audio), recording);
    EXPECT_FALSE(mainFiles().contains("RECORDING-BYTES-"));
    const QStringList external = QDir(store->externalFolder()).entryList(QDir::Files);
    // One recording was saved, so one file is expected; the ideas put none there.
    ASSERT_EQ(external.size(), 1);
    EXPECT_EQ(store->externalFolder(), file() + QStringLiteral("_SUPPORT/_EXTERNAL_DATA"));

    // Removing the record removes its bytes once the removal is saved.
    c.remove(audio);
    ASSERT_TRUE(c.save());
    EXPECT_TRUE(QDir(store->externalFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(SqliteStoreTest, GIVEN_a_row_written_by_someone_else_with_only_an_id_and_a_date_THEN_it_loads_with_defaults)
{
    // Creates the file with its tables and closes it at once, as the returned store is not kept.
    open();
    sql("INSERT INTO Idea (id, createdAt) VALUES ('0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0', 1741821000000)");
    // Values of the wrong kind read as absent rather than as garbage.
    sql("INSERT INTO Idea (id, createdAt, keptAt, toneRaw, duration) VALUES "
        "('0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F1', 1741821000000, 'yesterday', 'plum', 'long')");
    auto store = open();
    StoreContext c(*store);
    const QList<Idea*> ideas = c.fetch(IdeaQuery::all()).value();
    ASSERT_EQ(ideas.size(), 2);
    Idea expected;
    expected.id = QUuid::fromString(QStringLiteral("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0"));
    expected.createdAt = QDateTime::fromMSecsSinceEpoch(1741821000000, Qt::UTC);
    // All attributes but the two that were written must equal those of a fresh Idea.
    EXPECT_EQ(*ideas[0], expected);
    // SQLite can hold text in a date or number column. Such a date reads as none and such a
    // duration as 0, while the row itself still loads.
    EXPECT_EQ(ideas[1]->keptAt, std::nullopt);
    EXPECT_EQ(ideas[1]->duration, 0);
    EXPECT_EQ(snapshot(*ideas[1], nullptr).tone, Tone::orange);
    // Neither row has a readable keptAt, so neither counts as kept.
    EXPECT_TRUE(c.fetch(IdeaQuery::kept()).value().isEmpty());
}

// Each context has its own object for the same record. The edit made through same reaches idea
// when main fetches again, and the object is updated in place, so the older pointer stays usable.
TEST_F(SqliteStoreTest, GIVEN_two_contexts_THEN_a_saved_change_in_one_shows_in_the_others_next_fetch)
{
    auto store = open();
    StoreContext main(*store);
    Idea* idea = main.insert(everything());
    idea->letGoAt.reset();
    ASSERT_TRUE(main.save());
    ASSERT_EQ(main.fetch(IdeaQuery::kept()).value().size(), 1);

    StoreContext fresh(*store);
    Idea* same = fresh.fetch(IdeaQuery::withId(idea->id)).value().first();
    same->title = QStringLiteral("changed elsewhere");
    // Starts with the id of the original, so it needs a new one before the save.
    Idea* copy = fresh.insert(*same);
    copy->id = QUuid::createUuid(); // a second record
    ASSERT_TRUE(fresh.save());

    const QList<Idea*> seen = main.fetch(IdeaQuery::kept()).value();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(idea->title, QStringLiteral("changed elsewhere"));

    // A reader that keeps what it read asks only for what moved since.
    const qint64 before = store->lastChange().value();
    same->note = QStringLiteral("moved");
    ASSERT_TRUE(fresh.save());
    fresh.remove(copy);
    ASSERT_TRUE(fresh.save());
    persist::FetchRequest request = IdeaQuery::all().request();
    request.changedAfter = before;
    const QList<persist::Row> moved = store->fetch(request).value();
    ASSERT_EQ(moved.size(), 1);
    EXPECT_GT(store->lastChange().value(), before);
    EXPECT_EQ(store->removedAfter(jar::ideaEntity, before).value().size(), 1);
    // Asking from the latest change gives nothing: the given change itself is not included, so a
    // reader can pass its last value again without repeats.
    EXPECT_TRUE(store->removedAfter(jar::ideaEntity, store->lastChange().value()).value().isEmpty());
}

TEST_F(SqliteStoreTest, GIVEN_a_refused_save_THEN_every_change_stays_pending_and_shows_until_a_save_succeeds)
{
    // Takes over the opened store and passes calls on until failSaves is set; inner() reaches the
    // real store behind it.
    FaultyContainer store(open());
    StoreContext c(store);
    Idea* kept = c.insert(everything());
    kept->letGoAt.reset();
    ASSERT_TRUE(c.save());

    store.failSaves = true;
    kept->title = QStringLiteral("edited");
    Idea added = everything();
    added.id = QUuid::createUuid();
    added.letGoAt.reset();
    // A day newer than the saved idea, so it has to sort first although it is not in the file yet.
    added.createdAt = now.addDays(1);
    c.insert(added);
    EXPECT_FALSE(c.save());
    EXPECT_TRUE(c.hasChanges());
    const QList<Idea*> shown = c.fetch(IdeaQuery::kept()).value();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->id, added.id); // newest first, pending or not
    EXPECT_EQ(shown[1]->title, QStringLiteral("edited"));
    // A context on the real store sees just the one saved idea, so the two shown above include a
    // pending one.
    StoreContext other(store.inner());
    EXPECT_EQ(other.fetch(IdeaQuery::kept()).value().size(), 1);

    store.failSaves = false;
    // Nothing is entered again before this save; the pending edit and the pending insert both have
    // to go through.
    EXPECT_TRUE(c.save());
    StoreContext after(store.inner());
    const QList<Idea*> saved = after.fetch(IdeaQuery::kept()).value();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[1]->title, QStringLiteral("edited"));
}

TEST_F(SqliteStoreTest, GIVEN_the_file_THEN_it_uses_a_write_ahead_log_and_old_unnamed_external_files_are_swept)
{
    {
        auto store = open();
        ASSERT_TRUE(store);
        for (const char* name : {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"}) {
            QFile stray(store->externalFolder() + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        }
        // One is two hours old: a crash left it. The other may belong to a save in progress.
        const QByteArray old =
            QFile::encodeName(store->externalFolder() + QStringLiteral("/0123456789abcdef0123456789abcdef"));
        // 7200 seconds is two hours. Only the first file is aged, the second keeps the time of its
        // creation.
        const utimbuf times{time(nullptr) - 7200, time(nullptr) - 7200};
        ASSERT_EQ(utime(old.constData(), &times), 0);
    }
    // Opening again is what triggers the sweep.
    auto store = open();
    EXPECT_EQ(QDir(store->externalFolder()).entryList(QDir::Files),
              QStringList{QStringLiteral("fedcba9876543210fedcba9876543210")});

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // Write-ahead logging is recorded in the database file, so a separate connection reports it
    // too.
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(SqliteStoreTest, GIVEN_a_file_opened_for_reading_only_THEN_it_reads_what_a_writer_saved_and_refuses_every_save)
{
    // Reading only does not create a file, so opening fails before the first writer has been
    // there.
    EXPECT_FALSE(SqliteStore::openReadOnly(jar::schema(), file())) << "there is nothing to read yet";
    auto writer = open();
    {
        StoreContext c(*writer);
        c.insert(everything());
        // Marks are saved along with the records and can be read straight from the store.
        c.setMark(QStringLiteral("note"), QStringLiteral("kept"));
        ASSERT_TRUE(c.save());
    }
    // The writer stays open, so the reader works beside it.
    auto reader = SqliteStore::openReadOnly(jar::schema(), file());
    ASSERT_TRUE(reader);
    StoreContext c(*reader);
    const QList<Idea*> ideas = c.fetch(IdeaQuery::all()).value();
    ASSERT_EQ(ideas.size(), 1);
    EXPECT_EQ(ideas[0]->saidInWindow, everything().saidInWindow);
    EXPECT_EQ(reader->mark(QStringLiteral("note")), QStringLiteral("kept"));
    // The change can be made in memory; it is the save that is refused.
    ideas[0]->title = QStringLiteral("changed");
    EXPECT_FALSE(c.save());
    // Read through a new context on the writer, which shows the stored title and not the reader's
    // edit.
    EXPECT_EQ(StoreContext(*writer).fetch(IdeaQuery::all()).value().at(0)->title, everything().title);
}
