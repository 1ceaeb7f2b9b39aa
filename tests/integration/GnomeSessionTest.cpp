// The window in front under GNOME for real: GNOME Shell headless, run by the test desktop as a user
// of its own on a session bus of its own (scripts/test-desktop start gnome). The user sets blumo's
// extension up with `blumo setup-context` and logs in again, as GNOME wants for a new extension;
// windows are foot terminals, and the extension tells the watcher which one has the focus.
#include "app/ShellExtension.h"
#include "platform/gnome/GnomeShellContext.h"
#include "support/WaitUntil.h"
#include "support/WatchedContext.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <pwd.h>

using namespace blumo;
using namespace blumo::test;

namespace {

QString var(const char* name)
{
    return qEnvironmentVariable(name);
}

class GnomeSession : public testing::Test {
protected:
    void SetUp() override
    {
        if (var("BLUMO_TEST_GNOME_BUS").isEmpty())
            GTEST_SKIP() << "no GNOME session: run under scripts/test-desktop start gnome, which says why GNOME "
                            "Shell could not start";
        const passwd* pw = getpwnam(var("BLUMO_TEST_WAYLAND_USER").toUtf8().constData());
        ASSERT_NE(pw, nullptr);
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        bus = QDBusConnection::connectToBus(var("BLUMO_TEST_GNOME_BUS"), QStringLiteral("gnome"));
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    }

    void TearDown() override
    {
        for (auto& p : windows) {
            p->kill();
            p->waitForFinished(5000);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("gnome"));
    }

    // A program run as the session's user, in the session.
    std::unique_ptr<QProcess> asUser(const QString& program, const QStringList& args)
    {
        const QString home = var("BLUMO_TEST_GNOME_HOME");
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral("setpriv"),
                 QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                             QStringLiteral("--clear-groups"), QStringLiteral("env"), QStringLiteral("-i"),
                             QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"), QStringLiteral("HOME=") + home,
                             QStringLiteral("XDG_RUNTIME_DIR=") + var("BLUMO_TEST_GNOME_RUNTIME"),
                             QStringLiteral("WAYLAND_DISPLAY=") + var("BLUMO_TEST_GNOME_WAYLAND_DISPLAY"),
                             QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + var("BLUMO_TEST_GNOME_BUS"),
                             QStringLiteral("XDG_SESSION_TYPE=wayland"), QStringLiteral("XDG_CURRENT_DESKTOP=GNOME"),
                             program}
                     + args);
        return p;
    }

    // Runs to the end: the exit code, and what it printed.
    int runAsUser(const QString& program, const QStringList& args, QString& output)
    {
        auto p = asUser(program, args);
        const bool ended = p->waitForFinished(30000);
        output = QString::fromUtf8(p->readAll());
        return ended && p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

    void openFoot(const QString& appId, const QString& title, const QString& shell = QStringLiteral("sleep 600"))
    {
        windows.push_back(asUser(QStringLiteral("foot"),
                                 {QStringLiteral("--app-id"), appId, QStringLiteral("--title"), title,
                                  QStringLiteral("sh"), QStringLiteral("-c"), shell}));
        ASSERT_TRUE(windows.back()->waitForStarted(5000));
    }

    // GNOME Shell started again, as logging out and in does.
    void logIn()
    {
        QProcess login;
        login.setProcessChannelMode(QProcess::MergedChannels);
        login.start(var("BLUMO_TEST_GNOME_LOGIN"), {});
        ASSERT_TRUE(login.waitForFinished(60000));
        ASSERT_EQ(login.exitCode(), 0) << login.readAll().toStdString();
    }

    static QString extensionFolder()
    {
        return var("BLUMO_TEST_GNOME_HOME") + QStringLiteral("/.local/share/gnome-shell/extensions/")
            + shellExtension::uuid;
    }

    uid_t uid = 0;
    gid_t gid = 0;
    QDBusConnection bus{QString()};
    std::vector<std::unique_ptr<QProcess>> windows;
};

} // namespace

TEST_F(GnomeSession, GIVEN_setup_context_and_a_new_login_THEN_the_extension_tells_the_watcher_the_focused_window)
{
    // A user who has not set blumo up, in a session started without its extension.
    ASSERT_TRUE(QDir(extensionFolder()).removeRecursively());
    logIn();
    EXPECT_FALSE(bus.interface()->isServiceRegistered(GnomeShellContext::service).value())
        << "the new login started no blumo extension";

    QString said;
    ASSERT_EQ(runAsUser(QStringLiteral(BLUMO_BINARY), {QStringLiteral("setup-context")}, said), 0)
        << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("next log in")))
        << "the running Shell had not seen the extension: " << said.toStdString();
    // The form this GNOME Shell loads, in the user's extensions.
    QProcess version;
    version.start(QStringLiteral("gnome-shell"), {QStringLiteral("--version")});
    ASSERT_TRUE(version.waitForFinished(10000));
    const bool modules = shellExtension::shellRelease(QString::fromUtf8(version.readAll())) >= 45;
    QFile script(extensionFolder() + QStringLiteral("/extension.js"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_TRUE(script.readAll().contains(modules ? "export default class" : "function init()"));

    logIn();
    GnomeShellContext desktop(bus);
    ASSERT_TRUE(waitUntil([&] { return desktop.problem().isEmpty(); }, 20000)) << desktop.problem().toStdString();
    WatchedContext w(desktop);

    // Windows of no installed application: the app id foot was given names them.
    openFoot(QStringLiteral("blumo-notes"), QStringLiteral("Shopping list"));
    ASSERT_TRUE(
        waitUntil([&] { return w.shows(QStringLiteral("blumo-notes"), QStringLiteral("Shopping list")); }, 20000))
        << (w.last ? describe(*w.last).toStdString() : "nothing in front");
    openFoot(QStringLiteral("blumo-letters"), QStringLiteral("Letter to Ann"),
             QStringLiteral("sleep 1; printf '\\033]2;Letter to Ben\\007'; exec sleep 600"));
    ASSERT_TRUE(
        waitUntil([&] { return w.shows(QStringLiteral("blumo-letters"), QStringLiteral("Letter to Ben")); }, 20000))
        << (w.last ? describe(*w.last).toStdString() : "nothing in front");

    ASSERT_EQ(runAsUser(QStringLiteral(BLUMO_BINARY), {QStringLiteral("setup-context")}, said), 0)
        << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("now sees the window in front"))) << said.toStdString();
}
