/*
 * Damages a jar's file on purpose and checks what opening it recovers, what it sets aside and what
 * problem() reports. A test writes or fills the file while no store is open, then opens it through
 * the fixture, whose container opener mends damage. It then reopens the jar to see that the fresh
 * file holds up.
 */
#include "JarFixture.h"

#include "jar/JarSchema.h"

#include <sqlite3.h>

using namespace blumo;
using namespace blumo::test;

namespace {

class DamagedJarTest : public JarFixture {
protected:
    QString file() const { return appFolder() + QStringLiteral("/jar.store"); }

    // A jar of `count` ideas, closed, its log folded into the file.
    void fill(int count)
    {
        Store& jar = openStore();
        for (int i = 0; i < count; ++i) {
            // One second apart, so that the order by creation is definite and the ends of the list
            // can be checked by number.
            MacIdea idea = typed(QStringLiteral("idea number %1 with some words to fill a page").arg(i),
                                 QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(i));
            ASSERT_TRUE(jar.add(idea));
        }
        // The store must be closed before the file is read and overwritten from outside.
        store.reset();
    }

    // Overwrites one page in the middle of the table's leaves with noise.
    void damagePageOf(const QString& table)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        // dbstat is SQLite's table of pages. It exists only in a library built with it, and the
        // prepare below fails otherwise.
        const QByteArray sql =
            "SELECT pageno FROM dbstat WHERE name = '" + table.toUtf8() + "' AND pagetype = 'leaf' ORDER BY pageno";
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr), SQLITE_OK);
        QList<qint64> leaves;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            leaves << sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_stmt* size = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &size, nullptr);
        sqlite3_step(size);
        const qint64 pageSize = sqlite3_column_int64(size, 0);
        sqlite3_finalize(size);
        sqlite3_close(db);
        // With three leaves or more, the middle one has an intact neighbour on either side.
        ASSERT_GT(leaves.size(), 2);
        QFile f(file());
        // ReadWrite keeps the rest of the file, where WriteOnly alone would cut it to nothing.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // SQLite numbers pages from 1, so page 5 of a file with 4096-byte pages starts at byte
        // 16384.
        f.seek((leaves[leaves.size() / 2] - 1) * pageSize);
        f.write(QByteArray(int(pageSize), '\xA5'));
    }

    QStringList asideFiles() const
    {
        return QDir(appFolder()).entryList({QStringLiteral("jar.store.damaged-*")}, QDir::Files);
    }
};

TEST_F(DamagedJarTest,
       GIVEN_a_jar_file_that_is_not_a_database_WHEN_the_jar_opens_THEN_it_starts_fresh_keeps_the_file_and_says_so)
{
    QDir().mkpath(appFolder());
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two pages' worth of text at a common page size, with no SQLite header at the start.
    f.write(QByteArray(8192, 'x'));
    f.close();

    Store& jar = openStore();
    EXPECT_TRUE(jar.ideas().isEmpty());
    ASSERT_EQ(asideFiles().size(), 1);
    // The size still matches the bytes written above, so the file was set aside whole and not
    // replaced by an empty one.
    EXPECT_EQ(QFileInfo(appFolder() + QLatin1Char('/') + asideFiles().first()).size(), 8192);
    EXPECT_EQ(jar.problem(),
              QStringLiteral("the jar was damaged. 0 ideas were recovered; the damaged file is kept as ")
                  + asideFiles().first());
    EXPECT_TRUE(logged(QStringLiteral("jar: ") + *jar.problem()));
    // The fresh jar works, and the next start is an ordinary one.
    EXPECT_TRUE(jar.add(typed(QStringLiteral("after"), QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC))));
    // The problem belongs to the start that found the damage; the idea added since is still there.
    EXPECT_FALSE(reopen().problem());
    EXPECT_EQ(store->ideas().size(), 1);
}

TEST_F(DamagedJarTest, GIVEN_a_damaged_page_WHEN_the_jar_opens_THEN_every_readable_idea_is_carried_into_a_fresh_jar)
{
    fill(200);
    damagePageOf(QStringLiteral("Idea"));
    // Makes sure the noise counts as damage before the recovery is judged.
    EXPECT_FALSE(checkStoreFile(file()).sound);

    Store& jar = openStore();
    const qsizetype recovered = jar.ideas().size();
    EXPECT_GT(recovered, 170); // one page of rows lost, not the jar
    EXPECT_LT(recovered, 200);
    ASSERT_TRUE(jar.problem());
    EXPECT_TRUE(
        jar.problem()->startsWith(QStringLiteral("the jar was damaged. %1 ideas were recovered, ").arg(recovered)));
    EXPECT_TRUE(checkStoreFile(file()).sound);
    // The copy set aside still has its bad page: the mending went into the new file.
    EXPECT_FALSE(checkStoreFile(appFolder() + QLatin1Char('/') + asideFiles().first()).sound);
    // Ideas around the damage are all there, in order, and new ones follow them.
    EXPECT_EQ(jar.ideas().first().title, QStringLiteral("idea number 199 with some words to fill a page"));
    EXPECT_EQ(jar.ideas().last().title, QStringLiteral("idea number 0 with some words to fill a page"));
    EXPECT_TRUE(jar.add(typed(QStringLiteral("after"), QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC))));
    // Everything recovered and the one new idea survive another start, so the recovered rows were
    // really written to the file.
    EXPECT_EQ(reopen().ideas().size(), recovered + 1);
}

} // namespace
