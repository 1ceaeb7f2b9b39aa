/*
 * Drives migrateLegacyFile against real folders and a real SQLite store, and checks which records
 * arrive and whether ideas.json is renamed. In the fixture tests a JSON file is written into the
 * legacy folder, the migration runs through a StoreContext, and the result is read back through
 * the store, so what counts is what was saved. Some tests run the migration repeatedly on one
 * store, because the outcome depends on what earlier runs left there. Two tests draw random damage
 * or kill times and print their seed. The last one forks a child process and kills it during the
 * import.
 */
#include "jar/LegacyImport.h"
#include "jar/JarSchema.h"
#include "jar/Snapshot.h"
#include "jar/StoreContext.h"
#include "platform/sqlite/SqliteStore.h"

#include "fakes/FaultyContainer.h"
#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <iostream>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// The import time handed to each migration. Comeback dates are counted from it, so a fixed value
// makes them exact: 14 March plus seven days gives the 21 March expected below.
const QDateTime now(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);

// Builds an element that imports as it stands. Keys in extra are inserted last and replace the
// defaults, so a test can spoil one field, such as createdAt, and leave the others valid.
QJsonObject element(const char* id, QJsonObject extra = {})
{
    QJsonObject o{{QStringLiteral("id"), QLatin1String(id)},
                  {QStringLiteral("title"), QStringLiteral("a title")},
                  {QStringLiteral("words"), QStringLiteral("some words")},
                  {QStringLiteral("createdAt"), QStringLiteral("2025-03-01T09:30:00Z")}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Gives a distinct, well-formed id for each index by padding it to twelve digits: 3 ends in
// 000000000003.
QString idAt(int i)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

// gtest builds a new fixture for each test, so no records or files carry over between tests.
// Within one test the store and folders persist across imports. home must stay the first member:
// the others take their paths from it when they are initialised, and the store is destroyed before
// it.
class LegacyImportTest : public ::testing::Test {
protected:
    LegacyImportTest()
        : store(std::make_unique<FaultyContainer>(
            SqliteStore::open(jar::schema(), home.path() + QStringLiteral("/jar.store")))),
          legacy(home.path() + QStringLiteral("/Blumo for Mac")),
          recordings(home.path() + QStringLiteral("/Recordings"))
    {
        QDir().mkpath(legacy + QStringLiteral("/Audio"));
        QDir().mkpath(recordings);
    }

    // Replaces ideas.json. The QFile closes, and so flushes, when the function returns, so a
    // migration started afterwards reads all the bytes. A failed ASSERT_TRUE leaves just this
    // helper; the calling test runs on.
    void writeFile(const QByteArray& bytes)
    {
        QFile f(legacy + QStringLiteral("/ideas.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void writeFile(const QJsonArray& array) { writeFile(QJsonDocument(array).toJson()); }
    bool moved() const { return QFile::exists(legacy + QStringLiteral("/ideas (moved to the shared jar).json")); }
    bool stillThere() const { return QFile::exists(legacy + QStringLiteral("/ideas.json")); }

    // Runs one start of the program and returns what the store then holds. all() reads through a
    // second context, so ideas that were inserted but not saved do not show. The outcome is
    // dropped; tests that need it call migrateLegacyFile themselves.
    QList<Idea> import()
    {
        StoreContext c(*store);
        migrateLegacyFile(legacy, c, recordings, now);
        return all();
    }
    // Copies the ideas out by value, because the fetched pointers come from a context that ends
    // with this call. A failed fetch gives an empty list, the same as an empty store.
    QList<Idea> all()
    {
        StoreContext c(*store);
        QList<Idea> records;
        for (const Idea* r : c.fetch(IdeaQuery::all()).value_or(QList<Idea*>()))
            records.append(*r);
        return records;
    }

    TempHome home;
    std::unique_ptr<FaultyContainer> store;
    QString legacy;
    QString recordings;
};

} // namespace

TEST(InternetDate, GIVEN_date_texts_THEN_only_whole_seconds_with_a_zone_are_read)
{
    // The three accepted texts name this one instant: 10:30 at +01:00 and 04:00 at -05:30 are both
    // 09:30 UTC.
    const QDateTime nineThirty(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    const std::pair<const char*, std::optional<QDateTime>> cases[] = {
        {"2025-03-01T09:30:00Z", nineThirty},
        {"2025-03-01T10:30:00+01:00", nineThirty},
        {"2025-03-01T04:00:00-05:30", nineThirty},
        {"2025-03-01T09:30:00.250Z", std::nullopt},
        {"2025-03-01T09:30:00", std::nullopt},
        {"2025-03-01 09:30:00Z", std::nullopt},
        {"2025-03-01t09:30:00z", std::nullopt},
        {"2025-02-30T09:30:00Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01T09:30:00+24:00", std::nullopt},
        {"2025-03-01T09:30:00+0100", std::nullopt},
        {"1741821000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseInternetDate(QLatin1String(text)), expected) << text;
    // Writing drops the 250 milliseconds. The parser refuses fractions, so text that kept them
    // could not be read back.
    EXPECT_EQ(internetDate(nineThirty.addMSecs(250)), QStringLiteral("2025-03-01T09:30:00Z"));
}

// Eight elements go in and seven records come out, because the one with source "iphone" is left
// out. From there on, record numbers run one behind element numbers: records[1] is element 2.
TEST_F(LegacyImportTest, GIVEN_a_legacy_file_THEN_each_element_becomes_a_record_as_the_rules_say)
{
    // The two recordings cover both places a name can be found: one.m4a lies in the legacy Audio
    // folder, already.m4a is in the recordings folder beforehand. nowhere.m4a is in neither, and
    // its record ends up with no audio name.
    QFile audio(legacy + QStringLiteral("/Audio/one.m4a"));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("one");
    audio.close();
    QFile existing(recordings + QStringLiteral("/already.m4a"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    QJsonArray file;
    // A null note is accepted and reads as empty text, whereas a null title makes the whole file
    // unusable in the next test.
    file.append(element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0",
                        {{QStringLiteral("audioFile"), QStringLiteral("one.m4a")},
                         {QStringLiteral("saidInApp"), QStringLiteral("Notes")},
                         {QStringLiteral("note"), QJsonValue::Null}}));
    file.append(
        element("0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f1", {{QStringLiteral("source"), QStringLiteral("iphone")}}));
    file.append(element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F2",
                        {{QStringLiteral("audioFile"), QStringLiteral("nowhere.m4a")}}));
    file.append(element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F3",
                        {{QStringLiteral("tone"), QStringLiteral("plum")},
                         {QStringLiteral("audioFile"), QStringLiteral("already.m4a")}}));
    // usedAt makes the idea count as made, and a made idea gets no comeback even though restAt is
    // set too.
    file.append(element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F4",
                        {{QStringLiteral("usedAt"), QStringLiteral("2025-03-02T09:30:00Z")},
                         {QStringLiteral("restAt"), QStringLiteral("2025-03-03T09:30:00Z")}}));
    // restAt alone also means no comeback, but the idea is not made. The audio name climbs out of
    // its folder, so it is dropped while the rest of the element is imported.
    file.append(element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F5",
                        {{QStringLiteral("restAt"), QStringLiteral("2025-03-03T09:30:00Z")},
                         {QStringLiteral("audioFile"), QStringLiteral("../../escape.m4a")}}));
    // Without words the record waits for transcription: its state is "pending", where record 0 has
    // "done".
    file.append(element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F6", {{QStringLiteral("words"), QString()}}));
    // A key the importer does not know is ignored and does not spoil the file.
    file.append(element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F7", {{QStringLiteral("unknown"), 42}}));
    writeFile(file);

    const QList<Idea> records = import();
    // Must stop the test on failure, since the loop below indexes records up to 6.
    ASSERT_EQ(records.size(), 7);
    EXPECT_TRUE(moved());
    EXPECT_FALSE(stillThere());
    EXPECT_TRUE(QFile::exists(legacy + QStringLiteral("/Audio/one.m4a"))); // copied, not moved

    // element is the position in the JSON array, which is also the last digit of the id; it is not
    // the position in records.
    struct Expect {
        int element;
        const char* tone;
        const char* audio;
        bool comeback;
        bool made;
    };
    // Where the element names no tone, the expected one goes by element number, not record number:
    // element 6 is orange like element 0, although it is records[5].
    const Expect expected[] = {
        {0, "orange", "one.m4a", true, false}, {2, "mint", "", true, false},   {3, "plum", "already.m4a", true, false},
        {4, "iris", "", false, true},          {5, "berry", "", false, false}, {6, "orange", "", true, false},
        {7, "sky", "", true, false},
    };
    for (int i = 0; i < 7; ++i) {
        const Idea& r = records[i];
        const Expect& e = expected[i];
        EXPECT_EQ(r.id, QUuid::fromString(QStringLiteral("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F%1").arg(e.element))) << i;
        EXPECT_EQ(r.toneRaw, QLatin1String(e.tone)) << i;
        EXPECT_EQ(r.audioFileName, QLatin1String(e.audio)) << i;
        // The comeback is a week after the import, not a week after createdAt, which lies a year
        // back.
        EXPECT_EQ(r.nextComebackAt,
                  e.comeback ? std::optional(QDateTime(QDate(2026, 3, 21), QTime(9, 30), Qt::UTC)) : std::nullopt)
            << i;
        EXPECT_EQ(r.madeAt.has_value(), e.made) << i;
        EXPECT_EQ(r.duration, 0) << i;
        EXPECT_EQ(r.createdAt, QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC)) << i;
        // The legacy element has no keptAt, so an imported idea counts as kept from the moment it
        // was created.
        EXPECT_EQ(r.keptAt, r.createdAt) << i;
        EXPECT_EQ(r.shapeRaw, QStringLiteral("round")) << i;
    }
    EXPECT_EQ(records[0].saidInApp, QStringLiteral("Notes"));
    EXPECT_EQ(records[0].note, QString());
    EXPECT_EQ(records[0].transcriptionStateRaw, QStringLiteral("done"));
    EXPECT_EQ(records[5].transcriptionStateRaw, QStringLiteral("pending"));
    EXPECT_EQ(snapshot(records[2], nullptr).tone, Tone::orange);   // "plum" shows as orange
    EXPECT_TRUE(snapshot(records[4], nullptr).restAt.has_value()); // rests for want of a comeback
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/escape.m4a")));

    // Once moved, the next start finds nothing to import.
    EXPECT_EQ(import().size(), 7);
}

// One bad element refuses the whole file. The second case shows it: its first element is valid,
// yet nothing of it may be stored. The cases share one store and folder, so a record let in by one
// case would also fail those after it.
TEST_F(LegacyImportTest, GIVEN_files_that_cannot_be_imported_THEN_nothing_is_added_and_the_file_stays)
{
    const QByteArray cases[] = {
        QJsonDocument(QJsonArray{element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0",
                                         {{QStringLiteral("createdAt"), QStringLiteral("2025-03-01T09:30:00.250Z")}})})
            .toJson(),
        QJsonDocument(QJsonArray{element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0"), element("not an id")}).toJson(),
        QJsonDocument(
            QJsonArray{element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0", {{QStringLiteral("title"), QJsonValue::Null}})})
            .toJson(),
        QJsonDocument(QJsonArray{element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0", {{QStringLiteral("tone"), 3}})})
            .toJson(),
        QJsonDocument(QJsonObject{{QStringLiteral("ideas"), QJsonArray{}}}).toJson(),
        QByteArray("[{\"id\": \"0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0\""),
        QByteArray("\xff\xfe garbage"),
    };
    for (const QByteArray& bytes : cases) {
        writeFile(bytes);
        EXPECT_TRUE(import().isEmpty()) << bytes.left(120).toStdString();
        EXPECT_TRUE(stillThere());
        EXPECT_FALSE(moved());
    }
    // An empty array imports nothing and is moved all the same.
    writeFile(QByteArray("[]"));
    EXPECT_TRUE(import().isEmpty());
    EXPECT_TRUE(moved());
}

TEST_F(LegacyImportTest, GIVEN_a_refused_save_or_a_failed_move_THEN_the_file_stays_and_the_next_start_tries_again)
{
    writeFile(QJsonArray{element("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0")});
    // Refuses saves while fetches still work, so import() can show that the store stayed empty.
    store->failSaves = true;
    EXPECT_TRUE(import().isEmpty());
    EXPECT_TRUE(stillThere());
    store->failSaves = false;

    // The moved-aside name is taken, as when a kill comes between the import and the move: the
    // ideas are in and the file stays; the next start finds the import done and only moves it.
    QFile taken(legacy + QStringLiteral("/ideas (moved to the shared jar).json"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    // The save succeeds and the rename does not. The second run must notice that the ideas are in
    // already, or the count would become 2.
    EXPECT_EQ(import().size(), 1);
    EXPECT_TRUE(stillThere());
    EXPECT_EQ(import().size(), 1);
    QFile::remove(taken.fileName());
    // Calls the migration directly because the outcome matters here: with the name free again it
    // reports alreadyImported and still moves the file.
    StoreContext c(*store);
    EXPECT_EQ(migrateLegacyFile(legacy, c, recordings, now).outcome, LegacyImport::Outcome::alreadyImported);
    EXPECT_EQ(all().size(), 1);
    EXPECT_TRUE(moved());
}

TEST_F(LegacyImportTest,
       GIVEN_a_file_that_cannot_be_imported_THEN_why_is_said_once_and_it_is_read_again_only_once_changed)
{
    // The first element is valid and the second has a date that cannot be read, so the message
    // must point at the right one. It counts from one: array index 1 is "idea 2 of 2".
    QJsonArray array{
        element(idAt(0).toLatin1().constData()),
        element(idAt(1).toLatin1().constData(), {{QStringLiteral("createdAt"), QStringLiteral("yesterday")}})};
    writeFile(array);
    StoreContext c(*store);
    const LegacyImport first = migrateLegacyFile(legacy, c, recordings, now);
    EXPECT_EQ(first.outcome, LegacyImport::Outcome::refused);
    EXPECT_TRUE(first.problem.contains(QStringLiteral("idea 2 of 2: \"createdAt\" is not a date")))
        << first.problem.toStdString();
    // The refusal is remembered, so a second start reports refusedBefore with no text and the user
    // is not told the same thing twice.
    const LegacyImport again = migrateLegacyFile(legacy, c, recordings, now);
    EXPECT_EQ(again.outcome, LegacyImport::Outcome::refusedBefore);
    EXPECT_TRUE(again.problem.isEmpty());
    EXPECT_TRUE(stillThere());

    // The same bytes written again (a new time, the same content) are still the refused file.
    writeFile(array);
    EXPECT_EQ(migrateLegacyFile(legacy, c, recordings, now).outcome, LegacyImport::Outcome::refusedBefore);

    // Changing the content makes the file new again. The Latin-1 bytes live until the end of the
    // statement and element() copies them, so no pointer is left dangling.
    array[1] = element(idAt(1).toLatin1().constData());
    writeFile(array);
    const LegacyImport fixed = migrateLegacyFile(legacy, c, recordings, now);
    EXPECT_EQ(fixed.outcome, LegacyImport::Outcome::imported);
    EXPECT_EQ(fixed.imported, 2);
    EXPECT_TRUE(moved());
}

// The store lives through all 300 rounds and the ids repeat, yet each decodable file with new
// bytes is expected to add its ideas again. What is recognised is the content of the file, not the
// ids in it.
TEST_F(LegacyImportTest, GIVEN_hundreds_of_mangled_files_THEN_each_is_imported_whole_or_not_at_all)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    // Putting the printed seed in place of the generated one repeats a failing run exactly.
    std::cout << "legacy mutation seed: " << seed << std::endl;
    QRandomGenerator random(seed);

    // Six ideas, of which number 3 is from the iphone, so an untouched file adds five.
    QJsonArray valid;
    for (int i = 0; i < 6; ++i)
        valid.append(element(idAt(i).toLatin1().constData(),
                             {{QStringLiteral("usedAt"), QStringLiteral("2025-03-02T09:30:00+02:00")},
                              {QStringLiteral("source"), i == 3 ? QStringLiteral("iphone") : QStringLiteral("mac")},
                              {QStringLiteral("note"), QStringLiteral("n")}}));
    const QStringList keys{QStringLiteral("id"),        QStringLiteral("title"), QStringLiteral("words"),
                           QStringLiteral("createdAt"), QStringLiteral("note"),  QStringLiteral("usedAt"),
                           QStringLiteral("source")};
    const QJsonValue wrong[] = {QJsonValue(7),
                                QJsonValue(true),
                                QJsonValue::Null,
                                QJsonArray{},
                                QJsonObject{},
                                QStringLiteral("2025-03-01T09:30:00.5Z"),
                                QStringLiteral("2025-13-01T09:30:00Z"),
                                QString(300 * 1024, QLatin1Char('w'))};

    // Contents that decoded so far, the test's own copy of what the store should remember.
    QSet<QByteArray> importedFiles;
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        QJsonArray array = valid;
        const int kind = int(random.bounded(4));
        if (kind == 0) {
            bytes = QJsonDocument(array).toJson();
            // The new length is between 0 and size - 1, so at least one byte goes. If that is just
            // the final newline the file is still valid, which is why the expectation comes from
            // the decoder and not from kind.
            bytes.truncate(random.bounded(bytes.size()));
        } else if (kind == 1) {
            const int at = int(random.bounded(array.size()));
            QJsonObject o = array[at].toObject();
            const QString key = keys[int(random.bounded(keys.size()))];
            // One time in four the key is removed, otherwise it gets a value of a wrong or odd
            // kind. Some results still decode, for instance when note is missing.
            if (random.bounded(4) == 0)
                o.remove(key);
            else
                o.insert(key, wrong[random.bounded(int(std::size(wrong)))]);
            array[at] = o;
            bytes = QJsonDocument(array).toJson();
        } else if (kind == 2) {
            bytes = QJsonDocument(array).toJson();
            // A byte may be hit twice or overwritten with its own value, so these files can also
            // survive.
            for (int flips = 0; flips < 3; ++flips)
                bytes[random.bounded(bytes.size())] = char(random.bounded(256));
        } else {
            bytes = QJsonDocument(array).toJson(); // untouched: must import
        }
        // Decoding the bytes directly tells what the migration must do with them: import and move
        // if they decode, leave the file alone if not.
        const std::optional<QList<LegacyIdea>> decoded = decodeLegacyIdeas(bytes);
        // A file imported once is only moved aside when it comes again.
        const bool seen = importedFiles.contains(bytes);
        // Comes after seen is taken, or a file would count as a repeat on its first appearance.
        if (decoded)
            importedFiles.insert(bytes);
        const qsizetype expected = decoded && !seen
            ? std::count_if(decoded->begin(), decoded->end(),
                            [](const LegacyIdea& e) { return e.source != QLatin1String("iphone"); })
            : 0;

        // A moved file left from an earlier round would block the rename and make moved() true for
        // a refused file.
        QFile::remove(legacy + QStringLiteral("/ideas (moved to the shared jar).json"));
        writeFile(bytes);
        // Asks the store itself for ids alone, past any context, so only saved records are
        // counted.
        auto count = [&] {
            persist::FetchRequest ids;
            ids.properties = {jar::idea::id};
            return store->fetch(ids).value().size();
        };
        const qsizetype before = count();
        {
            StoreContext c(*store);
            migrateLegacyFile(legacy, c, recordings, now);
        }
        const qsizetype after = count();
        ASSERT_EQ(after - before, expected) << "seed " << seed << " round " << round;
        // A repeated file adds nothing but is still moved, so this depends on decoding alone, not
        // on seen.
        ASSERT_EQ(moved(), decoded.has_value()) << "seed " << seed << " round " << round;
        // The checks above would also hold if the decoder refused everything. This one demands
        // that an untouched file gives five ideas, or none when its bytes were imported before.
        if (kind == 3) {
            ASSERT_EQ(expected, seen ? 0 : 5);
        }
    }
}

// Round 0 runs undisturbed to measure the time; the other eleven are killed at a random point.
// Each round has its own home, so each import starts from an empty jar.
TEST(LegacyImportKilled,
     GIVEN_starts_killed_at_random_moments_of_an_import_THEN_the_next_start_brings_each_idea_in_once)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    std::cout << "legacy kill seed: " << seed << std::endl;
    QRandomGenerator random(seed);
    constexpr int ideas = 600;
    QJsonArray array;
    for (int i = 0; i < ideas; ++i)
        array.append(element(idAt(i).toLatin1().constData()));
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);

    qint64 fullImport = 0; // microseconds a whole import takes here, measured by the first round
    for (int round = 0; round < 12; ++round) {
        TempHome home;
        const QString legacy = home.path() + QStringLiteral("/Blumo for Mac");
        const QString recordings = home.path() + QStringLiteral("/Recordings");
        const QString jarFile = home.path() + QStringLiteral("/jar.store");
        QDir().mkpath(legacy);
        QDir().mkpath(recordings);
        QFile file(legacy + QStringLiteral("/ideas.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        QElapsedTimer clock;
        clock.start();
        // The parent has no store open at this point, because an SQLite connection must not be
        // carried across a fork. The JSON file is closed as well, so no unwritten buffer is
        // duplicated.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child ends with _exit, so destructors of objects copied from the parent, home
            // among them, do not run in it, and gtest does not go on in two processes.
            auto store = SqliteStore::open(jar::schema(), jarFile);
            StoreContext c(*store);
            migrateLegacyFile(legacy, c, recordings, now);
            ::_exit(0);
        }
        // The wait reaches a fifth past a whole import: for 10000 microseconds it is 0 to 12000.
        // Kills thus fall before, during and after the work. A child that has already ended can
        // still be signalled, since it is not reaped until waitpid.
        if (round > 0) {
            ::usleep(useconds_t(random.bounded(fullImport + fullImport / 5 + 1)));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (round == 0)
            fullImport = clock.nsecsElapsed() / 1000;

        // Opened only after the child is gone, as the next start would be; this second run has to
        // finish whatever the first left undone.
        auto store = SqliteStore::open(jar::schema(), jarFile);
        {
            StoreContext c(*store);
            migrateLegacyFile(legacy, c, recordings, now);
        }
        persist::FetchRequest ids;
        ids.properties = {jar::idea::id};
        const QList<persist::Row> rows = store->fetch(ids).value();
        QSet<QString> distinct;
        for (const persist::Row& row : rows)
            distinct.insert(row.values.at(0).toUuid().toString());
        ASSERT_EQ(rows.size(), ideas) << "seed " << seed << " round " << round;
        // The row count alone would miss one idea lost and another doubled; 600 rows with 600
        // different ids rule that out.
        ASSERT_EQ(distinct.size(), ideas) << "seed " << seed << " round " << round;
        ASSERT_TRUE(QFile::exists(legacy + QStringLiteral("/ideas (moved to the shared jar).json")));
    }
}
