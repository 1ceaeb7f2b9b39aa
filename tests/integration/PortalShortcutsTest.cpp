// The companion key as the desktop portal's global shortcut, from a stand-in portal on a private
// session bus (a real dbus-daemon): the session blumo asks for, the shortcut it binds, and the
// portal's press and release reaching the hot key as a tap and a hold.
#include "platform/portal/PortalShortcuts.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeShortcutsPortal.h"
#include "fakes/ManualScheduler.h"
#include "input/Hotkey.h"
#include "platform/compositor/CompositorKeys.h"
#include "support/PrivateBus.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

class PortalShortcutsTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!privateBus.start())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        ASSERT_FALSE(privateBus.address().isEmpty());
    }

    void TearDown() override
    {
        if (portal)
            QMetaObject::invokeMethod(
                portal.get(), [this] { portal.reset(); }, Qt::BlockingQueuedConnection);
        services.quit();
        services.wait();
    }

    QDBusConnection bus(const char* name) { return privateBus.connect(QLatin1String(name)); }

    // The stand-in answers from a thread of its own, as a portal answers from its own process.
    void servePortal()
    {
        services.start();
        portal = std::make_unique<FakeShortcutsPortal>(bus("portal"));
        portal->moveToThread(&services);
        bool served = false;
        QMetaObject::invokeMethod(
            portal.get(),
            [&] {
                served = bus("portal").registerObject(FakeShortcutsPortal::path, portal.get(),
                                                      QDBusConnection::ExportScriptableContents
                                                          | QDBusConnection::ExportAllProperties)
                    && bus("portal").registerService(FakeShortcutsPortal::service);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(served);
    }

    void press(const QString& id, bool down)
    {
        QMetaObject::invokeMethod(
            portal.get(), [&] { down ? portal->press(id) : portal->release(id); }, Qt::BlockingQueuedConnection);
    }

    PrivateBus privateBus;
    QThread services;
    std::unique_ptr<FakeShortcutsPortal> portal;
};

TEST_F(PortalShortcutsTest,
       GIVEN_a_portal_with_global_shortcuts_THEN_blumo_binds_its_key_and_presses_become_a_tap_and_a_hold)
{
    servePortal();
    PortalShortcuts shortcuts(QStringLiteral("Control_R"), QStringLiteral("talk to blumo"), bus("blumo"));
    int changes = 0;
    shortcuts.onStateChanged = [&] { ++changes; };
    shortcuts.start();
    ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalShortcuts::State::bound; }, 3000))
        << shortcuts.problem().toStdString();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shortcuts.trigger(), QStringLiteral("Right Ctrl")) << "the key in the desktop's own words";

    // The session's requests: tokens the portal can make paths of, the session it opened named
    // when binding, and one shortcut with the companion key as its preferred trigger.
    const QRegularExpression token(QStringLiteral("^[A-Za-z0-9_]+$"));
    EXPECT_TRUE(token.match(portal->sessionOptions.value(QStringLiteral("handle_token")).toString()).hasMatch());
    EXPECT_TRUE(
        token.match(portal->sessionOptions.value(QStringLiteral("session_handle_token")).toString()).hasMatch());
    EXPECT_EQ(portal->boundSession, portal->sessionPath);
    ASSERT_EQ(portal->shortcuts.size(), 1);
    EXPECT_EQ(portal->shortcuts[0].id, QStringLiteral("companion"));
    EXPECT_EQ(portal->shortcuts[0].properties.value(QStringLiteral("preferred_trigger")), QStringLiteral("Control_R"));
    EXPECT_EQ(portal->shortcuts[0].properties.value(QStringLiteral("description")), QStringLiteral("talk to blumo"));

    // The portal's press and release feed the hot key as the compositor's bindings do.
    FakeClock clock;
    ManualScheduler scheduler(&clock);
    CompositorKeys keys(clock);
    Hotkey hotkey(keys, keys, scheduler, clock);
    int taps = 0;
    int holds = 0;
    hotkey.onTap = [&] { ++taps; };
    hotkey.onHold = [&] { ++holds; };
    ASSERT_TRUE(hotkey.start());
    std::vector<bool> seen;
    shortcuts.onKey = [&](bool down) {
        seen.push_back(down);
        keys.deliver({down ? CompositorKeys::Word::press : CompositorKeys::Word::release, clock.monotonic()});
    };
    // The hot key handles each key on the next turn of its scheduler.
    const auto down = [&] {
        scheduler.runPosted();
        return hotkey.isDown();
    };

    press(QStringLiteral("companion"), true);
    ASSERT_TRUE(waitUntil(down, 3000));
    scheduler.advance(0.2);
    press(QStringLiteral("companion"), false);
    ASSERT_TRUE(waitUntil([&] { return !down(); }, 3000));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(holds, 0);

    press(QStringLiteral("companion"), true);
    ASSERT_TRUE(waitUntil(down, 3000));
    scheduler.advance(0.6);
    scheduler.runPosted();
    EXPECT_EQ(holds, 1) << "held past half a second: the write card's hold";
    press(QStringLiteral("companion"), false);
    ASSERT_TRUE(waitUntil([&] { return !down(); }, 3000));
    EXPECT_EQ(taps, 1) << "the release of a hold is no tap";

    // Another shortcut of the session, and anyone else on the bus, press nothing. The portal's
    // own release comes after both (the bus has routed the stranger's signal once a call of the
    // stranger's returns), so when it arrives the others have been heard or dropped.
    seen.clear();
    press(QStringLiteral("other"), true);
    QDBusMessage forged =
        QDBusMessage::createSignal(FakeShortcutsPortal::path, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                   QStringLiteral("Activated"));
    forged << QVariant::fromValue(QDBusObjectPath(portal->sessionPath)) << QStringLiteral("companion") << qulonglong(0)
           << QVariantMap();
    ASSERT_TRUE(bus("stranger").send(forged));
    bus("stranger").interface()->isServiceRegistered(FakeShortcutsPortal::service);
    press(QStringLiteral("companion"), false);
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }, 3000));
    EXPECT_EQ(seen, std::vector<bool>{false}) << "a press that was not the portal's own for its shortcut";
}

TEST_F(PortalShortcutsTest,
       GIVEN_the_user_cancels_the_desktops_dialog_or_no_portal_THEN_the_shortcut_stays_unbound_with_one_line)
{
    {
        QElapsedTimer took;
        took.start();
        PortalShortcuts absent(QStringLiteral("Control_R"), QStringLiteral("talk to blumo"), bus("blumo"));
        absent.start();
        ASSERT_TRUE(waitUntil([&] { return absent.state() != PortalShortcuts::State::asking; }, 3000));
        EXPECT_EQ(absent.state(), PortalShortcuts::State::absent);
        EXPECT_EQ(absent.problem(), QStringLiteral("the desktop portal offers no global shortcuts"));
        EXPECT_LT(took.elapsed(), 2500);
    }
    servePortal();
    portal->answer = 1;
    PortalShortcuts refused(QStringLiteral("Control_R"), QStringLiteral("talk to blumo"), bus("blumo"));
    refused.start();
    ASSERT_TRUE(waitUntil([&] { return refused.state() != PortalShortcuts::State::asking; }, 3000));
    EXPECT_EQ(refused.state(), PortalShortcuts::State::refused);
    EXPECT_TRUE(refused.problem().contains(QLatin1String("turned down"))) << refused.problem().toStdString();
}

} // namespace
