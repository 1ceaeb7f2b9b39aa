// The jar window under a real window manager: it comes back where the user left it and as big,
// the next time the program runs.
#include "views/JarView.h"
#include "views/JarWindow.h"

#include "fakes/FakeClock.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakeSettings.h"
#include "fakes/ManualScheduler.h"
#include "fakes/ViewFakes.h"

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// The fakes belong to the fixture and not to the window, so a second window made in the same test
// reads the settings the first one left.
class JarWindowDesktopTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display: run under scripts/test-desktop";
    }
    std::unique_ptr<JarWindow> make()
    {
        return std::make_unique<JarWindow>(IdeaServices{jar, player, pasteboard, clock}, settings, scheduler);
    }

    FakeClock clock;
    // The scheduler takes the clock's address, so the clock is declared before it and outlives it.
    ManualScheduler scheduler{&clock};
    FakeSettings settings;
    FakeJarIdeas jar;
    FakeIdeaPlayer player;
    FakePasteboard pasteboard;
};

TEST_F(JarWindowDesktopTest, GIVEN_the_window_moved_and_resized_WHEN_the_program_runs_again_THEN_it_opens_there)
{
    auto first = make();
    first->showAndRaise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get()));
    EXPECT_EQ(first->size(), JarWindow::firstSize);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->isActiveWindow(); }, 5000)) << "it takes the keyboard";

    const QRect wanted(240, 160, 610, 690);
    first->setGeometry(wanted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->geometry() == wanted; }, 5000)) << "the window manager moves it";
    // The geometry actually reached is what the second window must match.
    const QRect left = first->geometry();
    // Closing has to store the geometry: it is read back while the window object still exists,
    // before its destructor could write anything.
    first->close();
    EXPECT_FALSE(settings::jarWindowGeometry.read(settings).isEmpty());
    first.reset();

    auto second = make();
    second->showAndRaise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get()));
    // A window manager may place or size a window after it is first shown, so the geometry is
    // polled for up to five seconds instead of compared once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->geometry() == left; }, 5000))
        << "opened at " << second->geometry().x() << "," << second->geometry().y() << " " << second->width() << "x"
        << second->height();
}

} // namespace
