// The window in front on KDE Plasma and GNOME, from their services on a private session bus
// (dbus-daemon): stand-ins serve KWin's scripting interface and blumo's Shell extension from a
// thread of their own, so that blumo's questions, which wait a second at most, get answers.
#include "fakes/FakeDesktopServices.h"
#include "platform/gnome/GnomeShellContext.h"
#include "platform/kde/KWinContext.h"
#include "support/MicrophoneFeed.h"
#include "support/PrivateBus.h"
#include "support/WaitUntil.h"
#include "support/WatchedContext.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

class DesktopBus : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(privateBus.start()) << "no dbus-daemon";
        ASSERT_FALSE(privateBus.address().isEmpty()) << "no dbus-daemon";
        services.start();
    }

    void TearDown() override
    {
        for (QObject* o : fakes)
            QMetaObject::invokeMethod(
                o, [o] { delete o; }, Qt::BlockingQueuedConnection);
        services.quit();
        // Destroying a QThread that still runs aborts the program, so the end of the loop is
        // waited for.
        services.wait();
    }

    QDBusConnection connection(const QString& name) { return privateBus.connect(name); }

    // A stand-in served from the services' thread under this bus name.
    template <typename Fake>
    Fake* serve(Fake* fake, const QString& name, const QString& path)
    {
        return serveOn(fake, QStringLiteral("desktop"), name, path);
    }

    // The connection name matters to tests that replace a service: closing that one connection
    // gives up its bus names and leaves blumo's connection alone.
    template <typename Fake>
    Fake* serveOn(Fake* fake, const QString& connectionName, const QString& name, const QString& path)
    {
        QDBusConnection desktop = connection(connectionName);
        // The move comes before inServices(), whose blocking call would deadlock on an object that
        // still lives in the calling thread.
        fake->moveToThread(&services);
        fakes.push_back(fake);
        bool registered = false;
        // Registered from the thread it answers in, as the bus library wants.
        inServices(fake, [&] {
            // The object goes first, so whoever sees the name appear can call it at once.
            registered =
                desktop.registerObject(path, fake,
                                       QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties)
                && desktop.registerService(name);
        });
        EXPECT_TRUE(registered);
        return fake;
    }

    // Returns only after fn has run, so fn may capture locals by reference. Calling it from the
    // services thread would deadlock.
    template <typename Fn>
    void inServices(QObject* fake, Fn fn)
    {
        QMetaObject::invokeMethod(fake, fn, Qt::BlockingQueuedConnection);
    }

    PrivateBus privateBus;
    QThread services;
    std::vector<QObject*> fakes;
};

} // namespace

TEST_F(DesktopBus, GivenKWin_WhenItRunsBlumosScriptAndWindowsChange_ThenTheWatcherFollowsThem)
{
    auto* kwin = serve(new FakeKWin(connection(QStringLiteral("desktop"))), QStringLiteral("org.kde.KWin"),
                       QStringLiteral("/Scripting"));
    KWinContext desktop(connection(QStringLiteral("blumo")));
    // Read without waiting: the script must have been handed over by the time the constructor
    // returns.
    EXPECT_EQ(kwin->callBack, connection(QStringLiteral("blumo")).baseService())
        << "the script calls back blumo's own name";
    // Plasma 6 names this signal windowActivated, Plasma 5 clientActivated; one script has to work
    // with both.
    EXPECT_TRUE(kwin->scriptText.contains(QLatin1String("workspace.windowActivated || workspace.clientActivated")));

    WatchedContext w(desktop);
    kwin->activate(QStringLiteral("okular"), QStringLiteral("org.kde.okular"), QStringLiteral("budget.pdf — Okular"),
                   QStringLiteral("77"));
    ASSERT_TRUE(waitUntil([&] { return w.shows(QStringLiteral("budget")); }, 5000));
    EXPECT_EQ(w.last->bundleID, QStringLiteral("org.kde.okular"));
    EXPECT_TRUE(desktop.problem().isEmpty()) << desktop.problem().toStdString();

    kwin->activate(QStringLiteral("keepassxc"), QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("vault"),
                   QStringLiteral("78"));
    kwin->activate(QStringLiteral("bitwarden"), QStringLiteral("com.bitwarden.desktop"), QStringLiteral("vault"),
                   QStringLiteral("79"));
    ASSERT_TRUE(waitUntil([&] { return !w.last; }, 5000)) << "the password manager was looked at";

    // Someone other than KWin cannot say what is in front.
    QDBusMessage forged =
        QDBusMessage::createMethodCall(connection(QStringLiteral("blumo")).baseService(), KWinContext::path,
                                       KWinContext::interface, QStringLiteral("windowChanged"));
    forged << QStringLiteral("evil") << QString() << QStringLiteral("forged") << QStringLiteral("1");
    // Another connection has another unique name on the bus, which is what tells this sender from
    // KWin. The reply is not looked at; the count of reports below decides.
    connection(QStringLiteral("stranger")).call(forged, QDBus::Block, 2000);
    // KWin's next report reaches blumo after the stranger's call: once it is in, that call has
    // been handled too, and only KWin's may have changed what is in front.
    const int before = w.reports;
    kwin->activate(QStringLiteral("okular"), QStringLiteral("org.kde.okular"), QStringLiteral("notes.pdf — Okular"),
                   QStringLiteral("80"));
    ASSERT_TRUE(waitUntil([&] { return w.shows(QStringLiteral("notes")); }, 5000));
    // With 3 reports before, the notes window makes 4; an accepted forged call would have made 5.
    EXPECT_EQ(w.reports, before + 1) << "a stranger's call was taken for KWin's";
}

TEST_F(DesktopBus, GivenNoKWinOrOneThatNeverAnswers_WhenAsked_ThenNothingIsInFrontWithOneLineAndNoHang)
{
    // One clock covers both cases, the missing KWin and the silent one. The limit leaves room for
    // a few waits of a second, but not for the bus library's usual 25.
    QElapsedTimer took;
    took.start();
    {
        // Its own block ends this context before a KWin appears on the same connection.
        KWinContext absent(connection(QStringLiteral("blumo")));
        EXPECT_TRUE(absent.problem().contains(QLatin1String("KWin is not on the session bus")))
            << absent.problem().toStdString();
        EXPECT_FALSE(absent.frontApplication());
    }
    auto* kwin = new FakeKWin(connection(QStringLiteral("desktop")));
    kwin->silent = true;
    serve(kwin, QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"));
    KWinContext hung(connection(QStringLiteral("blumo")));
    EXPECT_TRUE(hung.problem().contains(QLatin1String("did not answer"))) << hung.problem().toStdString();
    EXPECT_FALSE(hung.frontApplication());
    EXPECT_LT(took.elapsed(), 4000) << "asking KWin must not hang";
}

TEST_F(DesktopBus, GivenBlumosShellExtension_WhenFocusMovesAndTitlesChange_ThenTheWatcherFollowsWithinBounds)
{
    auto* shell = serve(new FakeShellExtension, GnomeShellContext::service, GnomeShellContext::path);
    GnomeShellContext desktop(connection(QStringLiteral("blumo")));
    EXPECT_TRUE(desktop.problem().isEmpty()) << desktop.problem().toStdString();
    WatchedContext w(desktop);
    EXPECT_TRUE(w.shows(QStringLiteral("shopping list"))) << "the window in front is read at start";

    // The application is an ordinary file manager, so the title alone has to mark the window as
    // private.
    inServices(shell, [shell] {
        shell->focus(QStringLiteral("org.gnome.Nautilus.desktop"), QStringLiteral("org.gnome.Nautilus"),
                     QStringLiteral("New Incognito Tab"));
    });
    ASSERT_TRUE(waitUntil([&] { return !w.last; }, 5000)) << "a private window was reported";

    const QString huge(1 << 20, QLatin1Char('x'));
    inServices(shell, [shell, huge] { shell->focus(QStringLiteral("org.gnome.TextEditor.desktop"), QString(), huge); });
    // The private window left nothing in front, so any value here comes from the new report.
    ASSERT_TRUE(waitUntil([&] { return w.last.has_value(); }, 5000));
    // The desktop file's ending is dropped: org.gnome.TextEditor.desktop becomes
    // org.gnome.TextEditor, though the second id is empty.
    EXPECT_EQ(w.last->bundleID, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_LE(w.last->window.size(), 4096) << "a 1 MB title is cut";
}

TEST_F(DesktopBus, GivenNoOrAnOldExtension_WhenAsked_ThenTheLineSaysWhatToRunAndALaterOneIsFollowed)
{
    // This one context lives through the whole test and has to notice the extension coming, going
    // and coming back old.
    GnomeShellContext missing(connection(QStringLiteral("blumo")));
    EXPECT_TRUE(missing.problem().contains(QLatin1String("run: blumo setup-context")))
        << missing.problem().toStdString();
    EXPECT_FALSE(missing.frontApplication());

    serve(new FakeShellExtension, GnomeShellContext::service, GnomeShellContext::path);
    EXPECT_TRUE(waitUntil([&] { return missing.frontApplication().has_value(); }, 5000))
        << "the extension enabled later was not followed";
    EXPECT_TRUE(missing.problem().isEmpty());

    // The service name must be free again, or registering it on the second connection would fail.
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    for (QObject* o : fakes)
        QMetaObject::invokeMethod(
            o, [o] { delete o; }, Qt::BlockingQueuedConnection);
    // Without this, TearDown would delete the same objects a second time.
    fakes.clear();
    serveOn(new FakeShellExtension(0), QStringLiteral("old"), GnomeShellContext::service, GnomeShellContext::path);
    EXPECT_TRUE(waitUntil([&] { return missing.problem().contains(QLatin1String("too old")); }, 5000))
        << missing.problem().toStdString();
    // An extension that is too old counts as none, even though it answers on the bus.
    EXPECT_FALSE(missing.frontApplication());
    QDBusConnection::disconnectFromBus(QStringLiteral("old"));
}
