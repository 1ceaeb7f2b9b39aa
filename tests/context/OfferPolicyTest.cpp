/*
 * Checks which ideas are offered for a window and when the policy stays quiet. `offers` applies
 * the score threshold, the limit per day and the rule of one offer per window and day;
 * `offersOnRequest` skips these and leaves out only ideas that can't be offered now. Both return
 * at most three ideas. Offering records nothing by itself: `recordOffer` has to be called, and it
 * writes the day's count and windows to the settings, where later calls find them. The day comes
 * from the fake clock, so tests move time by hand.
 */
#include "context/OfferPolicy.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeSentenceEmbedding.h"
#include "fakes/FakeSettings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace blumo;

namespace {

// Holds the day and the number of offers as one string, `day|count`.
const QString kCount = QStringLiteral("forThis.count");
// Holds a map from `bundleID|title` to the day on which that window was last offered.
const QString kOffered = QStringLiteral("forThis.offered");

WorkContext window(const QString& title, const QString& bundleID = QStringLiteral("org.example.sheets"))
{
    return WorkContext{QStringLiteral("Sheets"), bundleID, title};
}

// Said in the window: 0.5 without any embedding, above the default threshold.
MacIdea saidIn(const QString& windowTitle, const QString& title)
{
    MacIdea i;
    i.id = QUuid::createUuid();
    i.title = title;
    i.saidInWindow = windowTitle;
    return i;
}

// Keeps the order of the matches, so comparing two id lists also checks the ranking.
QList<QUuid> ids(const QList<Match>& matches)
{
    QList<QUuid> list;
    for (const Match& m : matches)
        list << m.idea.id;
    return list;
}

class OfferPolicyTest : public testing::Test {
protected:
    // The embedding belongs to the matcher and not to this fixture. Clearing it before and after
    // each test keeps the scores to what words and window give, and leaves nothing behind for the
    // next test.
    void SetUp() override { matcher::useEmbedding(nullptr); }
    void TearDown() override { matcher::useEmbedding(nullptr); }

    QString today() const { return clock.now().date().toString(Qt::ISODate); }

    // `settings` and `clock` are declared before `policy`, which is built from them and sees later
    // changes to both.
    test::FakeSettings settings;
    test::FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC)};
    OfferPolicy policy{settings, clock};
};

TEST_F(OfferPolicyTest,
       GIVEN_three_windows_offered_today_WHEN_a_fourth_has_good_matches_THEN_none_offered_but_asking_shows_three)
{
    policy.recordOffer(QStringLiteral("org.example.sheets"), QStringLiteral("one"));
    policy.recordOffer(QStringLiteral("org.example.sheets"), QStringLiteral("two"));
    policy.recordOffer(QStringLiteral("org.example.mail"), QStringLiteral("three"));
    EXPECT_EQ(policy.countToday(), 3);
    // Each idea scores 0.5 here and would pass the threshold, so only the day's limit can empty
    // the first result. The second shows three of the four.
    const QList<MacIdea> ideas{saidIn("four", "a"), saidIn("four", "b"), saidIn("four", "c"), saidIn("four", "d")};

    EXPECT_TRUE(policy.offers(ideas, window("four")).isEmpty());
    EXPECT_EQ(policy.offersOnRequest(ideas, window("four")).size(), 3);
}

TEST_F(OfferPolicyTest, GIVEN_a_window_offered_today_WHEN_returned_to_after_others_THEN_it_is_not_offered_again)
{
    const QList<MacIdea> ideas{saidIn("budget", "a"), saidIn("trip", "b")};
    ASSERT_EQ(policy.offers(ideas, window("budget")).size(), 1);
    policy.recordOffer(QStringLiteral("org.example.sheets"), QStringLiteral("budget"));
    ASSERT_EQ(policy.offers(ideas, window("trip")).size(), 1);
    policy.recordOffer(QStringLiteral("org.example.sheets"), QStringLiteral("trip"));

    // Only two offers are recorded so far, below the limit of three, so it is the window's own
    // entry that keeps it from being offered again.
    EXPECT_TRUE(policy.offers(ideas, window("budget")).isEmpty());
    // The same title in another application is another window.
    EXPECT_EQ(policy.offers(ideas, window("budget", QStringLiteral("org.example.other"))).size(), 1);
}

TEST_F(OfferPolicyTest,
       GIVEN_yesterdays_count_and_windows_WHEN_an_offer_is_recorded_THEN_today_counts_one_and_yesterday_is_dropped)
{
    // Three would be the full limit if it still counted; as it belongs to the day before, the
    // policy starts from 0.
    settings.setValue(kCount, QStringLiteral("2026-03-13|3"));
    settings.setValue(kOffered,
                      QVariantMap{{QStringLiteral("org.example.sheets|old"), QStringLiteral("2026-03-13")},
                                  {QStringLiteral("org.example.sheets|kept"), QStringLiteral("2026-03-14")}});
    EXPECT_EQ(policy.countToday(), 0);
    EXPECT_EQ(policy.offers({saidIn("old", "a")}, window("old")).size(), 1);

    policy.recordOffer(QStringLiteral("org.example.sheets"), QStringLiteral("new"));

    EXPECT_EQ(settings.value(kCount), QVariant(QStringLiteral("2026-03-14|1")));
    EXPECT_EQ(settings.value(kOffered).toMap(),
              (QVariantMap{{QStringLiteral("org.example.sheets|kept"), QStringLiteral("2026-03-14")},
                           {QStringLiteral("org.example.sheets|new"), QStringLiteral("2026-03-14")}}));
}

TEST_F(OfferPolicyTest,
       GIVEN_an_offer_at_the_end_of_a_UTC_day_WHEN_the_next_UTC_day_begins_THEN_the_window_may_be_offered_again)
{
    clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(23, 59), Qt::UTC));
    const QList<MacIdea> ideas{saidIn("budget", "a")};
    policy.recordOffer(QStringLiteral("org.example.sheets"), QStringLiteral("budget"));
    EXPECT_TRUE(policy.offers(ideas, window("budget")).isEmpty());

    // One minute before midnight plus 120 seconds is one minute into the next UTC day. The entries
    // recorded above are still stored but carry the earlier day.
    clock.advance(120);
    EXPECT_EQ(policy.today(), QStringLiteral("2026-03-15"));
    EXPECT_EQ(policy.countToday(), 0);
    EXPECT_EQ(policy.offers(ideas, window("budget")).size(), 1);
}

TEST_F(OfferPolicyTest,
       GIVEN_a_score_of_exactly_the_default_threshold_WHEN_offered_THEN_it_is_in_and_anything_lower_is_out)
{
    auto fake = std::make_shared<test::FakeSentenceEmbedding>();
    matcher::useEmbedding(fake);
    MacIdea exact;
    exact.id = QUuid::createUuid();
    exact.title = QStringLiteral("exact");
    MacIdea lower = exact;
    // The copy needs an id of its own, or the comparison of ids below could not tell the two ideas
    // apart.
    lower.id = QUuid::createUuid();
    lower.title = QStringLiteral("lower");
    // Cosine 0.7 exactly, so 0.6 × 0.7 is 0.42 to the last bit.
    fake->vectors.insert(QStringLiteral("q"), {1, 0});
    // The key must be exactly the text the matcher builds for an idea with a title and no words,
    // or the vector is not found. The vector has length 1 (0.49 + 0.51), so its cosine with (1, 0)
    // is its first component.
    fake->vectors.insert(QStringLiteral("exact.  "), {0.7, 0.714142842854285});
    // A slightly smaller first component puts the score just under 0.42, close enough to show a
    // comparison that rounds.
    fake->vectors.insert(QStringLiteral("lower.  "), {0.6999, 0.714142842854285});
    ASSERT_EQ(matcher::match(exact, window("q")).score, 0.42);

    EXPECT_EQ(ids(policy.offers({lower, exact}, window("q"))), QList<QUuid>{exact.id});

    // The next double above 0.42: the smallest possible rise of the threshold already shuts out a
    // score of exactly 0.42.
    forThisThresholdKey.write(settings, std::nextafter(0.42, 1.0));
    EXPECT_TRUE(policy.offers({lower, exact}, window("q")).isEmpty());
}

TEST_F(OfferPolicyTest, GIVEN_five_matches_above_the_threshold_WHEN_offered_THEN_the_three_highest_best_first)
{
    // 0.85 and 0.675, then three of 0.5 that keep their given order.
    const MacIdea one = saidIn("trip budget", "trip budget");
    // The idea said in this window starts at 0.5. One of the window's two words adds half of 0.35,
    // giving 0.675; both words, as in `one`, give 0.85.
    const MacIdea two = saidIn("trip budget", "budget");
    const MacIdea three = saidIn("trip budget", "x");
    const MacIdea four = saidIn("trip budget", "y");
    const MacIdea five = saidIn("trip budget", "z");
    // Given with the best last, so the result can't come out right without sorting. Of the three
    // that tie at 0.5, `five` stands first in the list and takes the third place.
    const QList<MacIdea> ideas{five, four, three, two, one};

    EXPECT_EQ(ids(policy.offers(ideas, window("trip budget"))), (QList<QUuid>{one.id, two.id, five.id}));
}

TEST_F(OfferPolicyTest,
       GIVEN_an_idea_sent_away_until_a_minute_from_now_WHEN_offered_or_asked_THEN_it_is_left_out_until_that_minute)
{
    MacIdea later = saidIn("budget", "later");
    later.nextAt = clock.now().addSecs(60);
    MacIdea used = saidIn("budget", "used");
    used.usedAt = clock.now().addDays(-1);

    EXPECT_TRUE(policy.offers({later, used}, window("budget")).isEmpty());
    EXPECT_TRUE(policy.offersOnRequest({later, used}, window("budget")).isEmpty());
    // The clock now stands exactly at `nextAt`, which already counts as due. `used` stays out
    // however far the clock moves, because it has a time of use.
    clock.advance(60);
    EXPECT_EQ(ids(policy.offersOnRequest({later, used}, window("budget"))), QList<QUuid>{later.id});
}

TEST_F(OfferPolicyTest,
       GIVEN_the_user_asks_WHEN_offers_are_shown_THEN_nothing_is_recorded_and_no_rule_but_offerability_applies)
{
    // With a limit of 0 `offers` returns nothing at all. The idea also shares no word with the
    // window, so the request shows that neither the limit nor the score matters when the user
    // asks.
    forThisPerDayKey.write(settings, qint64(0));
    MacIdea weak;
    weak.id = QUuid::createUuid();
    weak.title = QStringLiteral("dentist");

    EXPECT_TRUE(policy.offers({weak}, window("budget")).isEmpty());
    EXPECT_EQ(ids(policy.offersOnRequest({weak}, window("budget"))), QList<QUuid>{weak.id});
    EXPECT_FALSE(settings.contains(kCount));
    EXPECT_FALSE(settings.contains(kOffered));
}

TEST_F(OfferPolicyTest, GIVEN_todays_offers_WHEN_reset_THEN_count_and_windows_are_forgotten)
{
    policy.recordOffer(QStringLiteral("org.example.sheets"), QStringLiteral("budget"));
    policy.resetToday();
    // The keys are removed, not set to zero or to an empty map.
    EXPECT_FALSE(settings.contains(kCount));
    EXPECT_FALSE(settings.contains(kOffered));
    EXPECT_EQ(policy.offers({saidIn("budget", "a")}, window("budget")).size(), 1);
}

struct CountCase {
    // A QVariant, because the type of the stored value is part of what is tested: a plain number
    // is not a valid count.
    QVariant stored;
    qint64 count;
};

// Takes the parameter through `WithParamInterface` because the fixture already derives from
// `testing::Test`; `TestWithParam` would bring in that base a second time.
class StoredCount : public OfferPolicyTest, public testing::WithParamInterface<CountCase> {};

TEST_P(StoredCount, GIVEN_a_stored_count_WHEN_read_on_2026_03_14_THEN_only_todays_well_formed_count_counts)
{
    settings.setValue(kCount, GetParam().stored);
    EXPECT_EQ(policy.countToday(), GetParam().count) << GetParam().stored.toString().toStdString();
}

// Empty parts between the bars are skipped, so the second case still reads as day and 2. A third
// part, a count that is not a number, another day, a month without its zero, a bare number and no
// value at all each read as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredCount,
    testing::Values(CountCase{QStringLiteral("2026-03-14|2"), 2}, CountCase{QStringLiteral("|2026-03-14||2|"), 2},
                    CountCase{QStringLiteral("2026-03-14|x"), 0}, CountCase{QStringLiteral("2026-03-14|2|3"), 0},
                    CountCase{QStringLiteral("2026-03-13|2"), 0}, CountCase{QStringLiteral("2026-3-14|2"), 0},
                    CountCase{QVariant::fromValue<qint64>(2), 0}, CountCase{QVariant(), 0}));

TEST_F(OfferPolicyTest,
       GIVEN_settings_of_other_types_WHEN_read_THEN_defaults_except_a_whole_threshold_which_counts_as_real)
{
    EXPECT_EQ(policy.threshold(), 0.42);
    EXPECT_EQ(policy.perDay(), 3);
    settings.setValue(QStringLiteral("forThis.threshold"), QStringLiteral("0.1"));
    // A real number is not taken for a whole one, even when it has no fraction, so the limit stays
    // 3. The other way round works: the whole number 1 is read below as a threshold of 1.0.
    settings.setValue(QStringLiteral("forThis.perDay"), 5.0);
    EXPECT_EQ(policy.threshold(), 0.42);
    EXPECT_EQ(policy.perDay(), 3);
    settings.setValue(QStringLiteral("forThis.threshold"), QVariant::fromValue<qint64>(1));
    settings.setValue(QStringLiteral("forThis.perDay"), QVariant::fromValue<qint64>(5));
    EXPECT_EQ(policy.threshold(), 1.0);
    EXPECT_EQ(policy.perDay(), 5);
}

TEST_F(OfferPolicyTest,
       GIVEN_an_offered_map_with_a_value_that_is_not_a_day_WHEN_used_THEN_it_counts_as_empty_and_is_replaced_whole)
{
    // With a threshold of 0 even an idea without any text passes, so only the record of offered
    // windows decides the results below.
    forThisThresholdKey.write(settings, 0.0);
    MacIdea any;
    any.id = QUuid::createUuid();
    // The first entry alone would block the window for today. The number in the second makes the
    // whole map count as empty, so the window is offered all the same.
    settings.setValue(kOffered,
                      QVariantMap{{QStringLiteral("org.example.sheets|budget"), QStringLiteral("2026-03-14")},
                                  {QStringLiteral("org.example.sheets|odd"), QVariant::fromValue<qint64>(7)}});
    EXPECT_EQ(policy.offers({any}, window("budget")).size(), 1);

    // A window without a title is keyed by its application alone.
    policy.recordOffer(QStringLiteral("org.example.sheets"), QString());
    EXPECT_EQ(settings.value(kOffered).toMap(),
              (QVariantMap{{QStringLiteral("org.example.sheets|"), QStringLiteral("2026-03-14")}}));
    EXPECT_TRUE(policy.offers({any}, window(QString())).isEmpty());
    // Recording wrote a new map with only its own key, so the earlier entry for this window is
    // gone and doesn't come back into force now that the map is valid.
    EXPECT_EQ(policy.offers({any}, window("budget")).size(), 1);
}

} // namespace
