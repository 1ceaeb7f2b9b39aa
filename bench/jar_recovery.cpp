// A jar of 10,000 ideas with one damaged page: the time to notice it, carry every readable idea
// into a fresh jar and open that, next to the time to open (and check) a sound jar of the same
// size. Prints figures; never fails on time.
#include "jar/JarSchema.h"
#include "platform/sqlite/SqliteRecovery.h"
#include "platform/sqlite/SqliteStore.h"

#include "FillJar.h"
#include "Timing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace blumo;
using blumo::bench::timed;

namespace {

constexpr int ideaCount = 10000;

// Overwrites the leaf page in the middle of the Idea table with noise.
bool damageOnePage(const QString& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        return false;
    QList<qint64> leaves;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'Idea' AND pagetype = 'leaf' ORDER BY pageno", -1,
                       &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        leaves << sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const qint64 pageSize = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QFile f(file);
    if (leaves.isEmpty() || !f.open(QIODevice::ReadWrite))
        return false;
    f.seek((leaves[leaves.size() / 2] - 1) * pageSize);
    return f.write(QByteArray(int(pageSize), '\xA5')) == pageSize;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Blumo");
    QDir().mkpath(folder + QStringLiteral("/Recordings"));
    std::printf("filling a jar with %d ideas...\n", ideaCount);
    fillJar(folder, QDateTime::currentDateTimeUtc(), ideaCount, 0);
    const QString file = folder + QStringLiteral("/jar.store");

    double soundMs = timed([&] { SqliteStore::open(jar::schema(), file); });
    std::printf("%-44s %8.1f ms\n", "open a sound jar (with its page check)", soundMs);

    if (!damageOnePage(file)) {
        std::printf("cannot damage the jar\n");
        return 1;
    }
    std::unique_ptr<SqliteStore> mended;
    const double recoverMs = timed(
        [&] { mended = openMendingDamage(jar::schema(), file, nullptr, SqliteStore::mainThreadBusyMilliseconds); });
    if (!mended || !mended->recovery()) {
        std::printf("the jar was not mended\n");
        return 1;
    }
    std::printf("%-44s %8.1f ms  (%lld ideas recovered, %lld rows unreadable)\n",
                "notice, recover and open a damaged jar", recoverMs,
                static_cast<long long>(mended->recovery()->carried.value(jar::ideaEntity)),
                static_cast<long long>(mended->recovery()->skipped));
    return 0;
}
