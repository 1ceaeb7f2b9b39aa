/*
 * Starts a writer process on one jar folder again and again, ends it with SIGKILL, and checks the
 * store left on disk against the lines the writer printed. The folder and the record of reported
 * words last through all 60 rounds, so an idea reported early is looked for again after later
 * kills too. In a round that finds a store file, SQLite checks the file first; then SqliteStore
 * opens it and the fetched ideas are compared with the record.
 */
#include "jar/JarSchema.h"
#include "jar/StoreContext.h"
#include "platform/sqlite/SqliteStore.h"

#include "support/TempHome.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

using namespace blumo;

namespace {

// Gives "ok" for a sound database, otherwise SQLite's first finding or a text set here. Opening
// read-write without the create flag makes a missing file an error instead of a new empty
// database, and lets SQLite recover what an interrupted write left behind.
QString integrityCheck(const QString& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return QStringLiteral("cannot open");
    sqlite3_stmt* stmt = nullptr;
    QString result = QStringLiteral("no answer");
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

} // namespace

TEST(JarCrash, GIVEN_a_writer_killed_at_random_moments_THEN_every_idea_it_reported_kept_is_there_with_its_words)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    std::cout << "jar crash seed: " << seed << std::endl;
    QRandomGenerator random(seed);
    test::TempHome home;
    const QString folder = home.path() + QStringLiteral("/jar");

    QHash<QUuid, QStringList> words; // every value reported written, the last one last
    int reported = 0;
    for (int kill = 0; kill < 60; ++kill) {
        QProcess child;
        child.start(QStringLiteral(BLUMO_JAR_CRASH_CHILD), {folder});
        ASSERT_TRUE(child.waitForStarted()) << "seed " << seed;
        // Half the kills land while the jar is still opening, half in the middle of writing.
        if (kill % 2 == 1) {
            ASSERT_TRUE(child.waitForReadyRead(10000)) << "seed " << seed;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(1, 60000)));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "seed " << seed;

        // Only whole lines were reported: a line cut by the kill was never confirmed.
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        // The piece after the last newline is empty or cut short, so the loop stops before it:
        // "ready\nA 1 x" splits in two and only "ready" is looked at, then skipped for having
        // fewer than three parts.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QList<QByteArray> parts = lines[i].split(' ');
            if (parts.size() < 3)
                continue;
            // The words hold spaces themselves, so they are cut from the whole line: for "A <id>
            // words 7" that skips 1 + 36 characters and the 2 spaces.
            words[QUuid::fromString(QLatin1String(parts[1]))].append(
                QString::fromUtf8(lines[i].mid(parts[0].size() + parts[1].size() + 2)));
            ++reported;
        }

        const QString file = folder + QStringLiteral("/jar.store");
        if (!QFile::exists(file))
            continue;
        ASSERT_EQ(integrityCheck(file), QStringLiteral("ok")) << "seed " << seed << " kill " << kill;
        auto store = SqliteStore::open(jar::schema(), file);
        ASSERT_TRUE(store) << "seed " << seed << " kill " << kill;
        StoreContext context(*store);
        QHash<QUuid, QString> found;
        for (const Idea* r : context.fetch(IdeaQuery::kept()).value_or(QList<Idea*>()))
            found.insert(r->id, r->transcript);
        // Only reported ideas are looked up. One that was stored just before the kill cut off its
        // report may be there as well.
        for (auto it = words.constBegin(); it != words.constEnd(); ++it) {
            ASSERT_TRUE(found.contains(it.key())) << "seed " << seed << " kill " << kill << ": a reported idea is gone";
            const QString& have = found.value(it.key());
            // The last reported value, or a later one whose report the kill cut off.
            EXPECT_TRUE(have == it->last() || have == it->last() + QStringLiteral(" again"))
                << "seed " << seed << " kill " << kill << ": " << have.toStdString();
        }
    }
    std::cout << "reported writes checked: " << reported << std::endl;
    EXPECT_GT(reported, 50);
}
