/*
 * Drives a ContextWatcher with a fake workspace, fake window titles and a clock moved by hand, and
 * records what it reports. A test changes the fakes, then runs posted work or advances the
 * scheduler, and compares the recorded list. Two paths lead to a report: a posted read after an
 * application switch and the regular poll. Both must report a context only when it differs from
 * the last one.
 */
#include "context/ContextWatcher.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace blumo;
using namespace blumo::test;

namespace {

class Watcher : public testing::Test {
protected:
    // The number given to app() is the key into access.titles. Entries 1 and 3 clean to the same
    // "Budget trip", and 4 belongs to the password manager.
    Watcher()
    {
        workspace.front = app(QStringLiteral("firefox"), QStringLiteral("Firefox"), 1);
        access.titles = {{1, QStringLiteral("Budget trip - Mozilla Firefox")},
                         {2, QStringLiteral("notes.md - Mousepad")},
                         {3, QStringLiteral("Budget trip \u2014 Firefox")},
                         {4, QStringLiteral("Vault")}};
        // Set before any test calls start, because start reports at once.
        watcher.onChange = [this](const std::optional<WorkContext>& c) { reports.push_back(c); };
    }

    static std::optional<WorkContext> ctx(const char* app, const char* bundle, const char* window)
    {
        return WorkContext{QString::fromUtf8(app), QString::fromUtf8(bundle), QString::fromUtf8(window)};
    }

    FakeWorkspace workspace;
    FakeAccessibility access;
    ManualScheduler scheduler;
    // Declared after the three fakes it is built on, so they exist before it and outlive it.
    ContextWatcher watcher{workspace, access, scheduler};
    std::vector<std::optional<WorkContext>> reports;
};

TEST_F(Watcher, GIVEN_start_THEN_the_first_context_is_reported_at_once)
{
    watcher.start();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], ctx("Firefox", "firefox", "Budget trip"));
    EXPECT_EQ(watcher.current(), reports[0]);
}

TEST_F(Watcher, GIVEN_an_application_switch_THEN_it_is_reported_on_the_next_turn_without_waiting_for_the_poll)
{
    watcher.start();
    workspace.activate(app(QStringLiteral("org.xfce.mousepad"), QStringLiteral("Mousepad"), 2));
    EXPECT_EQ(reports.size(), 1u) << "never inline in the notification";
    scheduler.runPosted();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], ctx("Mousepad", "org.xfce.mousepad", "notes"));
}

TEST_F(Watcher, GIVEN_a_title_change_THEN_it_is_reported_within_two_seconds_and_only_once)
{
    watcher.start();
    access.titles[1] = QStringLiteral("Packing list - Mozilla Firefox");
    // 1.9 stops just short of the two-second poll and the next 0.1 reaches it.
    scheduler.advance(1.9);
    EXPECT_EQ(reports.size(), 1u);
    scheduler.advance(0.1);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1]->window, QStringLiteral("Packing list"));
    scheduler.advance(20);
    EXPECT_EQ(reports.size(), 2u) << "an unchanged context is never reported twice";
}

TEST_F(Watcher, GIVEN_two_windows_with_equal_cleaned_titles_WHEN_switching_THEN_nothing_is_reported)
{
    // Both windows now give the same app, identifier and window text, so neither the switch nor
    // the polls that follow count as a change.
    access.titles[1] = QStringLiteral("Budget trip \u2014 Firefox");
    watcher.start();
    workspace.activate(app(QStringLiteral("firefox"), QStringLiteral("Firefox"), 3));
    scheduler.advance(4);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Watcher, GIVEN_a_password_manager_THEN_none_is_reported_once_and_its_window_is_never_read)
{
    watcher.start();
    // Counted after start, which reads a title itself. The number must then stand still, so the
    // identifier has to be judged before the title is read.
    const int readsBefore = access.titleReads;
    workspace.activate(app(QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC"), 4));
    scheduler.advance(6);
    EXPECT_EQ(access.titleReads, readsBefore);
    workspace.activate(app(QStringLiteral("firefox"), QStringLiteral("Firefox"), 1));
    scheduler.advance(6);
    // Several polls ran in each stretch, yet each state is reported once. Coming back to Firefox
    // counts as a change because none was reported in between.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1], std::nullopt);
    EXPECT_EQ(reports[2], reports[0]);
}

TEST_F(Watcher, GIVEN_no_front_application_or_no_identifier_or_a_private_window_THEN_none)
{
    workspace.front.reset();
    // Asked directly without start, so no poll or earlier report plays a part.
    EXPECT_EQ(watcher.readFrontContext(), std::nullopt);
    FrontApplication anonymous = app(QStringLiteral("x"), QStringLiteral("X"), 1);
    anonymous.bundleID.reset();
    workspace.front = anonymous;
    EXPECT_EQ(watcher.readFrontContext(), std::nullopt);
    workspace.front = app(QStringLiteral("chromium"), QStringLiteral("Chromium"), 9);
    // The marker is in the first piece, so it survives the removal of the app's name.
    access.titles[9] = QStringLiteral("New Tab (Incognito) - Chromium");
    EXPECT_EQ(watcher.readFrontContext(), std::nullopt);
}

TEST_F(Watcher, GIVEN_none_to_none_THEN_nothing_is_reported)
{
    // The watcher begins at none, so finding none at start is no change.
    workspace.front.reset();
    watcher.start();
    scheduler.advance(10);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Watcher, GIVEN_window_names_may_not_be_read_THEN_nothing_is_reported_until_they_may)
{
    access.trusted = false;
    watcher.start();
    workspace.activate(app(QStringLiteral("org.xfce.mousepad"), QStringLiteral("Mousepad"), 2));
    scheduler.advance(4);
    EXPECT_TRUE(reports.empty()) << "not even the app in front";
    EXPECT_EQ(watcher.current(), std::nullopt);
    EXPECT_EQ(access.titleReads, 0);

    access.trusted = true;
    // One poll is enough to notice the permission, with no restart. The switch happened meanwhile,
    // so the first report is Mousepad and Firefox is never seen.
    scheduler.advance(ContextWatcher::pollInterval);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], ctx("Mousepad", "org.xfce.mousepad", "notes"));
}

TEST_F(Watcher, GIVEN_an_app_without_a_name_or_an_unreadable_window_THEN_the_identifier_stands_in_and_window_is_empty)
{
    // No title is stored under 77. An unreadable window gives an empty string and still a context,
    // unlike a missing identifier.
    workspace.front = app(QStringLiteral("org.example.Tool"), std::nullopt, 77);
    EXPECT_EQ(watcher.readFrontContext(), ctx("org.example.Tool", "org.example.Tool", ""));
}

TEST_F(Watcher, GIVEN_the_watcher_is_gone_WHEN_a_posted_poll_runs_THEN_nothing_happens)
{
    // A watcher of its own, so that it can be destroyed between the posting of the read and its
    // run. The one call counted comes from start.
    auto watcher2 = std::make_unique<ContextWatcher>(workspace, access, scheduler);
    int calls = 0;
    watcher2->onChange = [&](const auto&) { ++calls; };
    watcher2->start();
    workspace.activate(app(QStringLiteral("org.xfce.mousepad"), QStringLiteral("Mousepad"), 2));
    watcher2.reset();
    scheduler.runPosted();
    EXPECT_EQ(calls, 1);
}

} // namespace
