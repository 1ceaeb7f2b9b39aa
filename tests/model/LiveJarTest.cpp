// The running companion follows changes that other programs make to the jar file.
#include "platform/qt/JsonSettings.h"
#include "platform/qt/QtFileWatch.h"

#include "ModelOnJar.h"
#include "fakes/FakeFileWatch.h"
#include "support/LocalJar.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <cstdio>

using namespace blumo;
using namespace blumo::test;

namespace {

// Runs a model on a Store that watches its SQLite file while a second Store, commandLine, writes
// to the same file. A change goes from commandLine to the file, from there through the file watch
// into a task on the scheduler, and then shows in jar.ideas(). The tests with the real watch need
// follows() to pump both Qt's events and the scheduler, while one test puts in FakeFileWatch to
// count the reads exactly. ReplacedJar covers a different file being renamed over the jar, and
// closes commandLine before that.
class LiveJar : public ModelOnJar {
protected:
    LiveJar()
    {
        Store::Services s = services();
        s.fileWatch = &fileWatch;
        // StoreJar was given a function that dereferences store, not a Store, so jar and model go
        // on working when this pointer is replaced.
        store = Store::open(s);
        // The command line: another opening of the same file, as `blumo jar` makes.
        Store::Services other = services();
        other.open = [](const persist::Schema& schema, const QString& file, const std::optional<QString>&) {
            return std::unique_ptr<persist::Container>(SqliteStore::open(schema, file));
        };
        commandLine = Store::open(other);
    }

    // Waits for the file's notifications (real ones, from the kernel), never longer than the bound.
    bool follows(const std::function<bool()>& done)
    {
        const QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // The scheduler's time stands still unless a test advances it, so work that a
            // notification has scheduled without delay runs only here. Without this call the event
            // would arrive and the ideas would stay as they were.
            scheduler.advance(0);
        }
        // Asked once more so that a change taken in during the last round counts even if the
        // deadline has passed meanwhile.
        return done();
    }

    // Gives null for an unknown id. Otherwise the result points to one static copy that the next
    // successful call overwrites, so use it at once and never compare two results with each other.
    const MacIdea* shown(const QUuid& id) const
    {
        static MacIdea found;
        for (const MacIdea& idea : jar.ideas())
            if (idea.id == id)
                return &(found = idea);
        return nullptr;
    }

    QtFileWatch fileWatch;
    std::unique_ptr<Store> commandLine;
};

// Each change is awaited before the next is made. If the add and the edit were read together, the
// first wording would never be seen.
TEST_F(LiveJar, GIVEN_the_command_line_adds_edits_and_lets_go_an_idea_THEN_the_running_model_follows_each_change)
{
    const MacIdea idea = typed(QStringLiteral("Tea ceremony for the team"), clock.now());
    ASSERT_TRUE(commandLine->add(idea));
    EXPECT_TRUE(follows([&] { return shown(idea.id); })) << "the added idea shows";

    ASSERT_TRUE(commandLine->update(idea.id, [](MacIdea& i) { i.words = QStringLiteral("Tee time for the team"); }));
    EXPECT_TRUE(follows([&] {
        return shown(idea.id) && shown(idea.id)->words == QStringLiteral("Tee time for the team");
    })) << "the edit shows";

    ASSERT_TRUE(commandLine->letGo(idea.id));
    EXPECT_TRUE(follows([&] { return !shown(idea.id); })) << "the idea let go leaves";
}

TEST_F(LiveJar, GIVEN_the_command_line_marks_an_idea_in_this_computers_settings_THEN_the_running_model_follows)
{
    const QString path = home.configHome() + QStringLiteral("/blumo/settings.json");
    JsonSettings companionSettings(path);
    Store::Services s = services();
    s.fileWatch = &fileWatch;
    s.settings = &companionSettings;
    // The date does not live in the jar's file, so the running Store has to be told which settings
    // file to follow as well.
    s.settingsFile = path;
    store = Store::open(s);
    const MacIdea idea = typed(QStringLiteral("Call the plumber"), clock.now());
    ASSERT_TRUE(store->add(idea));

    // `blumo jar later`: the date the idea comes back is this computer's own, kept in its settings.
    JsonSettings commandLineSettings(path);
    Store::Services other = services();
    // A JsonSettings object of its own on the same path: the new date can reach companionSettings
    // only by way of the file.
    other.settings = &commandLineSettings;
    commandLine = Store::open(other);
    const QDateTime later = clock.now().addDays(3);
    ASSERT_TRUE(commandLine->update(idea.id, [&](MacIdea& i) { i.nextAt = later; }));
    // An idea without a date has an empty nextAt, which is unequal to any date, so the wait goes
    // on until the real one arrives.
    EXPECT_TRUE(follows([&] { return shown(idea.id) && shown(idea.id)->nextAt == later; }));
}

TEST_F(LiveJar, GIVEN_a_write_to_the_file_THEN_only_another_programs_change_reads_the_jar_again)
{
    FakeFileWatch watch;
    Store::Services s = services();
    s.fileWatch = &watch;
    store = Store::open(s);
    // In SQLite's write-ahead mode a commit goes to the -wal file first, and the main file may not
    // change until a later checkpoint.
    EXPECT_TRUE(watch.watched.contains(appFolder() + QStringLiteral("/jar.store-wal")));

    store->add(typed(QStringLiteral("Own idea"), clock.now()));
    // Lets anything the add itself scheduled run before the number of fetches is noted as the
    // baseline.
    scheduler.advance(0);
    const int fetches = container->fetches;
    watch.write();
    scheduler.advance(0);
    EXPECT_EQ(container->fetches, fetches) << "its own write is already shown";

    const MacIdea other = typed(QStringLiteral("Said elsewhere"), clock.now());
    commandLine->add(other);
    EXPECT_FALSE(shown(other.id)) << "nothing polls";
    // Both notifications come before the scheduler runs, so they share one read: the count goes
    // from fetches to fetches + 1, not + 2.
    watch.write();
    watch.write();
    scheduler.advance(0);
    EXPECT_TRUE(shown(other.id));
    EXPECT_EQ(container->fetches, fetches + 1) << "a burst of writes reads once";

    // The kernel tells of a save's last write a moment before the save can be read.
    const MacIdea late = typed(QStringLiteral("Committed a moment later"), clock.now());
    // The notification comes before the add, so the look that advance(0) allows finds nothing new.
    // No second write() follows, so the idea can only come in through another look within the next
    // 0.05 seconds.
    watch.write();
    scheduler.advance(0);
    commandLine->add(late);
    scheduler.advance(0.05);
    EXPECT_TRUE(shown(late.id));
}

// What a file holds, read as a new start of the program would.
QList<QUuid> idsIn(const QString& folder)
{
    LocalJar reader(folder);
    const std::unique_ptr<Store> store = Store::open(reader.services());
    QList<QUuid> ids;
    // A jar that does not open gives a null store and so an empty list, which fails the contains()
    // checks instead of crashing.
    for (const MacIdea& idea : store ? store->ideas() : QList<MacIdea>())
        ids << idea.id;
    return ids;
}

class ReplacedJar : public LiveJar {
protected:
    ReplacedJar()
    {
        // The command line has ended: nothing else in this process holds the old file.
        commandLine.reset();
        QDir().mkpath(elsewhere);
    }

    // A jar kept elsewhere (a backup, a sync tool's copy) with one idea of its own, moved over
    // the jar's file as `mv` would.
    void replaceWithJarHolding(const MacIdea& idea)
    {
        {
            // The inner block closes this Store before the move. When its last connection closes,
            // SQLite brings the write-ahead log into the main file, and jar.store is the only file
            // moved.
            LocalJar copy(elsewhere);
            const std::unique_ptr<Store> other = Store::open(copy.services());
            ASSERT_TRUE(other && other->add(idea));
        }
        // A rename puts another file under the name and leaves the old one's content alone. The
        // running Store still has the old file open, so it must open the name again to see the new
        // ideas.
        ASSERT_EQ(std::rename(QFile::encodeName(elsewhere + QStringLiteral("/jar.store")).constData(),
                              QFile::encodeName(appFolder() + QStringLiteral("/jar.store")).constData()),
                  0);
    }

    // Must be on the same file system as appFolder(), since rename does not copy between file
    // systems. It is initialised before the constructor's body uses it, although it is declared
    // below.
    QString elsewhere = home.path() + QStringLiteral("/backup");
};

TEST_F(ReplacedJar, GIVEN_another_file_is_moved_over_the_jar_THEN_the_model_shows_its_ideas_and_later_adds_land_in_it)
{
    const MacIdea before = typed(QStringLiteral("Kept before the restore"), clock.now());
    jar.add(before);
    const MacIdea restored = typed(QStringLiteral("From the backup"), clock.now());
    replaceWithJarHolding(restored);

    EXPECT_TRUE(follows([&] { return shown(restored.id) && !shown(before.id); })) << "the new file's ideas show";

    const MacIdea after = typed(QStringLiteral("Said after the restore"), clock.now());
    jar.add(after);
    // The running Store is closed first, so that idsIn() reports what the file holds and nothing
    // kept in memory.
    store.reset();
    const QList<QUuid> kept = idsIn(appFolder());
    EXPECT_TRUE(kept.contains(after.id)) << "the add went to the file that has the jar's name";
    EXPECT_TRUE(kept.contains(restored.id));
    EXPECT_FALSE(kept.contains(before.id));
}

TEST_F(ReplacedJar,
       GIVEN_an_idea_waits_in_memory_for_a_save_WHEN_the_file_is_replaced_THEN_it_is_saved_into_the_new_one)
{
    // The add returns false but the idea stays in memory. Nothing here clears the flag, so the
    // save that succeeds later does not go through this container.
    container->failSaves = true;
    const MacIdea waiting = typed(QStringLiteral("Said while the disk was full"), clock.now());
    EXPECT_FALSE(store->add(waiting));
    const MacIdea restored = typed(QStringLiteral("From the backup"), clock.now());
    replaceWithJarHolding(restored);

    EXPECT_TRUE(follows([&] { return shown(restored.id); }));
    EXPECT_TRUE(shown(waiting.id));
    EXPECT_FALSE(store->hasUnsavedChanges());
    EXPECT_FALSE(store->problem()) << "the save went through, so nothing is said to wait";
    store.reset();
    EXPECT_TRUE(idsIn(appFolder()).contains(waiting.id));
}

} // namespace
