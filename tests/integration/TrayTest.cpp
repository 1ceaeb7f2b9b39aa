// The real blumo's status item in an X11 tray (trayer under Xvfb, from scripts/test-desktop): the
// icon is embedded and drawn, a click opens the menu, and choosing "quit blumo" ends the program
// cleanly. Only the desktop's own tools look and act.
#include "support/Desktop.h"
#include "support/MicrophoneFeed.h"
#include "support/WaitUntil.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace blumo::test;

namespace {

class Tray : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: run under scripts/test-desktop";
    }

    void TearDown() override
    {
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(5000);
        }
    }

    QProcess host;
};

TEST_F(Tray, GIVEN_a_tray_WHEN_the_status_item_runs_THEN_its_icon_shows_a_click_opens_the_menu_and_quit_ends_it)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(BLUMO_BINARY), {});
    ASSERT_TRUE(host.waitForStarted(10000));

    quint64 icon = 0;
    ASSERT_TRUE(waitUntil([&] { return (icon = embeddedWindow(host.processId())) != 0; }, 15000))
        << "no window of the program was embedded in the tray";

    // The silhouette is drawn: the icon's middle is far darker than its corner.
    const QImage shot = grab(icon);
    ASSERT_FALSE(shot.isNull());
    ASSERT_GE(shot.width(), 16);
    const int middle = qGray(shot.pixel(shot.width() / 2, shot.height() / 2));
    const int corner = qGray(shot.pixel(0, 0));
    EXPECT_GT(std::abs(middle - corner), 100) << "middle " << middle << ", corner " << corner;

    const QList<quint64> before = windowsOf(host.processId());
    click(geometry(icon).center(), 3);
    ASSERT_TRUE(waitUntil([&] { return windowsOf(host.processId()).size() > before.size(); }, 15000))
        << "the click opened no menu";

    // The open menu has the keyboard: from no item, Up wraps to the last, "quit blumo".
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Up")});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(host.waitForFinished(10000)) << "still running after quit";
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("Sanitizer")) || errors.contains(QStringLiteral("runtime error")))
        << errors.toStdString();
}

} // namespace
