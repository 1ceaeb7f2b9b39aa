// The real blumo's status item in an X11 tray (trayer under Xvfb, from scripts/test-desktop): the
// icon is embedded and drawn, a click opens the menu, and choosing "quit blumo" ends the program
// cleanly. Only the desktop's own tools look and act.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QByteArray run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    return p.readAllStandardOutput();
}

bool waitUntil(const std::function<bool()>& done, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    return done();
}

QStringList windowsOf(qint64 pid, bool visibleOnly)
{
    QStringList args{QStringLiteral("search")};
    if (visibleOnly)
        args << QStringLiteral("--onlyvisible");
    args << QStringLiteral("--pid") << QString::number(pid);
    return QString::fromUtf8(run(QStringLiteral("xdotool"), args)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A window of the process that the tray has taken in: mapped, and its parent no longer the root.
QString embeddedWindow(qint64 pid)
{
    for (const QString& id : windowsOf(pid, true)) {
        const QString tree = QString::fromUtf8(run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), id}));
        const QRegularExpressionMatch parent = QRegularExpression(QStringLiteral("Parent window id: (.*)")).match(tree);
        if (parent.hasMatch() && !parent.captured(1).contains(QStringLiteral("(the root window)")))
            return id;
    }
    return {};
}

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

    QString icon;
    ASSERT_TRUE(waitUntil([&] { return !(icon = embeddedWindow(host.processId())).isEmpty(); }))
        << "no window of the program was embedded in the tray";

    // The silhouette is drawn: the icon's middle is far darker than its corner.
    const QImage shot = QImage::fromData(run(QStringLiteral("import"), {QStringLiteral("-window"), icon, QStringLiteral("png:-")}), "PNG");
    ASSERT_FALSE(shot.isNull());
    ASSERT_GE(shot.width(), 16);
    const int middle = qGray(shot.pixel(shot.width() / 2, shot.height() / 2));
    const int corner = qGray(shot.pixel(0, 0));
    EXPECT_GT(std::abs(middle - corner), 100) << "middle " << middle << ", corner " << corner;

    const QStringList before = windowsOf(host.processId(), true);
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("8"),
                                    QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(waitUntil([&] { return windowsOf(host.processId(), true).size() > before.size(); }))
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
