// blumo in a real Wayland session: sway headless with XWayland, run by the test desktop as a user
// of its own (scripts/test-desktop start wayland). Windows are foot terminals switched with
// swaymsg; keys are pressed with wtype, which sway's bindings turn into `blumo key …`.
#include "context/ContextWatcher.h"
#include "platform/qt/QtScheduler.h"
#include "platform/wayland/WlrToplevels.h"
#include "support/MicrophoneFeed.h"
#include "support/SwaySession.h"
#include "support/WaitUntil.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace blumo;
using namespace blumo::test;

namespace {

QString var(const char* name)
{
    return qEnvironmentVariable(name);
}

class WaylandSession : public testing::Test {
protected:
    void SetUp() override
    {
        if (!SwaySession::running())
            GTEST_SKIP() << "no Wayland session: run under scripts/test-desktop start wayland";
        // Files the session's programs write, in a folder of the session user's.
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(session.open(home.path()));
        // As a user who allowed window names at the first ask card.
        ASSERT_TRUE(writeSettings(QStringLiteral("{\"context.windowNames\": true}")));
    }

    void TearDown() override
    {
        for (auto& p : processes) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    // The companion's settings, written by the session's user.
    bool writeSettings(const QString& json)
    {
        return runAsUser(QStringLiteral("sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("mkdir -p \"$XDG_CONFIG_HOME/blumo\" && echo '%1' > "
                                         "\"$XDG_CONFIG_HOME/blumo/settings.json\"")
                              .arg(json)})
            == 0;
    }

    // A program run as the session's user, in the session.
    std::unique_ptr<QProcess> asUser(const QString& program, const QStringList& args)
    {
        return session.start(program, args, QProcess::MergedChannels);
    }

    // Runs to the end; the exit code and what it printed.
    int runAsUser(const QString& program, const QStringList& args, QString* output = nullptr)
    {
        return session.run(program, args, output);
    }

    void keep(std::unique_ptr<QProcess> p) { processes.push_back(std::move(p)); }

    QString swaymsg(const QString& command)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SWAYSOCK"), var("BLUMO_TEST_SWAYSOCK"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("swaymsg"), {command});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // A foot window with this title and app id, kept open until the test ends.
    void openFoot(const QString& title, const QString& appId, const QString& shell = QStringLiteral("sleep 600"))
    {
        keep(asUser(QStringLiteral("foot"),
                    {QStringLiteral("--app-id"), appId, QStringLiteral("--title"), title, QStringLiteral("sh"),
                     QStringLiteral("-c"), shell}));
        ASSERT_TRUE(waitUntil(
            [&] {
                return swaymsg(QStringLiteral("[title=\"^%1$\"] focus").arg(title)).contains(QLatin1String("true"));
            },
            10000))
            << "no foot window titled " << title.toStdString();
    }

    void focus(const QString& title) { swaymsg(QStringLiteral("[title=\"^%1$\"] focus").arg(title)); }

    QTemporaryDir home;
    SwaySession session;
    std::vector<std::unique_ptr<QProcess>> processes;
};

// Real timers for posted work, but no poll: what is reported came from the compositor's event.
class EventsOnly : public Scheduler {
public:
    Task after(double s, std::function<void()> fn) override { return real.after(s, std::move(fn)); }
    Task every(double, std::function<void()>) override { return {}; }
    void post(std::function<void()> fn) override
    {
        ++posted;
        real.post([this, fn = std::move(fn)] {
            fn();
            ++ran;
        });
    }
    // No posted work waits to run.
    bool settled() const { return ran == posted; }
    QtScheduler real;
    int posted = 0;
    int ran = 0;
};

// The title of the window in front, as the compositor has told this connection.
QString frontTitle(WlrToplevels& desktop)
{
    const std::optional<FrontApplication> front = desktop.frontApplication();
    return front ? desktop.focusedWindowTitle(*front).value_or(QString()) : QString();
}

} // namespace

TEST_F(WaylandSession, GivenFootWindows_WhenSwayFocusesEach_ThenTheWatcherReportsThemAndSkipsWhatItMust)
{
    openFoot(QStringLiteral("meeting notes"), QStringLiteral("foot"));
    openFoot(QStringLiteral("vault"), QStringLiteral("com.bitwarden.desktop"));
    openFoot(QStringLiteral("New Incognito Tab"), QStringLiteral("foot"));

    WlrToplevels desktop(session.displayPath());
    ASSERT_TRUE(desktop.problem().isEmpty()) << desktop.problem().toStdString();
    EventsOnly scheduler;
    ContextWatcher watcher(desktop, desktop, scheduler);
    std::vector<std::optional<WorkContext>> reports;
    watcher.onChange = [&](const std::optional<WorkContext>& c) { reports.push_back(c); };
    watcher.start();

    const auto reportedWindow = [&](const QString& title) {
        return !reports.empty() && reports.back() && reports.back()->window == title;
    };
    focus(QStringLiteral("meeting notes"));
    ASSERT_TRUE(waitUntil([&] { return reportedWindow(QStringLiteral("meeting notes")); }, 5000));
    EXPECT_EQ(reports.back()->bundleID, QStringLiteral("foot"));

    focus(QStringLiteral("vault"));
    ASSERT_TRUE(waitUntil([&] { return !reports.back(); }, 5000)) << "the password manager was looked at";
    const size_t afterVault = reports.size();

    focus(QStringLiteral("New Incognito Tab"));
    // The compositor has said so on the watcher's connection, and the watcher has looked.
    ASSERT_TRUE(waitUntil(
        [&] { return frontTitle(desktop) == QLatin1String("New Incognito Tab") && scheduler.settled(); }, 5000));
    EXPECT_EQ(reports.size(), afterVault) << "none to none is not a change; the private window is none";

    focus(QStringLiteral("meeting notes"));
    EXPECT_TRUE(waitUntil([&] { return reportedWindow(QStringLiteral("meeting notes")); }, 5000));
}

TEST_F(WaylandSession, GivenTheWindowInFront_WhenItRenamesItself_ThenTheWatcherReportsItWithinTwoSeconds)
{
    const QString go = home.path() + QStringLiteral("/rename");
    openFoot(
        QStringLiteral("draft one"), QStringLiteral("foot"),
        QStringLiteral("while [ ! -e %1 ]; do sleep 0.05; done; printf '\\033]2;draft two\\007'; sleep 600").arg(go));
    WlrToplevels desktop(session.displayPath());
    QtScheduler scheduler;
    ContextWatcher watcher(desktop, desktop, scheduler);
    std::optional<WorkContext> last;
    watcher.onChange = [&](const std::optional<WorkContext>& c) { last = c; };
    watcher.start();
    ASSERT_TRUE(waitUntil([&] { return last && last->window == QLatin1String("draft one"); }, 5000));

    QElapsedTimer since;
    QFile(go).open(QIODevice::WriteOnly);
    since.start();
    ASSERT_TRUE(waitUntil([&] { return last && last->window == QLatin1String("draft two"); }, 4000));
    EXPECT_LE(since.elapsed(), 2300) << "a title change is noticed at the next two-second poll";
}

TEST_F(WaylandSession, GivenNoCompanion_WhenAKeyIsPressed_ThenItSaysSoAndStartsNone)
{
    QString said;
    EXPECT_EQ(runAsUser(QStringLiteral(BLUMO_BINARY), {QStringLiteral("key"), QStringLiteral("tap")}, &said), 1);
    EXPECT_TRUE(said.contains(QLatin1String("not running"))) << said.toStdString();
    EXPECT_EQ(runAsUser(QStringLiteral(BLUMO_BINARY), {QStringLiteral("key"), QStringLiteral("press")}), 1)
        << "the first key started a companion";
}

TEST_F(WaylandSession, GivenTheKeysSetUp_WhenTheCompanionKeyIsTappedInSway_ThenATakeStartsAndIsKept)
{
    if (MicrophoneFeed::fifo().isEmpty())
        GTEST_SKIP() << "no test microphone: start the test desktop with pulse";
    // An idea kept before: no first-use hint on the card panel before the key asks for a card.
    ASSERT_TRUE(writeSettings(QStringLiteral("{\"context.windowNames\": true, \"saidOnMac\": 1}")));
    QString said;
    ASSERT_EQ(runAsUser(QStringLiteral(BLUMO_BINARY), {QStringLiteral("setup-keys")}, &said), 0) << said.toStdString();
    QFile config(var("BLUMO_TEST_WAYLAND_CONFIG") + QStringLiteral("/sway/config"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_TRUE(config.readAll().contains("bindsym --release Control_R exec"));

    keep(asUser(QStringLiteral(BLUMO_BINARY), {}));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(session.companionSocket()); }, 15000))
        << "the companion did not start";
    QString context;
    runAsUser(QStringLiteral(BLUMO_BINARY), {QStringLiteral("context")}, &context);
    EXPECT_TRUE(context.contains(QLatin1String("wlr-foreign-toplevel-management"))) << context.toStdString();
    EXPECT_TRUE(context.contains(QLatin1String("blumo key"))) << context.toStdString();

    // XWayland takes clients of the session's user only.
    const auto shows = [&](const QString& name) {
        QString found;
        runAsUser(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                   QStringLiteral("^%1$").arg(name)},
                  &found);
        return !found.trimmed().isEmpty();
    };
    const auto cardShown = [&] { return shows(QStringLiteral("blumo card")); };
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("blumo")); }, 15000)) << "the creature never showed";
    ASSERT_FALSE(cardShown()) << "a card stands before the key asked for one";
    const auto tap = [&] {
        return runAsUser(QStringLiteral("wtype"),
                         {QStringLiteral("-P"), QStringLiteral("Control_R"), QStringLiteral("-s"),
                          QStringLiteral("150"), QStringLiteral("-p"), QStringLiteral("Control_R")});
    };
    QElapsedTimer pressed;
    pressed.start();
    ASSERT_EQ(tap(), 0);
    ASSERT_TRUE(waitUntil(cardShown, 5000)) << "no listening card after the key in sway";
    std::printf("figure: companion key in sway (wtype, 150 ms hold) to the listening card: %lld ms\n",
                static_cast<long long>(pressed.elapsed() - 150));

    // At the pace of a voice: a take shorter than half a second is a slip of the key and is not kept,
    // and whatever reaches the microphone before the companion's stream is connected is not heard.
    ASSERT_TRUE(MicrophoneFeed::feed(
        MicrophoneFeed::silence(0.5) + MicrophoneFeed::speech(QStringLiteral("water the plants")), 1.0));
    ASSERT_EQ(tap(), 0);
    QJsonArray ideas;
    EXPECT_TRUE(waitUntil(
        [&] {
            QString listed;
            runAsUser(QStringLiteral(BLUMO_BINARY),
                      {QStringLiteral("jar"), QStringLiteral("list"), QStringLiteral("--json")}, &listed);
            ideas = QJsonDocument::fromJson(listed.toUtf8()).array();
            return ideas.size() == 1;
        },
        20000))
        << "the take was not kept; the companion said:\n"
        << processes.back()->readAll().toStdString();
}

TEST_F(WaylandSession, GivenAFullscreenWindow_WhenTheCompanionRuns_ThenTheCreatureStaysAboveItAtItsEdge)
{
    openFoot(QStringLiteral("big picture"), QStringLiteral("foot"));
    swaymsg(QStringLiteral("[title=\"^big picture$\"] fullscreen enable"));
    keep(asUser(QStringLiteral(BLUMO_BINARY), {}));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(session.companionSocket()); }, 15000));

    // The creature rests at the right edge, 0.28 of the height up: its pink body shows there.
    const QString shot = home.path() + QStringLiteral("/screen.png");
    const auto creatureShows = [&] {
        runAsUser(QStringLiteral("grim"), {shot});
        const QImage image(shot);
        if (image.isNull())
            return false;
        for (int y = image.height() / 2; y < image.height() * 4 / 5; y += 2)
            for (int x = image.width() - 40; x < image.width(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 150 && c.blue() < 170)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(waitUntil(creatureShows, 10000))
        << "no creature above the fullscreen window: see " << shot.toStdString();
}
