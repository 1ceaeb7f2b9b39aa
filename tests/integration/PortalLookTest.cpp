// The desktop's look read from a desktop portal on a private session bus (a real dbus-daemon),
// served by a stand-in portal that the test switches live, as a desktop does when the user turns
// on dark mode or switches animations off.
#include "platform/portal/PortalLook.h"
#include "fakes/FakeLookPortal.h"
#include "support/PrivateBus.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

class PortalLookTest : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a computer
        // without the daemon reports a skip and not a failure.
        if (!privateBus.start())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        ASSERT_FALSE(privateBus.address().isEmpty());
    }

    // The stand-in portal, owning the portal's name on the private bus.
    std::unique_ptr<FakeLookPortal> servePortal(const QMap<QString, QVariant>& values)
    {
        // The portal and the look ask for connections under different names, "portal" here and
        // "look" in lookBus().
        QDBusConnection bus = privateBus.connect(QStringLiteral("portal"));
        auto portal = std::make_unique<FakeLookPortal>(bus);
        // Filled in before the object is registered, so the first read already finds the values.
        portal->values = values;
        EXPECT_TRUE(bus.registerObject(FakeLookPortal::path, portal.get(),
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        // The name is claimed last: whoever sees the service on the bus finds its object in place.
        // These are EXPECTs because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(bus.registerService(FakeLookPortal::service));
        return portal;
    }

    QDBusConnection lookBus() { return privateBus.connect(QStringLiteral("look")); }

    PrivateBus privateBus;
};

TEST_F(PortalLookTest, GIVEN_a_portal_THEN_the_look_follows_its_colour_scheme_and_animation_settings_live)
{
    // The value is an unsigned 1 because the portal's colour scheme is a D-Bus uint32: 1 asks for
    // dark, 2 for light, 0 states no preference.
    const auto portal =
        servePortal({{QStringLiteral("org.freedesktop.appearance/color-scheme"), QVariant::fromValue(1u)}});
    PortalLook look(lookBus());
    int changes = 0;
    // Set after the look is built, yet it still counts the first answer, which arrives only once
    // waitUntil lets events through.
    look.onChange([&] { ++changes; });
    ASSERT_TRUE(waitUntil([&] { return look.scheme() == DesktopLook::Scheme::dark; })) << "the first answer is read";
    EXPECT_FALSE(look.reduceMotion());
    EXPECT_EQ(changes, 1);

    portal->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                   QVariant::fromValue(2u));
    EXPECT_TRUE(waitUntil([&] { return look.scheme() == DesktopLook::Scheme::light; }));
    portal->change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), false);
    EXPECT_TRUE(waitUntil([&] { return look.reduceMotion(); })) << "GNOME's animations switched off";
    // Animations go back on before KDE's setting is tried, so that the next reduceMotion() can
    // come from KDE's value alone.
    portal->change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
    EXPECT_TRUE(waitUntil([&] { return !look.reduceMotion(); }));
    portal->change(QStringLiteral("org.kde.kdeglobals.KDE"), QStringLiteral("AnimationDurationFactor"), 0.0);
    EXPECT_TRUE(waitUntil([&] { return look.reduceMotion(); })) << "KDE's animation speed set to instant";
    portal->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                   QVariant::fromValue(0u));
    EXPECT_TRUE(waitUntil([&] { return look.scheme() == DesktopLook::Scheme::noPreference; }));
    // One for the first answer, then one for each of the five changes: light, animations off,
    // animations on, KDE's factor 0, no preference.
    EXPECT_EQ(changes, 6);

    // Settings the look does not read change nothing.
    portal->change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("font-name"),
                   QStringLiteral("Sans 11"));
    EXPECT_FALSE(waitUntil([&] { return changes != 6; }, 200));
}

TEST_F(PortalLookTest, GIVEN_no_portal_on_the_bus_THEN_there_is_no_preference_and_nothing_waits)
{
    QElapsedTimer timer;
    timer.start();
    PortalLook look(lookBus());
    // A blocking call to a portal that does not answer could hold the constructor for seconds, so
    // 100 ms tells the two apart.
    EXPECT_LT(timer.elapsed(), 100) << "the portal is asked without waiting for it";
    // The wait has to run out: for 300 ms neither a scheme nor reduced motion may appear, even
    // after the failed request has had time to come back.
    EXPECT_FALSE(
        waitUntil([&] { return look.scheme() != DesktopLook::Scheme::noPreference || look.reduceMotion(); }, 300));
}

} // namespace
