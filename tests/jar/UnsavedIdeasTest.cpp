/*
 * Makes writes to the jar fail and follows what the user is told, when the save is tried again and
 * what is on disk in the end. Failures come from two sides: `FaultyVfs` refuses writes underneath
 * SQLite, and `OtherProgram` holds the write lock from a second connection. A failed save is
 * retried on the scheduler after 1, 2, 4, 8 and 16 seconds, so tests step through these delays by
 * hand. If the store is destroyed with changes still unsaved, they go into a rescue file, which
 * the next `openStore()` takes in and removes once they are saved.
 */
#include "JarFixture.h"

#include "jar/Rescue.h"

#include "fakes/FaultyVfs.h"

#include <QElapsedTimer>

#include <sqlite3.h>

using namespace blumo;
using namespace blumo::test;

namespace {

QDateTime march(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
}

// Another program's connection to the jar's file, holding its write lock while it lives.
class OtherProgram {
public:
    // Opens without the flag that creates files, so the jar must already exist. BEGIN IMMEDIATE
    // takes the write lock at once instead of at the first write. It can fail, so a test has to
    // check `isHolding()` before it relies on the lock.
    explicit OtherProgram(const QString& file)
    {
        sqlite3_open_v2(QFile::encodeName(file).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OtherProgram()
    {
        release();
        sqlite3_close(db_);
    }
    bool isHolding() const { return locked_; }
    void release()
    {
        // The exchange makes the rollback run once, so the destructor can call this again after a
        // test has already released the lock.
        if (std::exchange(locked_, false))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

class UnsavedIdeasTest : public JarFixture {
protected:
    void SetUp() override { FaultyVfs::install(); }
    // Runs before the fixture's members are destroyed, so a store still open at that point ends on
    // a disk that takes writes, and no fault reaches the next test.
    void TearDown() override { FaultyVfs::reset(); }

    QStringList rescueFiles() const
    {
        return QDir(appFolder()).entryList({QStringLiteral("unsaved-*.json")}, QDir::Files);
    }
    bool loggedContaining(const QString& part) const
    {
        for (const QString& line : runLogLines())
            if (line.contains(part))
                return true;
        return false;
    }
    // Keeps the order of the jar, newest first, so comparing the lists checks the order too.
    QStringList titles(Store& s) const
    {
        QStringList all;
        for (const MacIdea& i : s.ideas())
            all << i.title;
        return all;
    }
};

// What the user reads and what the run log keeps, for each way the disk can refuse a write.
struct Refusal {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    std::function<void()> fail;
    const char* problem;
    // Only a fragment of the log line. The number is SQLite's result code: 13 is SQLITE_FULL and 8
    // is SQLITE_READONLY.
    const char* logged;
};

// GoogleTest finds this by its name and signature. Without it, a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class RefusedWriteTest : public UnsavedIdeasTest, public ::testing::WithParamInterface<Refusal> {};

INSTANTIATE_TEST_SUITE_P(
    EachRefusal, RefusedWriteTest,
    ::testing::Values(Refusal{"full", &FaultyVfs::diskFull,
                              "the disk is full, so new ideas are kept in memory until there is room", "(SQLite 13,"},
                      Refusal{"readOnly", &FaultyVfs::readOnlyDisk,
                              "the jar can't be written to, so new ideas are kept in memory until it can",
                              "(SQLite 8,"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_P(RefusedWriteTest,
       GIVEN_a_disk_that_refuses_writes_WHEN_ideas_are_added_and_edited_THEN_the_user_is_told_and_nothing_is_lost)
{
    const Refusal& r = GetParam();
    {
        Store& jar = openStore();
        const MacIdea kept = typed(QStringLiteral("kept before"), march(1, 9));
        ASSERT_TRUE(jar.add(kept));

        r.fail();
        // False means not saved yet, not refused: the idea still shows in the jar, as the titles
        // below confirm.
        EXPECT_FALSE(jar.add(typed(QStringLiteral("added on a full disk"), march(1, 10))));
        EXPECT_FALSE(jar.update(kept.id, [](MacIdea& i) { i.note = QStringLiteral("a note"); }));
        EXPECT_EQ(jar.problem(), QString::fromLatin1(r.problem));
        EXPECT_TRUE(loggedContaining(QStringLiteral("jar: a save failed")));
        EXPECT_TRUE(loggedContaining(QString::fromLatin1(r.logged)));
        EXPECT_EQ(titles(jar), (QStringList{QStringLiteral("added on a full disk"), QStringLiteral("kept before")}));

        // Tried again, less and less often (two failures so far: next in 2 s, then 4 s, 8 s),
        // until the disk takes it.
        const int before = container->saves;
        scheduler.advance(1.9);
        EXPECT_EQ(container->saves, before);
        scheduler.advance(0.1);
        scheduler.advance(4);
        // One try came at 2 s and another 4 s later. With the failed add and update that makes
        // four failures, the number the log gives once the try 8 s later succeeds.
        EXPECT_EQ(container->saves, before + 2);
        FaultyVfs::reset();
        scheduler.advance(8);
        EXPECT_FALSE(jar.problem());
        EXPECT_TRUE(loggedContaining(QStringLiteral("jar: saved again after 4 failed tries")));

        Store& again = reopen();
        EXPECT_EQ(titles(again), (QStringList{QStringLiteral("added on a full disk"), QStringLiteral("kept before")}));
        EXPECT_EQ(again.ideas().last().note, QStringLiteral("a note"));
    }
}

TEST_F(UnsavedIdeasTest,
       GIVEN_changes_the_jar_never_took_WHEN_the_program_ends_THEN_a_rescue_file_keeps_them_for_the_next_start)
{
    Store& jar = openStore();
    const MacIdea first = typed(QStringLiteral("first"), march(1, 9));
    const MacIdea second = typed(QStringLiteral("second"), march(1, 10));
    ASSERT_TRUE(jar.add(first));
    ASSERT_TRUE(jar.add(second));

    FaultyVfs::diskFull();
    const MacIdea third = typed(QStringLiteral("third"), march(1, 11));
    EXPECT_FALSE(jar.add(third));
    EXPECT_FALSE(jar.update(first.id, [&](MacIdea& i) { i.usedAt = march(1, 12); }));
    EXPECT_FALSE(jar.letGo(second.id));
    // Destroying the store writes the rescue file. The faults sit in SQLite's file layer, so a
    // plain JSON file can still be written while the jar's disk counts as full.
    store.reset(); // the end of the program
    ASSERT_EQ(rescueFiles().size(), 1);
    EXPECT_TRUE(loggedContaining(QStringLiteral("3 unsaved ideas written to")));

    FaultyVfs::reset();
    Store& next = openStore();
    // "second" is missing because letting it go was one of the three rescued changes. An edit, a
    // new idea and a removal all have to survive this way.
    EXPECT_EQ(titles(next), (QStringList{QStringLiteral("third"), QStringLiteral("first")}));
    EXPECT_EQ(next.ideas().last().usedAt, march(1, 12));
    EXPECT_EQ(next.ideas().first().comebackAt, march(8, 11));
    EXPECT_TRUE(rescueFiles().isEmpty()); // taken in, and written

    // And it stays so.
    EXPECT_EQ(titles(reopen()), (QStringList{QStringLiteral("third"), QStringLiteral("first")}));
}

TEST_F(UnsavedIdeasTest, GIVEN_a_rescue_file_WHEN_the_jar_still_cannot_be_written_at_the_next_start_THEN_the_file_stays)
{
    Store& jar = openStore();
    FaultyVfs::diskFull();
    EXPECT_FALSE(jar.add(typed(QStringLiteral("waiting"), march(1, 9))));
    store.reset();
    ASSERT_EQ(rescueFiles().size(), 1);

    Store& next = openStore(); // the disk is still full
    EXPECT_EQ(titles(next), QStringList{QStringLiteral("waiting")});
    // The idea has been read from the file, but so far it exists only in memory. Removing the file
    // now would lose it if the program ended again.
    EXPECT_EQ(rescueFiles().size(), 1);
    FaultyVfs::reset();
    // The first retry comes 1 s after the failed save at opening. Only its success removes the
    // file.
    scheduler.advance(1);
    EXPECT_TRUE(rescueFiles().isEmpty());
    EXPECT_EQ(titles(reopen()), QStringList{QStringLiteral("waiting")});
}

TEST_F(UnsavedIdeasTest,
       GIVEN_another_program_holds_the_jar_THEN_no_wait_freezes_the_interface_and_only_a_lasting_hold_is_told)
{
    Store& jar = openStore();
    const QString file = appFolder() + QStringLiteral("/jar.store");
    {
        // Held for a second: the retry a second later goes through, and the user hears nothing.
        OtherProgram other(file);
        ASSERT_TRUE(other.isHolding());
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(jar.add(typed(QStringLiteral("during a short hold"), march(1, 9))));
        EXPECT_LT(waited.elapsed(), 1000); // the main thread gave up long before the old five seconds
        // One failed try on a busy jar stays quiet, unlike a full disk, which is told at once.
        EXPECT_FALSE(jar.problem());
        other.release();
        scheduler.advance(1);
        EXPECT_FALSE(jar.hasUnsavedChanges());
    }
    {
        // Held for twenty seconds: told from the second failed try on, and the jar stays this
        // computer's alone only as long as the hold lasts.
        OtherProgram other(file);
        EXPECT_FALSE(jar.add(typed(QStringLiteral("during a long hold"), march(1, 10))));
        scheduler.advance(1);
        EXPECT_EQ(jar.problem(),
                  QStringLiteral("the jar is busy in another program, so new ideas wait in memory until it is free"));
        scheduler.advance(2);
        scheduler.advance(4);
        scheduler.advance(8);
        EXPECT_TRUE(jar.problem());
        other.release();
        // The tries failed at 0, 1, 3, 7 and 15 s, and the fifth failure put the next one 16 s
        // off. The lock is free by now, but the save and the end of the problem wait for that try.
        scheduler.advance(16);
        EXPECT_FALSE(jar.problem());
    }
    EXPECT_EQ(titles(reopen()),
              (QStringList{QStringLiteral("during a long hold"), QStringLiteral("during a short hold")}));
}

TEST_F(UnsavedIdeasTest,
       GIVEN_the_jar_fell_back_to_this_computer_WHEN_a_save_fails_and_then_succeeds_THEN_the_earlier_problem_returns)
{
    cloudFails = true;
    Store& jar = openStore();
    FaultyVfs::diskFull();
    jar.add(typed(QStringLiteral("on a full disk"), march(1, 9)));
    EXPECT_EQ(jar.problem(), QStringLiteral("the disk is full, so new ideas are kept in memory until there is room"));
    FaultyVfs::reset();
    scheduler.advance(1);
    // A successful save ends only its own problem. The one from opening was covered by it and
    // still holds, so it must show again instead of nothing.
    EXPECT_EQ(jar.problem(), Store::unreachableProblem);
}

} // namespace
