/*
 * Plants files that are endless, blocking, linked, too large or cut short where settings, old
 * ideas and old recordings are read, and checks that each reader returns soon and refuses them. A
 * link to a good file in the same folder is the one kind that has to be accepted, which is what
 * `sound` stands for in the tests. Each case gets a temporary home of its own, so nothing planted
 * for one kind is seen by the next. The last test checks which temporary files of broken off
 * copies are cleared away.
 */
#include "common/AppFolder.h"
#include "common/BoundedFile.h"
#include "common/DurableFile.h"
#include "jar/JarSchema.h"
#include "jar/LegacyImport.h"
#include "jar/StoreContext.h"
#include "platform/qt/JsonSettings.h"
#include "platform/sqlite/SqliteStore.h"

#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace blumo;

namespace {

// What a careless or hostile hand may leave where blumo reads a file.
enum class Hostile { device, fifo, linkOut, linkIn, huge, truncated };

struct Case {
    Hostile kind;
    const char* name;
};

const Case cases[] = {
    {Hostile::device, "a link to /dev/zero"},
    {Hostile::fifo, "a FIFO"},
    {Hostile::linkOut, "a link to a good file in another folder"},
    {Hostile::linkIn, "a link to a good file in the same folder"},
    {Hostile::huge, "a file over the size limit"},
    {Hostile::truncated, "a file cut short"},
};

// ASSERT_TRUE returns from the function it stands in, which therefore has to be void. A failure
// ends this helper but not the test that called it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes are flushed when the QFile is destroyed at the end of the function, so callers can
    // read them at once.
    file.write(bytes);
}

// Puts the hostile thing at `path`; `good` is what a sound file there would hold.
void plant(Hostile kind, const QString& path, const QByteArray& good, qint64 limit, const QString& elsewhere)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // symlink and mkfifo fail if the name is taken. Removing a link takes away the link and not
    // its target.
    QFile::remove(path);
    // The system calls need the name in the file system's encoding, and the variable keeps those
    // bytes alive while constData() is in use.
    const QByteArray p = QFile::encodeName(path);
    switch (kind) {
    // Reading this device never reaches an end, so a reader without a limit would not return.
    case Hostile::device: ASSERT_EQ(::symlink("/dev/zero", p.constData()), 0); break;
    // A plain open for reading blocks here until somebody opens the other end to write, which no
    // test does.
    case Hostile::fifo: ASSERT_EQ(::mkfifo(p.constData(), 0600), 0); break;
    case Hostile::linkOut:
        writeBytes(elsewhere + QStringLiteral("/good"), good);
        ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/good"), path));
        break;
    case Hostile::linkIn: {
        const QString beside = QFileInfo(path).absolutePath() + QStringLiteral("/the real one");
        writeBytes(beside, good);
        // The target is relative, so it is looked up in the link's own folder and never leads out
        // of it.
        ASSERT_TRUE(QFile::link(QStringLiteral("the real one"), path));
        break;
    }
    case Hostile::huge: {
        // Sparse: as large as it says, at no cost to the disk.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that has to be refused.
        ASSERT_TRUE(file.resize(limit + 1));
        break;
    }
    // Half of the JSON text has no closing brackets and does not parse.
    case Hostile::truncated: writeBytes(path, good.left(good.size() / 2)); break;
    }
}

QStringList leftovers(const QString& folder)
{
    // The names begin with a dot, so they are listed only with QDir::Hidden. QDir::System adds
    // entries such as FIFOs, which QDir::Files alone leaves out.
    return QDir(folder).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST(HostileFiles,
     GIVEN_hostile_settings_files_THEN_each_start_is_quick_falls_back_to_defaults_and_keeps_the_entry_aside)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        blumo::test::TempHome home;
        const QString path = JsonSettings::defaultPath();
        plant(c.kind, path, R"({"home": "leftEdge"})", 32 * 1024 * 1024, home.path());
        QElapsedTimer clock;
        clock.start();
        // The constructor reads the file, so this is the step being timed.
        JsonSettings settings;
        EXPECT_LT(clock.elapsed(), 5000) << "no hang on a FIFO, no endless read of a device";
        const bool sound = c.kind == Hostile::linkIn;
        EXPECT_EQ(settings.textValue(QStringLiteral("home")).has_value(), sound);
        // The bad entry is renamed as it is and may still be a FIFO or a link to a device, hence
        // QDir::System.
        const QStringList aside =
            QDir(configFolder()).entryList({QStringLiteral("settings.json.broken-*")}, QDir::AllEntries | QDir::System);
        EXPECT_EQ(aside.size(), sound ? 0 : 1);
        if (c.kind == Hostile::linkOut) {
            EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/good"))) << "a link's target is never touched";
        }
        // Saving has to work after a bad start as well. The second JsonSettings below reads from
        // the disk, so it shows that the value was really written.
        settings.setValue(QStringLiteral("saidOnMac"), QVariant::fromValue<qint64>(1));
        EXPECT_EQ(JsonSettings().intValue(QStringLiteral("saidOnMac")), 1);
    }
}

TEST(HostileFiles, GIVEN_hostile_legacy_files_THEN_nothing_is_imported_the_file_stays_and_the_problem_is_said)
{
    const QByteArray good = R"([{"id": "0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0", "title": "t", "words": "w",)"
                            R"( "createdAt": "2025-03-01T09:30:00Z"}])";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        blumo::test::TempHome home;
        const QString legacy = home.path() + QStringLiteral("/Blumo for Mac");
        const QString recordings = home.path() + QStringLiteral("/Recordings");
        QDir().mkpath(recordings);
        plant(c.kind, legacy + QStringLiteral("/ideas.json"), good, 64 * 1024 * 1024, home.path());
        auto store = SqliteStore::open(jar::schema(), home.path() + QStringLiteral("/jar.store"));
        StoreContext context(*store);
        QElapsedTimer clock;
        clock.start();
        const LegacyImport result = migrateLegacyFile(legacy, context, recordings, QDateTime::currentDateTimeUtc());
        EXPECT_LT(clock.elapsed(), 5000);
        const bool sound = c.kind == Hostile::linkIn;
        // The good file holds one idea, so a sound import counts 1 and a refused one 0.
        EXPECT_EQ(result.imported, sound ? 1 : 0);
        EXPECT_EQ(result.problem.isEmpty(), sound) << result.problem.toStdString();
        // exists() follows links and is false when the target is missing, so isSymLink() is asked
        // too. After a sound import neither may hold, as the old file is no longer under its name.
        EXPECT_EQ(QFileInfo::exists(legacy + QStringLiteral("/ideas.json"))
                      || QFileInfo(legacy + QStringLiteral("/ideas.json")).isSymLink(),
                  !sound);
    }
}

TEST(HostileFiles, GIVEN_hostile_legacy_recordings_THEN_none_is_copied_and_no_temporary_file_is_left)
{
    for (const Case& c : cases) {
        if (c.kind == Hostile::truncated)
            continue; // a recording cut short is still the user's bytes
        SCOPED_TRACE(c.name);
        blumo::test::TempHome home;
        const QString legacy = home.path() + QStringLiteral("/Blumo for Mac");
        const QString recordings = home.path() + QStringLiteral("/Recordings");
        QDir().mkpath(recordings);
        plant(c.kind, legacy + QStringLiteral("/Audio/a.m4a"), "recorded bytes", 100 * 1024 * 1024, home.path());
        // The list of ideas is sound here, so the recording is the only thing that can be refused.
        writeBytes(legacy + QStringLiteral("/ideas.json"),
                   R"([{"id": "0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0", "title": "t", "words": "w",)"
                   R"( "createdAt": "2025-03-01T09:30:00Z", "audioFile": "a.m4a"}])");
        auto store = SqliteStore::open(jar::schema(), home.path() + QStringLiteral("/jar.store"));
        StoreContext context(*store);
        const LegacyImport result = migrateLegacyFile(legacy, context, recordings, QDateTime::currentDateTimeUtc());
        EXPECT_EQ(result.imported, 1) << "the idea comes in either way";
        const bool sound = c.kind == Hostile::linkIn;
        EXPECT_EQ(QFileInfo::exists(recordings + QStringLiteral("/a.m4a")), sound);
        // A refused recording is told in one note, while the import itself still succeeds.
        EXPECT_EQ(result.notes.size(), sound ? 0 : 1);
        EXPECT_TRUE(leftovers(recordings).isEmpty()) << leftovers(recordings).join(u' ').toStdString();
        const QList<Idea*> ideas = context.fetch(IdeaQuery::all()).value();
        ASSERT_EQ(ideas.size(), 1);
        // An idea must not name a recording that was not copied, so its file name is left empty.
        EXPECT_EQ(ideas[0]->audioFileName, sound ? QStringLiteral("a.m4a") : QString());
    }
}

TEST(HostileFiles,
     GIVEN_temporary_files_of_interrupted_copies_THEN_the_next_start_removes_them_but_not_one_being_written)
{
    blumo::test::TempHome home;
    const QString folder = home.path() + QStringLiteral("/Recordings");
    // The names to be cleared have a dot, the file's name, 32 hexadecimal digits and .tmp. The
    // file .hidden.tmp has no such digits and must stay.
    const QString left = folder + QStringLiteral("/.a.m4a.0123456789abcdef0123456789abcdef.tmp");
    const QString busy = folder + QStringLiteral("/.b.m4a.fedcba9876543210fedcba9876543210.tmp");
    writeBytes(left, "half a copy");
    writeBytes(busy, "a copy in the making");
    writeBytes(folder + QStringLiteral("/.hidden.tmp"), "not ours");
    const int writer = ::open(QFile::encodeName(busy).constData(), O_RDONLY);
    ASSERT_GE(writer, 0);
    // A lock taken with flock belongs to this one opening of the file, so another opening finds it
    // locked even within the same process. That is how a copy still being written is told from a
    // leftover.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    EXPECT_EQ(removeLeftoverTemporaryFiles(folder), 1);
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(QFile::exists(busy));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/.hidden.tmp")));
    ::close(writer);
    // Closing the descriptor gave up the lock, so the second file is now a leftover too and is the
    // one counted.
    EXPECT_EQ(removeLeftoverTemporaryFiles(folder), 1);
}
