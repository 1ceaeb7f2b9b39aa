#pragma once

// The fixture of the mirror's tests against the test desktop's PostgreSQL server: the server
// with a schema and roles of each test's own, and computers whose jars are mirrored to it.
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

namespace blumo::test {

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

inline bool has(const QList<MacIdea>& ideas, const QUuid& id, const std::function<bool(const MacIdea&)>& also = {})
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

} // namespace blumo::test
