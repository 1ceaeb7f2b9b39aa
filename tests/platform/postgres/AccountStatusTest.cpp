#include "common/AppFolder.h"
#include "jar/Store.h"
#include "platform/postgres/JarBackend.h"
#include "platform/postgres/PgCloudAccount.h"
#include "platform/postgres/PgConnection.h"
#include "platform/sqlite/SqliteStore.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeSettings.h"
#include "fakes/ManualScheduler.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace blumo;
using namespace blumo::test;
using Stage = AccountProbe::Stage;

namespace {

TEST(AccountStatus, GIVEN_what_a_look_at_the_server_found_WHEN_mapped_THEN_it_gives_the_account_status)
{
    const struct {
        AccountProbe probe;
        std::optional<int> status;
    } cases[] = {
        {{Stage::connect, {}, false, false}, CloudAccount::couldNotDetermine},                      // not reached
        {{Stage::connect, QStringLiteral("3D000"), false, false}, CloudAccount::couldNotDetermine}, // no such database
        {{Stage::connect, QStringLiteral("28P01"), false, false}, CloudAccount::temporarilyUnavailable},
        {{Stage::connect, QStringLiteral("28000"), false, false}, CloudAccount::temporarilyUnavailable},
        {{Stage::connect, {}, true, false}, CloudAccount::temporarilyUnavailable}, // no password found
        {{Stage::check, QStringLiteral("42501"), false, false}, CloudAccount::restricted},
        {{Stage::check, QStringLiteral("08006"), false, false}, CloudAccount::couldNotDetermine},
        {{Stage::check, {}, false, false}, CloudAccount::couldNotDetermine},
        {{Stage::check, QStringLiteral("XX000"), false, false}, std::nullopt}, // the check failed
        {{Stage::answered, {}, false, true}, CloudAccount::available},
        {{Stage::answered, {}, false, false}, CloudAccount::restricted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accountStatus(c.probe), c.status) << c.probe.sqlstate.toStdString();
}

class JarBackendTest : public ::testing::Test {
protected:
    std::optional<int> askAccount(CloudAccount& account)
    {
        bool answered = false;
        std::optional<int> status;
        account.status(QStringLiteral("blumo"), [&](std::optional<int> s) {
            answered = true;
            status = s;
        });
        scheduler.runPosted();
        EXPECT_TRUE(waitUntil([&] { return answered; }));
        return status;
    }

    // The jar as the program would open it with "cloud.url" at `url` (unset when empty).
    std::unique_ptr<Store> openWith(const QString& url)
    {
        if (!url.isEmpty())
            settings.setValue(QStringLiteral("cloud.url"), url);
        backend = jarBackend(settings, scheduler);
        std::unique_ptr<Store> store = Store::open(services(backend));
        EXPECT_TRUE(store);
        return store;
    }

    Store::Services services(JarBackend& chosen)
    {
        Store::Services s;
        s.settings = &settings;
        s.clock = &clock;
        s.scheduler = &scheduler;
        s.account = chosen.account.get();
        s.open = chosen.open;
        s.audioDuration = [](const QString&) { return 0.0; };
        s.folder = appFolder();
        s.legacyFolder = legacyAppFolder();
        s.cloudContainer = QStringLiteral("blumo");
        return s;
    }

    QString runLog() const
    {
        QFile file(appFolder() + QStringLiteral("/run.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TempHome home;
    FakeClock clock;
    ManualScheduler scheduler{&clock};
    FakeSettings settings;
    JarBackend backend;
};

TEST_F(JarBackendTest, GIVEN_no_cloud_url_WHEN_the_jar_opens_THEN_it_lives_in_the_file_alone_with_no_account)
{
    std::unique_ptr<Store> store = openWith({});
    ASSERT_TRUE(store);
    EXPECT_NE(dynamic_cast<SqliteStore*>(&store->container()), nullptr);
    EXPECT_FALSE(store->problem());
    EXPECT_EQ(askAccount(*backend.account), CloudAccount::noAccount);
}

TEST_F(JarBackendTest, GIVEN_a_malformed_cloud_url_WHEN_the_jar_opens_THEN_it_falls_back_and_the_account_check_fails)
{
    std::unique_ptr<Store> store = openWith(QStringLiteral("postgresql://anna:hunter2@db.example.org/ideas"));
    ASSERT_TRUE(store);
    EXPECT_EQ(store->problem(), Store::unreachableProblem);

    // The account check fails, so the opening text keeps its full stop.
    scheduler.runPosted();
    EXPECT_TRUE(waitUntil([&] { return runLog().contains(QLatin1String("server account: unknown (1 = connected)")); }));
    EXPECT_EQ(store->problem(), Store::unreachableProblem);
    EXPECT_TRUE(runLog().contains(QLatin1String("cloud.url cannot be used: it carries a password")));
    EXPECT_FALSE(runLog().contains(QLatin1String("hunter2")));
}

TEST_F(JarBackendTest, GIVEN_a_server_that_refuses_connections_WHEN_the_account_is_checked_THEN_it_is_not_reachable)
{
    // Port 1 on this computer: nothing listens there, so the refusal is immediate.
    settings.setValue(QStringLiteral("cloud.url"), QStringLiteral("postgresql://anna@127.0.0.1:1/ideas"));
    backend = jarBackend(settings, scheduler);
    EXPECT_EQ(askAccount(*backend.account), CloudAccount::couldNotDetermine);
}

TEST_F(JarBackendTest,
       GIVEN_an_unreachable_server_WHEN_an_idea_is_added_THEN_it_is_kept_here_and_the_setup_failure_is_logged)
{
    std::unique_ptr<Store> store = openWith(QStringLiteral("postgresql://anna@127.0.0.1:1/ideas"));
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->problem()); // the store opened mirrored; the account check says the rest
    MacIdea idea;
    idea.id = QUuid::createUuid();
    idea.title = QStringLiteral("fence");
    idea.words = QStringLiteral("Fix the fence.");
    idea.createdAt = clock.now();
    store->add(idea);
    EXPECT_EQ(store->ideas().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return runLog().contains(QLatin1String("server setup: failed ")); }));
    EXPECT_EQ(runLog().count(QLatin1String("server setup: failed")), 1) << runLog().toStdString();
}

// A port that takes connections and never says a word, as a server hung mid-way would.
class SilentServer {
public:
    SilentServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 4) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    QString url() const { return QStringLiteral("postgresql://anna@127.0.0.1:%1/ideas").arg(port_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

TEST(PgConnection, GIVEN_a_server_that_never_answers_WHEN_the_attempt_is_abandoned_THEN_it_gives_up_at_once)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    const std::atomic<bool> abandon{true};
    PgConnection::Failure failure;
    EXPECT_FALSE(PgConnection::open(silent.url(), &failure, 5, &abandon));
    EXPECT_EQ(failure.message, QStringLiteral("gave up connecting"));
}

} // namespace
