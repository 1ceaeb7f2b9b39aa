// The watcher on a real X display with a real window manager: windows are made, switched and
// renamed with the desktop's own tools, and the test waits for the watcher's reports.
#include "context/ContextWatcher.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11Desktop.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <vector>

using namespace blumo;
using blumo::test::waitUntil;

namespace {

// Real timers for posted work, but no poll: what is reported came from the switch notification.
class NotificationsOnly : public Scheduler {
public:
    Task after(double s, std::function<void()> fn) override { return real.after(s, std::move(fn)); }
    // Drops the callback and hands back an empty Task. A watcher that missed a switch gets no
    // second chance, and the test waiting for it fails.
    Task every(double, std::function<void()>) override { return {}; }
    void post(std::function<void()> fn) override { real.post(std::move(fn)); }
    QtScheduler real;
};

// Blocks for up to 20 seconds and gives the trimmed output, which is empty when the program could
// not start or printed nothing. The exit code is not looked at; callers check the effect instead.
// Events for the watcher are handled later, while waitUntil waits.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The desktop's tools change the windows from outside, X11Desktop reads them, and each test puts
// its own ContextWatcher on top with the scheduler that suits it.
class X11Watcher : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: run under scripts/test-desktop";
        ASSERT_TRUE(desktop.isConnected()) << desktop.problem().toStdString();
        ASSERT_TRUE(desktop.problem().isEmpty()) << desktop.problem().toStdString();
    }

    void TearDown() override
    {
        // The list owns its processes. Killing one that a test has already ended does no harm.
        for (QProcess* p : windows) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }

    // An xterm with this title (and class); returns its window id once it is mapped.
    QString openWindow(const QString& title, const QString& windowClass = QStringLiteral("XTerm"))
    {
        auto* p = new QProcess;
        // The class is set in both its parts, the instance name in lower case: KeePassXC gives
        // "keepassxc" and "KeePassXC". Tests use it to let a plain xterm pass for another program.
        p->start(QStringLiteral("xterm"),
                 {QStringLiteral("-name"), windowClass.toLower(), QStringLiteral("-class"), windowClass,
                  QStringLiteral("-T"), title, QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("600")});
        windows.push_back(p);
        // The title is used as a regular expression anchored at its start, so it should hold no
        // special characters. Several windows may match; the first line is taken, and without a
        // match the id is empty.
        return run(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                    QStringLiteral("^%1$").arg(title)})
            .split(QLatin1Char('\n'))
            .value(0);
    }

    // Returns once the window is active, but the watcher may not have handled the switch yet, so
    // tests still wait for its report.
    void activate(const QString& id)
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    }

    // Eight hex digits after the words, as in "Draft 3f2a9c01", keep the search from finding a
    // window of another test.
    static QString unique(const QString& words)
    {
        return words + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::Id128).left(8);
    }

    // Serves each watcher as both of its sources. Being a member, it outlives the watchers, which
    // are locals of the tests.
    X11Desktop desktop;
    std::vector<QProcess*> windows;
};

TEST_F(X11Watcher, GIVEN_two_windows_WHEN_switching_THEN_each_switch_is_reported_from_the_notification)
{
    const QString first = unique(QStringLiteral("Budget trip"));
    const QString second = unique(QStringLiteral("Packing list"));
    // Only this title gets the " - XTerm" ending, and the report is expected to be the title
    // without it. The second window has no ending and must come back whole.
    const QString a = openWindow(first + QStringLiteral(" - XTerm"));
    const QString b = openWindow(second);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());

    NotificationsOnly scheduler;
    ContextWatcher watcher(desktop, desktop, scheduler);
    std::vector<std::optional<WorkContext>> reports;
    watcher.onChange = [&](const std::optional<WorkContext>& c) { reports.push_back(c); };
    // The second window is put in front before the watcher starts, so that going to the first is a
    // real switch.
    activate(b);
    watcher.start();

    activate(a);
    ASSERT_TRUE(waitUntil([&] { return watcher.current() && watcher.current()->window == first; }));
    EXPECT_EQ(watcher.current()->bundleID.isEmpty(), false);
    activate(b);
    ASSERT_TRUE(waitUntil([&] { return watcher.current() && watcher.current()->window == second; }));
    EXPECT_FALSE(watcher.current()->app.isEmpty());
}

TEST_F(X11Watcher, GIVEN_a_renamed_window_THEN_the_poll_reports_the_new_title)
{
    const QString before = unique(QStringLiteral("Draft"));
    const QString after = unique(QStringLiteral("Final"));
    const QString w = openWindow(before);
    activate(w);

    // A scheduler with a working poll, since here the same window stays in front and only its
    // title changes.
    QtScheduler scheduler;
    ContextWatcher watcher(desktop, desktop, scheduler);
    int reports = 0;
    watcher.onChange = [&](const auto&) { ++reports; };
    watcher.start();
    ASSERT_TRUE(waitUntil([&] { return watcher.current() && watcher.current()->window == before; }));
    const int reportsBefore = reports;
    run(QStringLiteral("xdotool"), {QStringLiteral("set_window"), QStringLiteral("--name"), after, w});
    ASSERT_TRUE(waitUntil([&] { return watcher.current() && watcher.current()->window == after; }));
    // Exactly one more: polls that find the same title again must not report it.
    EXPECT_EQ(reports, reportsBefore + 1);
}

TEST_F(X11Watcher, GIVEN_a_password_manager_in_front_THEN_none_and_back_again)
{
    const QString normal = unique(QStringLiteral("Shopping"));
    const QString vault = unique(QStringLiteral("Vault"));
    const QString n = openWindow(normal);
    // Still an xterm running sleep; the class is what makes it look like a password manager.
    const QString v = openWindow(vault, QStringLiteral("KeePassXC"));
    activate(n);

    NotificationsOnly scheduler;
    ContextWatcher watcher(desktop, desktop, scheduler);
    std::vector<std::optional<WorkContext>> reports;
    watcher.onChange = [&](const std::optional<WorkContext>& c) { reports.push_back(c); };
    watcher.start();
    ASSERT_TRUE(waitUntil([&] { return watcher.current() && watcher.current()->window == normal; }));

    activate(v);
    ASSERT_TRUE(waitUntil([&] { return !watcher.current(); }));
    activate(n);
    ASSERT_TRUE(waitUntil([&] { return watcher.current() && watcher.current()->window == normal; }));
    // Expected are at least the normal window, none, and the normal window again. The check also
    // keeps size() - 2 from wrapping around, as the size is unsigned.
    ASSERT_GE(reports.size(), 3u);
    // The last report is the return to the normal window, so the one before it must be the
    // password manager, told as none: with three reports that is index 1.
    EXPECT_EQ(reports[reports.size() - 2], std::nullopt);
}

TEST_F(X11Watcher, GIVEN_blumos_own_process_in_front_THEN_it_is_skipped)
{
    // Anything of ours carries our identifier; the filter then removes it.
    const QString w = openWindow(unique(QStringLiteral("Other")), QStringLiteral("blumo"));
    activate(w);
    // Without this wait the empty result below could come from another window, or from none being
    // in front yet.
    ASSERT_TRUE(waitUntil([&] {
        auto front = desktop.frontApplication();
        return front && front->bundleID && front->bundleID->contains(QLatin1String("blumo"), Qt::CaseInsensitive);
    }));
    QtScheduler scheduler;
    ContextWatcher watcher(desktop, desktop, scheduler);
    // Asks once, directly; the watcher is never started, so neither poll nor notification plays a
    // part.
    EXPECT_EQ(watcher.readFrontContext(), std::nullopt);
}

TEST_F(X11Watcher, GIVEN_awkward_windows_THEN_titles_are_read_safely_and_bounded)
{
    const QString w = openWindow(unique(QStringLiteral("Awkward")));
    activate(w);
    // Taken once and used for all title reads below, even after the window has gone.
    auto front = desktop.frontApplication();
    ASSERT_TRUE(front);

    // A legacy WM_NAME in COMPOUND_TEXT, as xterm and older toolkits set it, with an em dash.
    run(QStringLiteral("xprop"), {QStringLiteral("-id"), w, QStringLiteral("-remove"), QStringLiteral("_NET_WM_NAME")});
    // With _NET_WM_NAME removed, the title can only come from WM_NAME. The em dash is not in
    // Latin-1, so the comparison holds only if the text is properly decoded.
    run(QStringLiteral("xprop"),
        {QStringLiteral("-id"), w, QStringLiteral("-f"), QStringLiteral("WM_NAME"), QStringLiteral("8t"),
         QStringLiteral("-set"), QStringLiteral("WM_NAME"), QStringLiteral("Plan \u2014 Draft")});
    EXPECT_EQ(desktop.focusedWindowTitle(*front), QStringLiteral("Plan \u2014 Draft"));

    // A title of 100 kB costs a bounded read, and the watcher keeps a few thousand characters.
    const QString huge(100000, QLatin1Char('x'));
    // 100,000 characters still fit in one command-line argument, which Linux limits to 128 KiB.
    run(QStringLiteral("xdotool"), {QStringLiteral("set_window"), QStringLiteral("--name"), huge, w});
    // The old title has a few dozen characters at most, so more than 1000 means the new one is in
    // place.
    ASSERT_TRUE(waitUntil([&] { return desktop.focusedWindowTitle(*front).value_or(QString()).size() > 1000; }));
    // Two limits in a row: of the 100,000 characters the desktop returns at most 16,384, and the
    // watcher keeps at most 4096 of those.
    EXPECT_LE(desktop.focusedWindowTitle(*front)->size(), 16 * 1024);
    QtScheduler scheduler;
    ContextWatcher watcher(desktop, desktop, scheduler);
    const auto context = watcher.readFrontContext();
    ASSERT_TRUE(context);
    EXPECT_LE(context->window.size(), 4096);

    // The window goes away between the notification and the read.
    windows.back()->kill();
    windows.back()->waitForFinished(5000);
    // The server may drop the window a little after the process has ended, hence the wait. A
    // window that is gone has to give no title at all, not an empty one.
    ASSERT_TRUE(waitUntil([&] { return !desktop.focusedWindowTitle(*front).has_value(); }));
    // Reading a window that no longer exists is an error to the X server; the connection has to
    // survive it.
    EXPECT_TRUE(desktop.isConnected());
    watcher.readFrontContext(); // whatever is in front now: no X error escapes
}

} // namespace
