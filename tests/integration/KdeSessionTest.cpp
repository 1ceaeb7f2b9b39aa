// The window in front under KDE Plasma for real: KWin on a virtual screen with XWayland, run by the
// test desktop as a user of its own on a session bus of its own (scripts/test-desktop start kde).
// The test becomes that user, as blumo is that user in a Plasma session, and opens xterms on
// KWin's XWayland; blumo's script in KWin tells the watcher which one is in front.
#include "platform/kde/KWinContext.h"
#include "support/WaitUntil.h"
#include "support/WatchedContext.h"

#include <QDBusError>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace blumo;
using namespace blumo::test;

namespace {

QString var(const char* name)
{
    return qEnvironmentVariable(name);
}

class KdeSession : public testing::Test {
protected:
    void SetUp() override
    {
        if (var("BLUMO_TEST_KDE_BUS").isEmpty())
            GTEST_SKIP() << "no KDE Plasma session: run under scripts/test-desktop start kde, which says why KWin "
                            "could not start";
        const passwd* pw = getpwnam(var("BLUMO_TEST_WAYLAND_USER").toUtf8().constData());
        ASSERT_NE(pw, nullptr);
        // For good: each test runs in a process of its own.
        if (geteuid() != pw->pw_uid) {
            ASSERT_EQ(geteuid(), 0u) << "the test becomes the session's user, which only root may";
            ASSERT_EQ(setgroups(0, nullptr), 0);
            ASSERT_EQ(setresgid(pw->pw_gid, pw->pw_gid, pw->pw_gid), 0);
            ASSERT_EQ(setresuid(pw->pw_uid, pw->pw_uid, pw->pw_uid), 0);
        }
        bus = QDBusConnection::connectToBus(var("BLUMO_TEST_KDE_BUS"), QStringLiteral("kde"));
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    }

    void TearDown() override
    {
        for (auto& p : windows) {
            p->kill();
            p->waitForFinished(5000);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("kde"));
    }

    // An xterm of this class and title on KWin's XWayland, running the shell command given.
    void openXterm(const QString& windowClass, const QString& title, const QString& shell = QStringLiteral("sleep 600"))
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), var("BLUMO_TEST_KDE_HOME"));
        env.insert(QStringLiteral("DISPLAY"), var("BLUMO_TEST_KDE_X_DISPLAY"));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral("xterm"),
                 {QStringLiteral("-class"), windowClass, QStringLiteral("-T"), title, QStringLiteral("-e"),
                  QStringLiteral("sh"), QStringLiteral("-c"), shell});
        ASSERT_TRUE(p->waitForStarted(5000));
        windows.push_back(std::move(p));
    }

    QDBusConnection bus{QString()};
    std::vector<std::unique_ptr<QProcess>> windows;
};

} // namespace

TEST_F(KdeSession, GIVEN_windows_opened_in_KWin_THEN_the_watcher_sees_each_in_front_by_class_and_caption)
{
    KWinContext desktop(bus);
    ASSERT_TRUE(waitUntil([&] { return desktop.problem().isEmpty(); }, 10000)) << desktop.problem().toStdString();
    WatchedContext w(desktop);

    openXterm(QStringLiteral("BlumoNotes"), QStringLiteral("Shopping list"));
    // KWin names an X11 window by its class in lower case.
    ASSERT_TRUE(
        waitUntil([&] { return w.shows(QStringLiteral("blumonotes"), QStringLiteral("Shopping list")); }, 20000))
        << (w.last ? describe(*w.last).toStdString() : "nothing in front");

    // A second window takes the front; its program then renames it.
    openXterm(QStringLiteral("BlumoLetters"), QStringLiteral("Letter to Ann"),
              QStringLiteral("sleep 1; printf '\\033]2;Letter to Ben\\007'; exec sleep 600"));
    ASSERT_TRUE(
        waitUntil([&] { return w.shows(QStringLiteral("blumoletters"), QStringLiteral("Letter to Ben")); }, 20000))
        << (w.last ? describe(*w.last).toStdString() : "nothing in front");
    EXPECT_TRUE(desktop.problem().isEmpty()) << desktop.problem().toStdString();
}
