#include "jar/JarSchema.h"
#include "jar/StoreContext.h"
#include "platform/postgres/JarBackend.h"
#include "platform/postgres/MirrorLedger.h"
#include "platform/postgres/MirroredStore.h"
#include "platform/postgres/PgCloudAccount.h"
#include "platform/postgres/PgConnection.h"

#include "support/LocalJar.h"
#include "support/MirroredJar.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <iostream>
#include <numeric>
#include <random>

#include <csignal>

using namespace blumo;
using namespace blumo::test;

namespace {

// The test server (a superuser on trust authentication), with a fresh schema and login roles
// for this test alone, dropped afterwards.
class Server {
public:
    Server()
    {
        url_ = qEnvironmentVariable("BLUMO_TEST_PG_URL");
        if (url_.isEmpty())
            return;
        PgConnection::Failure failure;
        admin_ = PgConnection::open(url_, &failure);
        if (!admin_)
            std::cerr << "cannot reach the test server: " << failure.message.toStdString() << '\n';
        PQconninfoOption* options = PQconninfoParse(url_.toUtf8().constData(), nullptr);
        for (PQconninfoOption* o = options; o && o->keyword; ++o) {
            const QString value = QString::fromUtf8(o->val ? o->val : "");
            if (qstrcmp(o->keyword, "host") == 0)
                host_ = value;
            else if (qstrcmp(o->keyword, "port") == 0)
                port_ = value;
            else if (qstrcmp(o->keyword, "dbname") == 0)
                database_ = value;
        }
        PQconninfoFree(options);
        schema = QStringLiteral("blumo_it_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    }

    ~Server()
    {
        if (!admin_)
            return;
        exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
        for (const QString& role : std::as_const(roles_)) {
            cut(role);
            exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        }
    }

    bool available() const { return admin_ != nullptr; }

    // A login role of this test's own; superuser, so only its login matters.
    QString role(const QString& name, bool superuser = true)
    {
        const QString role = schema + QLatin1Char('_') + name;
        roles_ << role;
        exec(QStringLiteral("CREATE ROLE %1 LOGIN %2").arg(role, superuser ? QStringLiteral("SUPERUSER") : QString()));
        return role;
    }
    QString urlFor(const QString& role) const
    {
        return QStringLiteral("postgresql://%1@%2:%3/%4").arg(role, host_, port_, database_);
    }
    // Cuts a role's connections; with `stayAway` it cannot log in again until back().
    void cut(const QString& role, bool stayAway = false)
    {
        if (stayAway)
            exec(QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(role));
        admin_->exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = $1::text",
                     {PgParam::text(role)});
    }
    void back(const QString& role) { exec(QStringLiteral("ALTER ROLE %1 LOGIN").arg(role)); }

    PgResult exec(const QString& sql) { return admin_->exec(sql.toUtf8()); }

    // Every idea record the server holds, as records() describes them.
    QMap<QString, int> records()
    {
        PgResult r =
            exec(QStringLiteral(
                     "SELECT id::text, transcript, round(extract(epoch FROM \"letGoAt\") * 1000)::bigint, "
                     "round(extract(epoch FROM \"madeAt\") * 1000)::bigint FROM %1.\"Idea\" WHERE NOT \"_tombstone\"")
                     .arg(schema));
        QMap<QString, int> all;
        for (int i = 0; i < r.rows(); ++i) {
            QStringList fields;
            for (int c = 0; c < 4; ++c)
                fields << QString::fromUtf8(r.value(i, c));
            ++all[fields.join(QLatin1Char('|'))];
        }
        return all;
    }

    QString schema;

private:
    QString url_, host_, port_, database_;
    QStringList roles_;
    std::unique_ptr<PgConnection> admin_;
};

// One computer: a jar in a folder of its own, mirrored to the test server.
class Device {
public:
    Device(const QString& url, const QString& schema, const mirror::RowLimits& rows = {}, qint64 audioBatchBytes = 0)
        : jar(dir.path() + QStringLiteral("/Blumo")), url_(url), schema_(schema), audioBatchBytes_(audioBatchBytes)
    {
        jar.settings.setValue(QStringLiteral("cloud.url"), url);
        open(rows);
        QDir().mkpath(recordings()); // as the app folder always has it
    }

    // Opens the jar, or closes and opens it again, as a start of the companion does: with
    // `rows`, as a blumo that takes rows that large.
    void open(const mirror::RowLimits& rows = {})
    {
        store.reset();
        store = openMirrored(jar, schema_, backend, rows, audioBatchBytes_);
    }

    // The mirror's bookkeeping in the jar's file, as "blumo cloud status" reads it.
    std::unique_ptr<MirrorLedger> ledger()
    {
        return MirrorLedger::open(jar::schema(), store->folder() + QStringLiteral("/jar.store"),
                                  parseCloudUrl(url_)->display + QLatin1Char('/') + schema_);
    }

    PgMirror& mirror() { return dynamic_cast<MirroredStore&>(store->container()).mirror(); }
    QString recordings() const { return store->recordingsFolder(); }

    // Waits until the jar's ideas satisfy `holds`, running the sync pass whenever one is due,
    // as its two seconds would have it.
    bool follows(const std::function<bool(const QList<MacIdea>&)>& holds, int ms = 15000)
    {
        return waitUntil(
            [&] {
                if (store->isSyncPending())
                    jar.scheduler.advance(Store::syncDelay);
                return holds(store->ideas());
            },
            ms);
    }

    MacIdea typed(const QString& words, QUuid id = QUuid::createUuid())
    {
        MacIdea idea;
        idea.id = id;
        idea.title = words.toLower();
        idea.words = words;
        idea.createdAt = jar.clock.now();
        return idea;
    }

    // Every idea record in the file: identifier, words, let go and made, with a count.
    QMap<QString, int> records()
    {
        StoreContext context(store->container());
        QMap<QString, int> all;
        auto ms = [](const std::optional<QDateTime>& d) {
            return d ? QString::number(d->toMSecsSinceEpoch()) : QString();
        };
        for (const Idea* r : context.fetch(IdeaQuery::all()).value_or(QList<Idea*>()))
            ++all[QStringList{r->id.toString(QUuid::WithoutBraces), r->transcript, ms(r->letGoAt), ms(r->madeAt)}.join(
                QLatin1Char('|'))];
        return all;
    }

    QTemporaryDir dir;
    LocalJar jar;
    QString url_, schema_;
    qint64 audioBatchBytes_;
    JarBackend backend;
    std::unique_ptr<Store> store;
};

bool has(const QList<MacIdea>& ideas, const QUuid& id, const std::function<bool(const MacIdea&)>& also = {})
{
    return std::any_of(ideas.begin(), ideas.end(), [&](const MacIdea& i) { return i.id == id && (!also || also(i)); });
}

class CloudMirrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.available())
            GTEST_SKIP() << "BLUMO_TEST_PG_URL names no reachable server (scripts/test-desktop start postgres)";
    }

    std::unique_ptr<Device> device(const QString& name)
    {
        return std::make_unique<Device>(server.urlFor(server.role(name)), server.schema);
    }

    // The jar's list without what each computer keeps for itself, in an order of its own:
    // ideas made at the same moment may stand in either order.
    static QStringList shared(Device& d)
    {
        QStringList list;
        for (const MacIdea& i : d.store->ideas())
            list << QStringList{i.id.toString(), i.words, i.usedAt ? i.usedAt->toString(Qt::ISODateWithMs) : QString()}
                        .join(QLatin1Char('|'));
        list.sort();
        return list;
    }

    // One explicit sync on each side, then their sync passes, until both jars and the server
    // hold the same idea records.
    bool converge(Device& a, Device& b) { return converge(a, b, server); }
    bool converge(Device& a, Device& b, Server& host)
    {
        for (int round = 0; round < 20; ++round) {
            for (Device* d : {&a, &b}) {
                bool done = false;
                d->mirror().syncNow([&](bool) { done = true; });
                if (!waitUntil([&] { return done; }))
                    return false;
                d->jar.scheduler.advance(Store::syncDelay);
            }
            const QMap<QString, int> here = a.records();
            if (here == b.records() && here == host.records() && shared(a) == shared(b))
                return true;
        }
        // Say where they differ, for the failure message.
        const QMap<QString, int> there = b.records();
        const QMap<QString, int> onServer = host.records();
        auto only = [](const QMap<QString, int>& x, const QMap<QString, int>& y, const char* what) {
            for (auto it = x.begin(); it != x.end(); ++it)
                if (y.value(it.key()) != it.value())
                    std::cerr << what << ": " << it.key().toStdString() << " x" << it.value() << '\n';
        };
        only(a.records(), there, "a, not b");
        only(there, a.records(), "b, not a");
        only(onServer, a.records(), "server, not a");
        only(a.records(), onServer, "a, not server");
        return false;
    }

    // One idea added on `a`, once `b` has it too.
    MacIdea keptOnBoth(Device& a, Device& b)
    {
        const MacIdea fence = a.typed(QStringLiteral("Fix the fence."));
        a.store->add(fence);
        EXPECT_TRUE(b.follows([&](const QList<MacIdea>& ideas) { return has(ideas, fence.id); }));
        return fence;
    }

    // Two computers that each kept the same idea before they met (as when both imported the
    // same ideas file), B's copy with `wordsOnB`; once both hold both records, before either has
    // run its sync pass.
    struct Met {
        QString roleA, roleB;
        std::unique_ptr<Device> a, b;
        MacIdea same;
    };
    static Met metWithTheSameIdea(Server& fresh, const QString& words, const QString& wordsOnB)
    {
        Met m;
        m.roleA = fresh.role(QStringLiteral("a"));
        m.roleB = fresh.role(QStringLiteral("b"));
        fresh.cut(m.roleA, true);
        fresh.cut(m.roleB, true);
        m.a = std::make_unique<Device>(fresh.urlFor(m.roleA), fresh.schema);
        m.b = std::make_unique<Device>(fresh.urlFor(m.roleB), fresh.schema);
        m.same = m.a->typed(words);
        m.same.createdAt = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
        m.a->store->add(m.same);
        MacIdea onB = m.same;
        onB.words = wordsOnB;
        m.b->store->add(onB);
        fresh.back(m.roleA);
        fresh.back(m.roleB);
        EXPECT_TRUE(waitUntil([&] { return copies(*m.a) == 2 && copies(*m.b) == 2; }));
        return m;
    }
    static int copies(Device& d)
    {
        const QMap<QString, int> records = d.records();
        return std::accumulate(records.begin(), records.end(), 0);
    }

    QString runLog() const
    {
        QFile file(QDir(home.dataHome()).filePath(QStringLiteral("Blumo/run.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TempHome home;
    Server server;
};

TEST_F(CloudMirrorTest,
       GIVEN_two_jars_on_one_server_WHEN_ideas_change_on_either_side_THEN_the_other_follows_through_announcements)
{
    auto a = device(QStringLiteral("a"));
    auto b = device(QStringLiteral("b"));
    const MacIdea fence = a->typed(QStringLiteral("Fix the fence."));
    a->store->add(fence);
    EXPECT_TRUE(b->follows([&](const QList<MacIdea>& ideas) { return has(ideas, fence.id); })) << "added";

    b->store->update(fence.id, [](MacIdea& i) { i.words = QStringLiteral("Fix the fence before winter."); });
    EXPECT_TRUE(a->follows([&](const QList<MacIdea>& ideas) {
        return has(ideas, fence.id,
                   [](const MacIdea& i) { return i.words == QLatin1String("Fix the fence before winter."); });
    })) << "edited";

    a->store->update(fence.id, [&](MacIdea& i) { i.usedAt = a->jar.clock.now(); });
    EXPECT_TRUE(b->follows([&](const QList<MacIdea>& ideas) {
        return has(ideas, fence.id, [](const MacIdea& i) { return i.usedAt.has_value(); });
    })) << "acted upon";

    b->store->letGo(fence.id);
    EXPECT_TRUE(a->follows([&](const QList<MacIdea>& ideas) { return !has(ideas, fence.id); })) << "let go";

    const QString log = runLog();
    EXPECT_TRUE(log.contains(QLatin1String(" server setup: ok\n")));
    EXPECT_TRUE(log.contains(QLatin1String(" server export: ok\n")));
    EXPECT_TRUE(log.contains(QLatin1String(" server import: ok\n")));
    EXPECT_FALSE(log.contains(QLatin1String("failed"))) << log.toStdString();
}

TEST_F(CloudMirrorTest,
       GIVEN_a_recording_on_one_jar_WHEN_it_travels_THEN_the_other_writes_the_same_bytes_and_records_can_be_deleted)
{
    auto a = device(QStringLiteral("a"));
    // B reads recordings a few hundred kilobytes at a time: one a batch here.
    auto b = std::make_unique<Device>(server.urlFor(server.role(QStringLiteral("b"))), server.schema,
                                      mirror::RowLimits(), 400000);
    QList<QByteArray> takes;
    for (int t = 1; t <= 3; ++t) {
        QByteArray bytes(300000, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + t) % 251);
        QFile file(a->recordings() + QStringLiteral("/take-%1.m4a").arg(t));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        MacIdea spoken = a->typed(QStringLiteral("Call the plumber, take %1.").arg(t));
        spoken.audioFile = QStringLiteral("take-%1.m4a").arg(t);
        a->store->add(spoken);
        takes << bytes;
    }
    a->jar.scheduler.advance(Store::syncDelay); // the sync pass makes the audio records

    for (int t = 1; t <= 3; ++t) {
        const QString copy = b->recordings() + QStringLiteral("/take-%1.m4a").arg(t);
        EXPECT_TRUE(b->follows([&](const QList<MacIdea>&) { return QFileInfo::exists(copy); }));
        QFile written(copy);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), takes[t - 1]);
    }

    // A deletion travels: the audio record goes on both sides and on the server.
    StoreContext context(a->store->container());
    const QList<IdeaAudio*> audio = context.fetchAudio().value();
    ASSERT_EQ(audio.size(), 3);
    for (IdeaAudio* record : audio)
        context.remove(record);
    ASSERT_TRUE(context.save());
    EXPECT_TRUE(waitUntil([&] {
        StoreContext there(b->store->container());
        return there.fetchAudio().value_or(QList<IdeaAudio*>{nullptr}).isEmpty();
    }));
    PgResult left = server.exec(
        QStringLiteral("SELECT count(*) FROM %1.\"IdeaAudio\" WHERE NOT \"_tombstone\"").arg(server.schema));
    EXPECT_EQ(left.value(0, 0), "0");
}

TEST_F(
    CloudMirrorTest,
    GIVEN_both_jars_offline_with_edits_of_one_field_WHEN_they_come_back_THEN_the_later_change_wins_and_the_other_is_in_the_history)
{
    const QString roleA = server.role(QStringLiteral("a"));
    const QString roleB = server.role(QStringLiteral("b"));
    Device a(server.urlFor(roleA), server.schema);
    Device b(server.urlFor(roleB), server.schema);
    const MacIdea fence = keptOnBoth(a, b);

    server.cut(roleB, true);
    b.store->update(fence.id, [](MacIdea& i) { i.words = QStringLiteral("B's words, written first."); });
    const MacIdea fromB = b.typed(QStringLiteral("An idea from b."));
    b.store->add(fromB);

    server.cut(roleA, true);
    a.store->update(fence.id, [](MacIdea& i) { i.words = QStringLiteral("A's words, written second."); });
    const MacIdea fromA = a.typed(QStringLiteral("An idea from a."));
    a.store->add(fromA);

    // A reaches the server first, B after it: B's words reach it last, but A's change is the
    // later one.
    server.back(roleA);
    EXPECT_TRUE(waitUntil([&] { return server.records().size() == 2; }));
    server.back(roleB);

    ASSERT_TRUE(converge(a, b));
    for (Device* d : {&a, &b}) {
        EXPECT_TRUE(d->follows([&](const QList<MacIdea>& ideas) {
            return has(ideas, fence.id,
                       [](const MacIdea& i) { return i.words == QLatin1String("A's words, written second."); });
        }));
        EXPECT_TRUE(has(d->store->ideas(), fromA.id));
        EXPECT_TRUE(has(d->store->ideas(), fromB.id));
        const QList<MirrorLedger::HistoryEntry> history =
            MirrorLedger::historyOf(d->store->folder() + QStringLiteral("/jar.store"), fence.id);
        ASSERT_EQ(history.size(), 1);
        EXPECT_EQ(history[0].attribute, QStringLiteral("transcript"));
        EXPECT_EQ(history[0].value, QStringLiteral("B's words, written first."));
    }
}

TEST_F(CloudMirrorTest,
       GIVEN_both_jars_offline_with_edits_of_different_fields_WHEN_they_come_back_THEN_both_changes_survive)
{
    const QString roleA = server.role(QStringLiteral("a"));
    const QString roleB = server.role(QStringLiteral("b"));
    Device a(server.urlFor(roleA), server.schema);
    Device b(server.urlFor(roleB), server.schema);
    const MacIdea fence = keptOnBoth(a, b);

    // Marked used on the desktop; a note added on an offline laptop, which comes back last.
    server.cut(roleB, true);
    b.store->update(fence.id, [](MacIdea& i) { i.note = QStringLiteral("the gate too"); });
    a.store->update(fence.id, [&](MacIdea& i) { i.usedAt = a.jar.clock.now(); });
    ASSERT_TRUE(
        waitUntil([&] { return !server.records().firstKey().endsWith(QLatin1Char('|')); })); // used, on the server
    server.back(roleB);

    ASSERT_TRUE(converge(a, b));
    for (Device* d : {&a, &b}) {
        EXPECT_TRUE(d->follows([&](const QList<MacIdea>& ideas) {
            return has(ideas, fence.id,
                       [](const MacIdea& i) { return i.note == QLatin1String("the gate too") && i.usedAt; });
        })) << "one change undid the other";
        EXPECT_TRUE(MirrorLedger::historyOf(d->store->folder() + QStringLiteral("/jar.store"), fence.id).isEmpty());
    }
}

TEST_F(CloudMirrorTest,
       GIVEN_connections_killed_in_the_middle_of_exports_and_imports_WHEN_they_recover_THEN_both_jars_hold_every_idea)
{
    const QString roleA = server.role(QStringLiteral("a"));
    const QString roleB = server.role(QStringLiteral("b"));
    Device a(server.urlFor(roleA), server.schema);
    Device b(server.urlFor(roleB), server.schema);
    QList<QUuid> added;
    for (int i = 0; i < 300; ++i) {
        const MacIdea idea = a.typed(QStringLiteral("Idea number %1.").arg(i));
        a.store->add(idea);
        added << idea.id;
        if (i % 60 == 30) {
            server.cut(roleA, i == 150); // once, A stays away for a while
            server.cut(roleB);
        }
        if (i == 210)
            server.back(roleA);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(converge(a, b));
    for (const QUuid& id : std::as_const(added))
        ASSERT_TRUE(has(b.store->ideas(), id));
}

TEST_F(CloudMirrorTest,
       GIVEN_the_same_idea_kept_on_two_jars_before_they_met_WHEN_they_meet_THEN_both_keep_the_same_one_record)
{
    // Equal copies, as when both computers imported the same ideas file; and copies that differ,
    // so that each computer would rank its own view of the pair differently.
    for (const bool grown : {false, true}) {
        SCOPED_TRACE(grown ? "one copy grew" : "equal copies");
        Server fresh;
        // Each holds both records before either has run its sync pass, as when the two passes
        // run at about the same time: each pass removes one of the two, and both must remove
        // the same.
        const QString words = QStringLiteral("Plant the tulips.");
        Met met = metWithTheSameIdea(
            fresh, words, grown ? QStringLiteral("Plant the tulips along the south fence in October.") : words);
        Device& a = *met.a;
        Device& b = *met.b;
        a.jar.scheduler.advance(Store::syncDelay);
        b.jar.scheduler.advance(Store::syncDelay);

        ASSERT_TRUE(converge(a, b, fresh));
        ASSERT_EQ(a.records().size(), 1) << "the idea is still there";
        EXPECT_EQ(a.records().first(), 1);
        EXPECT_EQ(b.records(), a.records());
        if (grown) {
            EXPECT_TRUE(a.records().firstKey().contains(QLatin1String("south fence"))) << "the grown words are kept";
        }
    }
}

// The same idea kept on both computers as two records. The computer holding both writes a note
// on the copy whose name comes second; the other computer, away meanwhile, removes that copy in
// its clean-up without having seen the note. Whether the note reached the server before the
// removal or was still on its way, it ends on the copy that stays, on both computers.
TEST_F(CloudMirrorTest,
       GIVEN_a_note_on_a_copy_the_other_computer_removes_unseen_WHEN_both_settle_THEN_the_copy_that_stays_has_it)
{
    for (const bool arrivedFirst : {true, false}) {
        SCOPED_TRACE(arrivedFirst ? "the note reached the server first" : "the note was still on its way");
        Server fresh;
        Met met = metWithTheSameIdea(fresh, QStringLiteral("Fix the fence."), QStringLiteral("Fix the fence."));
        Device& a = *met.a;
        Device& b = *met.b;
        const QString& roleA = met.roleA;
        const QString& roleB = met.roleB;
        const MacIdea& same = met.same;

        fresh.cut(roleA, true);
        if (!arrivedFirst)
            fresh.cut(roleB, true);
        QString doomed;
        {
            StoreContext context(b.store->container());
            QList<Idea*> pair = context.fetch(IdeaQuery::withId(same.id)).value();
            ASSERT_EQ(pair.size(), 2);
            Idea* second = context.recordName(pair[0]) > context.recordName(pair[1]) ? pair[0] : pair[1];
            doomed = context.recordName(second);
            second->note = QStringLiteral("the gate too");
            ASSERT_TRUE(context.save());
        }
        auto onServer = [&](const QString& what) {
            PgResult r = fresh.exec(QStringLiteral("SELECT %1 FROM %2.\"Idea\" WHERE \"_recordName\" = '%3'")
                                        .arg(what, fresh.schema, doomed));
            return r.rows() == 1 ? QString::fromUtf8(r.value(0, 0)) : QString();
        };
        if (arrivedFirst) {
            ASSERT_TRUE(waitUntil([&] { return onServer(QStringLiteral("note")) == QLatin1String("the gate too"); }));
        }

        // A's clean-up, before it has seen the note, removes the copy; the removal reaches the server.
        a.jar.scheduler.advance(Store::syncDelay);
        ASSERT_EQ(copies(a), 1);
        fresh.back(roleA);
        ASSERT_TRUE(
            waitUntil([&] { return onServer(QStringLiteral("\"_tombstone\"::text")) == QLatin1String("true"); }));
        fresh.back(roleB);

        ASSERT_TRUE(converge(a, b, fresh));
        for (Device* d : {&a, &b}) {
            EXPECT_EQ(copies(*d), 1);
            EXPECT_TRUE(d->follows([&](const QList<MacIdea>& ideas) {
                return has(ideas, same.id, [](const MacIdea& i) { return i.note == QLatin1String("the gate too"); });
            })) << "the note is lost";
        }
    }
}

// Runs the companion of `d` in a child process that adds `count` ideas and exports them, and
// kills it (SIGKILL) once it has reported `before` of them kept, or all it had to add. Answers
// the identifiers of the ideas it reported kept.
QStringList killedWhileExporting(Device& d, const QString& url, int count, int before)
{
    QProcess child;
    child.start(QStringLiteral(BLUMO_MIRROR_KILL_CHILD), {d.jar.folder, url, d.schema_, QString::number(count)});
    QStringList kept;
    bool ready = false;
    auto read = [&] {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            ready = ready || line == "ready";
            if (line.startsWith("A "))
                kept << QString::fromLatin1(line.mid(2));
        }
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            child.waitForReadyRead(10);
            read();
            return child.state() == QProcess::NotRunning || (ready && kept.size() >= std::min(before, count));
        },
        20000))
        << "the child did not get going";
    child.kill();
    child.waitForFinished(5000);
    read();
    return kept;
}

// Random work on two computers: ideas added, edited field by field, acted upon and let go, the
// same idea kept on both (and notes written on either copy), recordings, connections cut or kept
// away, a computer restarted or its companion killed while its mirror is at work, and once the
// server's schema dropped. Whatever the seed: both jars and the server agree, no idea is
// missing, and every note written either stands, was seen before being written over, or is in
// the history.
TEST_F(CloudMirrorTest,
       GIVEN_two_devices_and_random_work_with_disconnects_WHEN_all_settles_THEN_no_idea_is_missing_and_all_agree)
{
    const unsigned seed = qEnvironmentVariableIsSet("BLUMO_TEST_SEED")
        ? qEnvironmentVariable("BLUMO_TEST_SEED").toUInt()
        : std::random_device{}();
    std::cout << "seed " << seed << " (BLUMO_TEST_SEED=" << seed << " repeats this run)" << std::endl;
    RecordProperty("seed", int(seed));
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return int(random() % 100) < percent; };

    const QString roles[2] = {server.role(QStringLiteral("a")), server.role(QStringLiteral("b"))};
    Device a(server.urlFor(roles[0]), server.schema);
    Device b(server.urlFor(roles[1]), server.schema);
    Device* devices[2] = {&a, &b};
    bool away[2] = {false, false};
    QList<QUuid> added;
    QHash<QString, QByteArray> takes;  // recordings by file name
    QHash<QUuid, QString> lastNote[2]; // the last note each computer wrote to an idea
    QSet<QString> seenBeforeWritten;   // notes a computer held when it wrote over them
    const int resetAt = 100 + int(random() % 100);

    for (int step = 0; step < 300; ++step) {
        const int which = int(random() % 2);
        Device& d = *devices[which];
        const QList<MacIdea> ideas = d.store->ideas();
        const MacIdea* some = ideas.isEmpty() ? nullptr : &ideas[int(random() % ideas.size())];
        const int roll = int(random() % 100);
        if (roll < 28 || !some) {
            const MacIdea idea = d.typed(QStringLiteral("Idea %1 from %2.").arg(step).arg(which));
            d.store->add(idea);
            added << idea.id;
        } else if (roll < 40) {
            d.store->update(some->id, [&](MacIdea& i) { i.words += QStringLiteral(" Edited at %1.").arg(step); });
        } else if (roll < 50) {
            // What this computer held when it wrote over it, whether its list showed it yet or not.
            StoreContext held(d.store->container());
            for (const Idea* copy : held.fetch(IdeaQuery::withId(some->id)).value_or(QList<Idea*>()))
                if (!copy->note.isEmpty())
                    seenBeforeWritten.insert(copy->note);
            const QString note = QStringLiteral("note %1 from %2").arg(step).arg(which);
            d.store->update(some->id, [&](MacIdea& i) { i.note = note; });
            lastNote[which][some->id] = note;
        } else if (roll < 57) {
            d.store->update(some->id, [&](MacIdea& i) { i.usedAt = d.jar.clock.now(); });
        } else if (roll < 62) {
            d.store->letGo(some->id);
        } else if (roll < 67) {
            // The same idea on both, as when each imported the same ideas file.
            MacIdea same = d.typed(QStringLiteral("Kept on both at %1.").arg(step));
            same.createdAt = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC).addSecs(step);
            a.store->add(same);
            b.store->add(same);
            added << same.id;
        } else if (roll < 72) {
            const QString name = QStringLiteral("take-%1.m4a").arg(step);
            QByteArray bytes(2000 + int(random() % 20000), Qt::Uninitialized);
            for (char& c : bytes)
                c = char(random());
            QFile file(d.recordings() + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            file.close();
            MacIdea spoken = d.typed(QStringLiteral("Spoken at %1.").arg(step));
            spoken.audioFile = name;
            d.store->add(spoken);
            added << spoken.id;
            takes.insert(name, bytes);
        } else if (roll < 74) {
            // Quit and start again at once, whatever the mirror was doing.
            d.open();
        } else if (roll < 76) {
            // The companion killed in the middle of its work: ideas it reported kept are never lost.
            d.store.reset();
            const QStringList kept =
                killedWhileExporting(d, server.urlFor(roles[which]), 1 + int(random() % 30), int(random() % 30));
            for (const QString& id : kept)
                added << QUuid::fromString(id);
            d.open();
        } else if (roll < 88) {
            server.cut(roles[which]);
        } else {
            away[which] = !away[which];
            if (away[which])
                server.cut(roles[which], true);
            else
                server.back(roles[which]);
        }
        if (step == resetAt)
            server.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(server.schema));
        if (chance(30))
            d.jar.scheduler.advance(Store::syncDelay);
        QCoreApplication::processEvents();
    }
    for (const QString& role : roles)
        server.back(role);

    ASSERT_TRUE(converge(a, b)) << "seed " << seed;
    const QString ids = QStringList(a.records().keys()).join(QLatin1Char('\n'));
    for (const QUuid& id : std::as_const(added))
        EXPECT_TRUE(ids.contains(id.toString(QUuid::WithoutBraces)))
            << "seed " << seed << ": lost " << id.toString().toStdString();
    for (Device* d : devices) {
        for (const MacIdea& idea : d->store->ideas()) {
            if (!idea.audioFile || !takes.contains(*idea.audioFile))
                continue;
            // Recordings follow their ideas: the sync pass makes their records, then they travel.
            auto same = [&] {
                QFile file(d->recordings() + QLatin1Char('/') + *idea.audioFile);
                return file.open(QIODevice::ReadOnly) && file.readAll() == takes.value(*idea.audioFile);
            };
            EXPECT_TRUE(waitUntil([&] {
                for (Device* each : devices)
                    if (each->store->isSyncPending())
                        each->jar.scheduler.advance(Store::syncDelay);
                return same();
            })) << "seed "
                << seed << ": recording " << idea.audioFile->toStdString();
        }
        for (const auto& written : lastNote) {
            for (auto it = written.begin(); it != written.end(); ++it) {
                const auto idea = std::find_if(d->store->ideas().begin(), d->store->ideas().end(),
                                               [&](const MacIdea& i) { return i.id == it.key(); });
                // Two copies merged join their notes: a note may stand, have been seen or have been
                // replaced as part of a longer one.
                auto holds = [&](const QString& text) { return text.contains(it.value()); };
                if (idea == d->store->ideas().end() || holds(idea->note)
                    || std::any_of(seenBeforeWritten.begin(), seenBeforeWritten.end(), holds))
                    continue;
                const QList<MirrorLedger::HistoryEntry> history =
                    MirrorLedger::historyOf(d->store->folder() + QStringLiteral("/jar.store"), it.key());
                EXPECT_TRUE(std::any_of(history.begin(), history.end(),
                                        [&](const MirrorLedger::HistoryEntry& h) {
                                            return h.attribute == QLatin1String("note") && holds(h.value);
                                        }))
                    << "seed " << seed << ": \"" << it.value().toStdString()
                    << "\" was written over without a trace; the note is \"" << idea->note.toStdString()
                    << "\", the history holds " << history.size() << " entries";
            }
        }
    }
}

TEST_F(CloudMirrorTest,
       GIVEN_rows_this_computer_refuses_WHEN_it_imports_THEN_they_stay_listed_with_why_and_are_read_once_it_can)
{
    auto a = device(QStringLiteral("a"));
    // B takes words of 100 characters at most, as an older blumo with smaller limits would.
    mirror::RowLimits small;
    small.textCharacters = 100;
    const QString roleB = server.role(QStringLiteral("b"));
    Device b(server.urlFor(roleB), server.schema, small);

    const MacIdea large = a->typed(QString(150, QLatin1Char('w')));
    a->store->add(large);
    ASSERT_TRUE(waitUntil([&] { return server.records().size() == 1; }));
    // A row written by hand without an identity, then an idea that fits.
    server.exec(QStringLiteral("INSERT INTO %1.\"Idea\" (\"_recordName\", \"_sequence\", \"createdAt\") "
                               "VALUES ('by-hand', nextval('%1._sequence'), now())")
                    .arg(server.schema));
    const MacIdea after = a->typed(QStringLiteral("Fits anywhere."));
    a->store->add(after);

    ASSERT_TRUE(b.follows([&](const QList<MacIdea>& ideas) { return has(ideas, after.id); }))
        << "rows after the refused ones come in";
    EXPECT_FALSE(has(b.store->ideas(), large.id));
    QStringList listed;
    for (const mirror::Refusal& r : b.ledger()->refused(jar::ideaEntity))
        listed << r.reason;
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].startsWith(QLatin1String("transcript is larger than this computer takes")))
        << listed[0].toStdString();
    EXPECT_EQ(listed[1], QStringLiteral("id is missing"));
    EXPECT_TRUE(runLog().contains(QLatin1String("cloud import: 1 row on the server does not fit the jar")));

    // The row mended by hand in place, and a blumo that takes larger words: both are read at the
    // next start, though the import's mark is long past them.
    server.exec(QStringLiteral("UPDATE %1.\"Idea\" SET id = gen_random_uuid(), transcript = 'mended by hand' WHERE "
                               "\"_recordName\" = 'by-hand'")
                    .arg(server.schema));
    b.open();
    EXPECT_TRUE(waitUntil([&] {
        const QString held = QStringList(b.records().keys()).join(QLatin1Char('\n'));
        return held.contains(large.id.toString(QUuid::WithoutBraces))
            && held.contains(QLatin1String("|mended by hand|"));
    }));
    EXPECT_TRUE(b.ledger()->refused(jar::ideaEntity).isEmpty());
    EXPECT_TRUE(b.follows([&](const QList<MacIdea>& ideas) { return has(ideas, large.id); })) << "shown in the list";
}

// The server loses what it held: its schema dropped and made again, the schema restored from a
// dump taken earlier, or its rows put back in place from an earlier copy (same cluster, same
// tables) and other computers' writes since taking its sequence past where this one saw it.
// Both computers notice, fill it again and read it all again, and the changes made after the
// copy are kept.
TEST_F(
    CloudMirrorTest,
    GIVEN_a_server_made_anew_or_restored_from_an_earlier_dump_WHEN_the_computers_come_back_THEN_every_idea_is_on_it_again)
{
    enum class Loss { schemaDropped, schemaRestored, rowsRestoredInPlace };
    for (const Loss loss : {Loss::schemaDropped, Loss::schemaRestored, Loss::rowsRestoredInPlace}) {
        SCOPED_TRACE(loss == Loss::schemaDropped        ? "schema dropped and made again"
                         : loss == Loss::schemaRestored ? "schema restored from a dump"
                                                        : "rows restored in place, sequence past the mark");
        const bool restore = loss != Loss::schemaDropped;
        Server fresh;
        const QString roleA = fresh.role(QStringLiteral("a"));
        const QString roleB = fresh.role(QStringLiteral("b"));
        Device a(fresh.urlFor(roleA), fresh.schema);
        Device b(fresh.urlFor(roleB), fresh.schema);
        QList<QUuid> added;
        auto add = [&](Device& d, const QString& words) {
            const MacIdea idea = d.typed(words);
            d.store->add(idea);
            added << idea.id;
            return idea;
        };
        const MacIdea early = add(a, QStringLiteral("Before the dump, from a."));
        add(b, QStringLiteral("Before the dump, from b."));
        ASSERT_TRUE(converge(a, b, fresh));

        QTemporaryDir dumps;
        const QString dump = dumps.filePath(QStringLiteral("schema.sql"));
        if (restore) {
            QProcess pgDump;
            QStringList arguments{QStringLiteral("--schema=") + fresh.schema, QStringLiteral("--file=") + dump,
                                  qEnvironmentVariable("BLUMO_TEST_PG_URL")};
            if (loss == Loss::rowsRestoredInPlace)
                arguments.prepend(QStringLiteral("--data-only"));
            pgDump.start(QStringLiteral("pg_dump"), arguments);
            ASSERT_TRUE(pgDump.waitForFinished(20000) && pgDump.exitCode() == 0)
                << pgDump.readAllStandardError().toStdString();
            // Work after the dump: the restore loses it on the server, never on the computers.
            add(a, QStringLiteral("After the dump, from a."));
            add(b, QStringLiteral("After the dump, from b."));
            b.store->update(early.id, [](MacIdea& i) { i.note = QStringLiteral("noted after the dump"); });
            ASSERT_TRUE(converge(a, b, fresh));
        }

        if (loss == Loss::rowsRestoredInPlace) {
            // Away while the rows go back, as a server being restored is.
            fresh.cut(roleA, true);
            fresh.cut(roleB, true);
            fresh.exec(
                QStringLiteral("TRUNCATE %1.\"Idea\", %1.\"IdeaAudio\", %1._history, %1._mirror").arg(fresh.schema));
        } else {
            fresh.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(fresh.schema));
        }
        if (restore) {
            QProcess psql;
            psql.start(QStringLiteral("psql"),
                       {QStringLiteral("--quiet"), QStringLiteral("--set=ON_ERROR_STOP=1"),
                        QStringLiteral("--file=") + dump, qEnvironmentVariable("BLUMO_TEST_PG_URL")});
            ASSERT_TRUE(psql.waitForFinished(20000) && psql.exitCode() == 0)
                << psql.readAllStandardError().toStdString();
        }
        if (loss == Loss::rowsRestoredInPlace) {
            // Other computers' writes since: the sequence passes every number these two saw.
            fresh.exec(
                QStringLiteral("SELECT nextval('%1._sequence') FROM generate_series(1, 1000)").arg(fresh.schema));
            fresh.back(roleA);
            fresh.back(roleB);
        }
        add(a, QStringLiteral("After the loss, from a."));

        ASSERT_TRUE(converge(a, b, fresh));
        const QString onServer = QStringList(fresh.records().keys()).join(QLatin1Char('\n'));
        for (const QUuid& id : std::as_const(added))
            EXPECT_TRUE(onServer.contains(id.toString(QUuid::WithoutBraces)))
                << "missing " << id.toString().toStdString();
        EXPECT_EQ(fresh.records().size(), added.size());
        int noticed = 0;
        for (Device* d : {&a, &b}) {
            if (restore) {
                EXPECT_TRUE(has(d->store->ideas(), early.id,
                                [](const MacIdea& i) { return i.note == QLatin1String("noted after the dump"); }));
            }
            const std::optional<MirrorLedger::StartOver> noted = d->ledger()->startedOver();
            noticed += noted && !noted->why.isEmpty();
        }
        // Restored in place, the server may already be filled again by the first computer to
        // notice, the other's last row with it: that one has nothing to fill again.
        EXPECT_GE(noticed, loss == Loss::rowsRestoredInPlace ? 1 : 2) << "the loss was not noticed";
        EXPECT_TRUE(runLog().contains(QLatin1String("and reading everything from it")));
    }
}

TEST_F(CloudMirrorTest, GIVEN_users_with_and_without_rights_WHEN_the_account_is_checked_THEN_each_gets_its_status)
{
    server.exec(QStringLiteral("CREATE SCHEMA %1").arg(server.schema));
    const QString plain = server.role(QStringLiteral("plain"), false);
    const struct {
        QString url;
        std::optional<int> status;
    } cases[] = {
        {server.urlFor(server.role(QStringLiteral("owner"))), CloudAccount::available},
        {server.urlFor(plain), CloudAccount::restricted},
        {server.urlFor(QStringLiteral("nobody_") + server.schema), CloudAccount::temporarilyUnavailable},
        {QStringLiteral("postgresql://postgres@127.0.0.1:1/postgres"), CloudAccount::couldNotDetermine},
    };
    for (const auto& c : cases) {
        PgCloudAccount account(parseCloudUrl(c.url));
        bool answered = false;
        std::optional<int> status;
        account.status(server.schema, [&](std::optional<int> s) {
            status = s;
            answered = true;
        });
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        EXPECT_EQ(status, c.status) << c.url.toStdString();
    }
}

} // namespace

// The server process stops (SIGSTOP) in the middle of an export: its kernel still answers TCP,
// so only our own waits can notice. Quitting must not wait for it.
TEST_F(CloudMirrorTest,
       GIVEN_the_server_process_stopped_during_an_export_WHEN_blumo_quits_THEN_it_is_done_within_three_seconds)
{
    const QString role = server.role(QStringLiteral("stopped"));
    auto a = std::make_unique<Device>(server.urlFor(role), server.schema);
    const MacIdea first = a->typed(QStringLiteral("Before the server stopped."));
    a->store->add(first);
    ASSERT_TRUE(waitUntil([&] { return server.records().size() == 1; }));

    PgResult pids = server.exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE usename = '%1'").arg(role));
    QList<pid_t> stopped;
    for (int i = 0; i < pids.rows(); ++i)
        stopped << pid_t(QByteArray(pids.value(i, 0).data(), pids.value(i, 0).size()).toInt());
    ASSERT_FALSE(stopped.isEmpty());
    for (pid_t pid : stopped)
        if (::kill(pid, SIGSTOP) != 0)
            GTEST_SKIP() << "cannot stop the server's process here";
    // Wake the server's side again whatever happens below.
    const std::shared_ptr<void> resume(nullptr, [&](void*) {
        for (pid_t pid : stopped)
            ::kill(pid, SIGCONT);
        server.cut(role);
    });

    for (int i = 0; i < 5; ++i)
        a->store->add(a->typed(QStringLiteral("While it was stopped %1.").arg(i)));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300); // the export is under way, and stuck
    QElapsedTimer quitting;
    quitting.start();
    a.reset();
    const qint64 ms = quitting.elapsed();
    std::cout << "quit with a stopped server took " << ms << " ms\n";
    EXPECT_LT(ms, 3000);
}
