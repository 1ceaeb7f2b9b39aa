#include "platform/sqlite/SqliteConnection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace blumo::sqlite;

namespace {

class SqliteConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = Connection::open(file(), Connection::Access::create);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v)"));
    }

    QString file() const { return dir.path() + QStringLiteral("/test.db"); }

    std::optional<qint64> count() { return db->prepare(QStringLiteral("SELECT count(*) FROM t")).oneInteger(); }

    QTemporaryDir dir;
    std::unique_ptr<Connection> db;
};

struct Stored {
    const char* what;
    std::function<bool(Statement&)> bind;
    Kind kind;
    QVariant value;
};

} // namespace

TEST_F(SqliteConnectionTest, GIVEN_values_of_each_kind_THEN_each_reads_back_in_its_own_storage_class)
{
    const Stored cases[] = {
        {"an integer", [](Statement& s) { return s.bind(qint64(1) << 40); }, Kind::integer,
         QVariant::fromValue<qint64>(qint64(1) << 40)},
        {"a real", [](Statement& s) { return s.bind(2.5); }, Kind::real, 2.5},
        {"a text", [](Statement& s) { return s.bind(QStringLiteral("wörds")); }, Kind::text, QStringLiteral("wörds")},
        {"a null text is still a text", [](Statement& s) { return s.bind(QString()); }, Kind::text, QString()},
        {"bytes", [](Statement& s) { return s.bind(QByteArray("\0\1", 2)); }, Kind::blob, QByteArray("\0\1", 2)},
        {"no bytes are still bytes", [](Statement& s) { return s.bind(QByteArray()); }, Kind::blob, QByteArray()},
        {"nothing", [](Statement& s) { return s.bind(std::nullopt); }, Kind::null, QVariant()},
    };
    for (const Stored& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(db->exec("DELETE FROM t"));
        Statement insert = db->prepare(QStringLiteral("INSERT INTO t (v) VALUES (?)"));
        ASSERT_TRUE(c.bind(insert) && insert.run());
        Statement read = db->prepare(QStringLiteral("SELECT v FROM t"));
        ASSERT_EQ(read.step(), Step::row);
        EXPECT_EQ(read.kind(0), c.kind);
        if (c.kind == Kind::text)
            EXPECT_EQ(read.value(0).toString(), c.value.toString());
        else
            EXPECT_EQ(read.value(0), c.value);
    }
}

TEST_F(SqliteConnectionTest, GIVEN_parameters_by_name_THEN_they_bind_as_by_position)
{
    Statement insert = db->prepare(QStringLiteral("INSERT INTO t (k, v) VALUES (:key, :value)"));
    ASSERT_TRUE(insert.bindText(":value", QStringLiteral("named")) && insert.bindInteger(":key", 7) && insert.run());
    Statement read = db->cached(QStringLiteral("SELECT v FROM t WHERE k = ?1"));
    ASSERT_TRUE(read.bind(7));
    EXPECT_EQ(read.oneText(), QStringLiteral("named"));
}

TEST_F(SqliteConnectionTest, GIVEN_a_cached_statement_THEN_each_use_starts_afresh_and_no_row_reads_as_nothing)
{
    ASSERT_TRUE(db->exec("INSERT INTO t VALUES (1, 'one')"));
    for (int round = 0; round < 2; ++round) {
        Statement read = db->cached(QStringLiteral("SELECT k FROM t WHERE k = ?"));
        ASSERT_TRUE(read.bind(1));
        EXPECT_EQ(read.oneInteger(), 1);
    }
    Statement none = db->cached(QStringLiteral("SELECT k FROM t WHERE k = ?"));
    ASSERT_TRUE(none.bind(2));
    EXPECT_EQ(none.oneInteger(), std::nullopt);
}

TEST_F(SqliteConnectionTest, GIVEN_a_transaction_THEN_only_a_committed_one_keeps_its_writes)
{
    {
        Transaction tx(*db);
        ASSERT_TRUE(tx.isOpen());
        ASSERT_TRUE(db->exec("INSERT INTO t VALUES (1, 'dropped')"));
    }
    EXPECT_EQ(count(), 0);
    {
        Transaction tx(*db);
        ASSERT_TRUE(db->exec("INSERT INTO t VALUES (2, 'kept')"));
        EXPECT_TRUE(tx.commit());
    }
    EXPECT_EQ(count(), 1);
}

TEST_F(SqliteConnectionTest, GIVEN_a_failure_THEN_it_carries_sqlites_code_and_message)
{
    db.reset();
    std::unique_ptr<Connection> reader = Connection::open(file(), Connection::Access::readOnly);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->exec("INSERT INTO t VALUES (1, 'x')"));
    EXPECT_EQ(reader->error().primaryCode(), SQLITE_READONLY);
    EXPECT_FALSE(reader->error().message.isEmpty());

    Statement broken = reader->prepare(QStringLiteral("SELECT nothing FROM nowhere"));
    EXPECT_FALSE(broken);
    EXPECT_EQ(broken.step(), Step::failed);
    EXPECT_EQ(reader->error().primaryCode(), SQLITE_ERROR) << reader->error().message.toStdString();

    Error why;
    EXPECT_FALSE(Connection::open(dir.path() + QStringLiteral("/missing/x.db"), Connection::Access::readWrite, &why));
    EXPECT_EQ(why.primaryCode(), SQLITE_CANTOPEN);
}
