// The running companion follows changes that other programs make to the jar file.
#include "platform/qt/QtFileWatch.h"

#include "ModelOnJar.h"
#include "fakes/FakeFileWatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

using namespace blumo;
using namespace blumo::test;

namespace {

class LiveJar : public ModelOnJar {
protected:
    LiveJar()
    {
        Store::Services s = services();
        s.fileWatch = &fileWatch;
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
            scheduler.advance(0);
        }
        return done();
    }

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

TEST_F(LiveJar, GIVEN_a_write_to_the_file_THEN_only_another_programs_change_reads_the_jar_again)
{
    FakeFileWatch watch;
    Store::Services s = services();
    s.fileWatch = &watch;
    store = Store::open(s);
    EXPECT_TRUE(watch.watched.contains(appFolder() + QStringLiteral("/jar.store-wal")));

    store->add(typed(QStringLiteral("Own idea"), clock.now()));
    scheduler.advance(0);
    const int fetches = container->fetches;
    watch.write();
    scheduler.advance(0);
    EXPECT_EQ(container->fetches, fetches) << "its own write is already shown";

    const MacIdea other = typed(QStringLiteral("Said elsewhere"), clock.now());
    commandLine->add(other);
    EXPECT_FALSE(shown(other.id)) << "nothing polls";
    watch.write();
    watch.write();
    scheduler.advance(0);
    EXPECT_TRUE(shown(other.id));
    EXPECT_EQ(container->fetches, fetches + 1) << "a burst of writes reads once";

    // The kernel tells of a save's last write a moment before the save can be read.
    const MacIdea late = typed(QStringLiteral("Committed a moment later"), clock.now());
    watch.write();
    scheduler.advance(0);
    commandLine->add(late);
    scheduler.advance(0.05);
    EXPECT_TRUE(shown(late.id));
}

} // namespace
