/*
 * Checks the pure text rules that decide what of a window may become context: cleaning a raw
 * title, skipping applications by identifier, spotting private windows and bounding the raw
 * length. Tables drive the first two through parameterised fixtures. The functions keep no state
 * here, but their order matters, since the private-window check works on an already cleaned title.
 */
#include "context/ContextFilter.h"

#include "common/BuildConfig.h"

#include <gtest/gtest.h>

using namespace blumo::contextFilter;

namespace {

struct CleanCase {
    const char* title;
    const char* app;
    const char* expected;
};

class CleanTitle : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanTitle, GIVEN_a_raw_title_WHEN_cleaned_THEN_only_the_thing_worked_on_is_left)
{
    const CleanCase c = GetParam();
    // The result is turned into a std::string so that the comparison with the char pointer goes by
    // content.
    EXPECT_EQ(cleanTitle(QString::fromUtf8(c.title), QString::fromUtf8(c.app)).toStdString(), c.expected);
}

// A title is split at spaced separators, pieces that are noise are dropped and the first one left
// wins: "Project Plan - Google Docs - Google Chrome" gives "Project Plan". When the app's name is
// all there is, it stays, as for Safari. Endings go before the final trim, so "plan.md " keeps its
// ending.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanTitle,
    testing::Values(CleanCase{"Budget.xlsx \u2014 Edited", "Numbers", "Budget.xlsx"},
                    CleanCase{"notes.md \u2014 Edited", "TextEdit", "notes"},
                    CleanCase{"Project Plan - Google Docs - Google Chrome", "Google Chrome", "Project Plan"},
                    CleanCase{"Slack | general", "Slack", "general"}, CleanCase{"Notion - Notion", "Notion", "Notion"},
                    CleanCase{"Safari", "Safari", "Safari"}, CleanCase{"a \u2013 b \u2014 c", "x", "a"},
                    CleanCase{"REPORT.PDF", "x", "REPORT"}, CleanCase{"x.txt.md", "x", "x"},
                    CleanCase{"x.md.txt", "x", "x.md"}, CleanCase{"plan.md ", "x", "plan.md"},
                    CleanCase{" \u2014 Edited", "x", ""}, CleanCase{"", "x", ""},
                    // The app's own name is noise whatever its case; kept pieces keep theirs.
                    CleanCase{"MOUSEPAD - Shopping list ", "Mousepad", "Shopping list"},
                    CleanCase{"  edited\t | Draft", "x", "Draft"},
                    // Pieces are not trimmed, only the final title.
                    CleanCase{"a  -  b", "x", "a"},
                    // Only the full three-character separator splits.
                    CleanCase{"well-known - Firefox", "Firefox", "well-known"}));

struct SkipCase {
    const char* bundleID;
    bool skipped;
};

class SkippedApp : public testing::TestWithParam<SkipCase> {};

TEST_P(SkippedApp, GIVEN_an_identifier_WHEN_tested_THEN_password_tools_and_blumo_are_skipped)
{
    const SkipCase c = GetParam();
    EXPECT_EQ(isSkippedApp(QString::fromUtf8(c.bundleID)), c.skipped) << c.bundleID;
}

// The rows mix bare names with dotted identifiers and vary the case. An empty identifier is not
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, SkippedApp,
    testing::Values(SkipCase{"com.1password.1password", true}, SkipCase{"com.bitwarden.desktop", true},
                    SkipCase{"com.LastPass.LastPass", true}, SkipCase{"com.dashlane.x", true},
                    SkipCase{"com.apple.keychainaccess", true}, SkipCase{"com.apple.Passwords", true},
                    SkipCase{"org.keepassxc.KeePassXC", true}, SkipCase{"KeePass", true},
                    SkipCase{"org.gnome.seahorse.Application", true}, SkipCase{"org.kde.kwalletmanager5", true},
                    SkipCase{"firefox", false}, SkipCase{"org.gnome.Terminal", false}, SkipCase{"", false}));

TEST(SkippedAppOwn, GIVEN_blumos_own_identifier_in_any_case_THEN_it_is_skipped)
{
    // Taken from the build configuration, so the test follows the identifier when it changes.
    EXPECT_TRUE(isSkippedApp(QString::fromUtf8(blumo::build::appID)));
    EXPECT_TRUE(isSkippedApp(QString::fromUtf8(blumo::build::appID).toUpper()));
}

TEST(PrivateWindow, GIVEN_cleaned_titles_THEN_only_private_and_incognito_ones_are_private)
{
    EXPECT_TRUE(isPrivateWindow(QStringLiteral("Mozilla Firefox Private Browsing")));
    EXPECT_TRUE(isPrivateWindow(QStringLiteral("New Tab (Incognito)")));
    EXPECT_FALSE(isPrivateWindow(QStringLiteral("Budget")));
    // The private-window test sees only what cleaning left.
    const QString cleaned = cleanTitle(QStringLiteral("Docs - Incognito"), QStringLiteral("Chromium"));
    // Incognito is a later piece here and is lost with it, while in "New Tab (Incognito)" the
    // marker sits inside the piece that is kept.
    EXPECT_EQ(cleaned, QStringLiteral("Docs"));
    EXPECT_FALSE(isPrivateWindow(cleaned));
}

TEST(BoundedTitle, GIVEN_a_megabyte_title_THEN_it_is_cut_before_cleaning_and_never_inside_a_pair)
{
    QString huge(1 << 20, QLatin1Char('a'));
    EXPECT_EQ(boundedTitle(huge).size(), maxRawTitleLength);
    QString pairs;
    // Each emoji adds two code units, so the loop ends at an even length just past the limit.
    while (pairs.size() < maxRawTitleLength + 10)
        pairs += QString::fromUtf8("\U0001F600");
    pairs.prepend(QLatin1Char('x')); // puts a high surrogate at the cut
    const QString cut = boundedTitle(pairs);
    // With the x in front, high surrogates sit at odd indexes. For an even limit the last unit
    // kept would be one of them, so the cut steps back and the result is one unit short.
    EXPECT_FALSE(cut.back().isHighSurrogate());
    EXPECT_EQ(cut.size(), maxRawTitleLength - 1);
}

} // namespace
