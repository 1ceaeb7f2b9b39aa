// The model's toasts, its offers and the context they follow.
#include "model/BlumoModel.h"

#include "ModelFixture.h"
#include "common/AppFolder.h"
#include "jar/IdeaState.h"
#include "model/ModelSettings.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// Takes the model through toasts, offers and context changes on fakes, with time moving only by
// scheduler.advance(). contextChanged() and requestOffers() ask offerSource for the matches of a
// window title, click() opens them as a list, and act() changes the idea in jar.list, shows a
// toast and keeps an undo for performUndo(). Tests that act on a match therefore put its idea into
// jar.list first. The last argument of contextChanged() tells a request (true) from an automatic
// offer (false), and only automatic ones are recorded.
TEST_F(Model, GIVEN_toasts_THEN_four_seconds_without_undo_six_with_and_a_new_one_replaces_the_old)
{
    model.showToast(QStringLiteral("let go"));
    scheduler.advance(3.9);
    EXPECT_TRUE(model.toast());
    scheduler.advance(0.1);
    EXPECT_FALSE(model.toast());

    bool undone = false;
    model.showToast(QStringLiteral("kept"), [&] { undone = true; });
    scheduler.advance(2);
    model.showToast(QStringLiteral("let go"));
    EXPECT_FALSE(model.hasUndo()) << "the old undo is dropped, not run";
    scheduler.advance(3.9);
    EXPECT_EQ(model.toast(), QStringLiteral("let go")) << "the first toast's task never clears the second";
    scheduler.advance(0.1);
    EXPECT_FALSE(model.toast());
    // Checked when both toasts are over: neither being replaced nor running out of time may call
    // the undo.
    EXPECT_FALSE(undone);

    model.showToast(QStringLiteral("kept"), [] {});
    scheduler.advance(5.9);
    EXPECT_TRUE(model.hasUndo());
    scheduler.advance(0.1);
    EXPECT_FALSE(model.hasUndo());
}

TEST_F(Model, GIVEN_listening_starts_during_a_kept_toast_THEN_the_text_goes_and_the_undo_stays_until_its_time)
{
    model.showToast(QStringLiteral("kept"), [] {});
    // A tap and a granted recorder are what bring the model to listening, as in enter().
    model.tap();
    recorder.answer(true);
    // The text and the undo end separately: listening clears the text at once, while the undo
    // keeps the full six seconds counted from showToast().
    EXPECT_FALSE(model.toast());
    EXPECT_TRUE(model.hasUndo());
    scheduler.advance(6);
    EXPECT_FALSE(model.hasUndo());
}

TEST_F(Model, GIVEN_later_on_the_only_offer_THEN_resting_with_two_weeks_ahead_and_undo_restores_it)
{
    MacIdea idea;
    idea.id = QUuid::createUuid();
    idea.title = QStringLiteral("trip");
    // An earlier offer date lets the test see both steps: the action must replace it with now, and
    // the undo must bring back the date of three days ago.
    idea.lastOfferedAt = clock.now().addDays(-3);
    jar.list = {idea};
    Match m;
    m.idea = idea;
    offerSource.byWindow[QStringLiteral("Budget")] = {m};
    model.contextChanged(ctx("Numbers", "Budget"), false);
    model.click();
    ASSERT_EQ(model.phase(), Phase::list);

    model.act(m, OfferAction::later);
    // This was the only offer, so the list is empty after the action and the phase falls back from
    // list to resting. With offers left it would stay list, as the next test shows.
    EXPECT_EQ(model.phase(), Phase::resting);
    EXPECT_EQ(model.offerContext(), std::nullopt);
    EXPECT_EQ(model.motion(), Motion::rest);
    EXPECT_EQ(model.toast(), QStringLiteral("ok. it comes back in about two weeks."));
    EXPECT_EQ(feedback.sounds.back(), FeedbackSound::soft);
    // The clock does not move between the action and this check, so the dates can be compared
    // exactly.
    EXPECT_EQ(jar.list[0].nextAt, laterNextAt(clock.now()));
    EXPECT_EQ(jar.list[0].lastOfferedAt, clock.now());

    model.performUndo();
    EXPECT_EQ(jar.list[0], idea) << "every field as it was";
    EXPECT_TRUE(model.offers().isEmpty()) << "undo does not offer it again";
}

TEST_F(Model, GIVEN_three_offers_WHEN_one_is_used_THEN_two_stay_and_the_phase_stays_list)
{
    const QList<Match> three{matchFor(QStringLiteral("a")), matchFor(QStringLiteral("b")),
                             matchFor(QStringLiteral("c"))};
    // The jar gets the ideas in the order of three, so jar.list[1] below is the idea of three[1].
    for (const Match& m : three)
        jar.list.append(m.idea);
    offerSource.byWindow[QStringLiteral("Budget")] = three;
    model.contextChanged(ctx("Numbers", "Budget"), false);
    model.click();
    model.act(three[1], OfferAction::used);
    EXPECT_EQ(model.offers().size(), 2);
    EXPECT_EQ(model.phase(), Phase::list);
    EXPECT_EQ(model.toast(), QStringLiteral("nice. it's in made, in the jar."));
    EXPECT_EQ(feedback.sounds.back(), FeedbackSound::pop);
    EXPECT_EQ(jar.list[1].usedAt, clock.now());
    // Straight from the model's own list, as a card shows it: the action replaces that list.
    ASSERT_EQ(model.offers().first().idea.id, three[0].idea.id);
    model.act(model.offers().first(), OfferAction::rest);
    EXPECT_EQ(model.toast(), QStringLiteral("it rests in the jar. it won't come back by itself."));
    EXPECT_EQ(jar.list[0].restAt, clock.now());
    model.performUndo();
    // The undo belongs to the latest action alone. It restores the first idea, and the second
    // one's usedAt is not part of it.
    EXPECT_EQ(jar.list[0], three[0].idea);
}

// Offers -----------------------------------------------------------------------------------

TEST_F(Model, GIVEN_an_automatic_offer_THEN_it_is_recorded_the_creature_leans_and_the_tag_shows_8_seconds)
{
    offerSource.byWindow[QStringLiteral("Budget")] = {matchFor(QStringLiteral("trip"))};
    model.contextChanged(ctx("Numbers", "Budget"), false);
    EXPECT_EQ(model.offers().size(), 1);
    EXPECT_EQ(model.offerContext(), ctx("Numbers", "Budget"));
    EXPECT_EQ(offerSource.recorded.size(), 1u);
    EXPECT_EQ(model.motion(), Motion::lean);
    scheduler.advance(5);
    // The request comes at 5 seconds and starts the 8 seconds anew, so the tag ends at 13. The
    // check at 5 + 7.9 = 12.9 would fail if the first batch's end at 8 still counted.
    model.contextChanged(ctx("Numbers", "Budget"), true); // a second batch restarts the tag time
    scheduler.advance(7.9);
    EXPECT_TRUE(model.tagVisible());
    scheduler.advance(0.1);
    EXPECT_FALSE(model.tagVisible());
    EXPECT_EQ(offerSource.recorded.size(), 1u) << "requests record nothing";
}

TEST_F(Model, GIVEN_offers_shown_WHEN_the_context_becomes_none_THEN_they_stay)
{
    offerSource.byWindow[QStringLiteral("Budget")] = {matchFor(QStringLiteral("trip"))};
    model.contextChanged(ctx("Numbers", "Budget"), false);
    // context() and offerContext() are separate: having no window empties the first, while the
    // offers keep the context they were made for.
    model.contextChanged(std::nullopt, false);
    EXPECT_EQ(model.context(), std::nullopt);
    EXPECT_EQ(model.offers().size(), 1);
    EXPECT_TRUE(model.offerContext());
}

TEST_F(Model, GIVEN_listening_WHEN_the_context_changes_THEN_only_context_is_updated_but_a_request_still_offers)
{
    offerSource.byWindow[QStringLiteral("Budget")] = {matchFor(QStringLiteral("trip"))};
    enter(Phase::listening);
    model.contextChanged(ctx("Numbers", "Budget"), false);
    EXPECT_EQ(model.context(), ctx("Numbers", "Budget"));
    EXPECT_TRUE(model.offers().isEmpty());
    // Zero means the source was not even asked, which is more than an empty answer.
    EXPECT_EQ(offerSource.automatic, 0);
    model.contextChanged(ctx("Numbers", "Budget"), true);
    EXPECT_EQ(model.offers().size(), 1);
    EXPECT_TRUE(model.tagVisible());
    EXPECT_EQ(model.phase(), Phase::listening);
    EXPECT_TRUE(offerSource.recorded.empty());
}

TEST_F(Model, GIVEN_a_new_window_title_THEN_old_offers_are_withdrawn_before_new_ones_are_asked_for)
{
    offerSource.byWindow[QStringLiteral("Budget")] = {matchFor(QStringLiteral("trip"))};
    model.contextChanged(ctx("Numbers", "Budget"), false);
    // The fake has no matches under this title, so the empty list shows that the old offers were
    // withdrawn and not merely replaced.
    model.contextChanged(ctx("Numbers", "Budget 2"), false);
    EXPECT_TRUE(model.offers().isEmpty());
    EXPECT_EQ(model.offerContext(), std::nullopt);
    EXPECT_EQ(model.motion(), Motion::rest);
}

TEST_F(Model, GIVEN_the_user_asks_for_ideas_for_this_window_THEN_the_list_opens_or_a_toast_says_nothing_fits)
{
    model.requestOffers(ctx("Numbers", "Empty"));
    EXPECT_EQ(model.toast(), QStringLiteral("nothing fits this window yet."));
    EXPECT_EQ(model.phase(), Phase::resting);
    // Only onRequest is filled, not byWindow, so the list can open only if the model asks by way
    // of a request.
    offerSource.onRequest[QStringLiteral("Budget")] = {matchFor(QStringLiteral("trip"))};
    model.requestOffers(ctx("Numbers", "Budget"));
    EXPECT_EQ(model.phase(), Phase::list);
    // The first request counts too, although it found nothing.
    EXPECT_EQ(offerSource.requested, 2);
    EXPECT_TRUE(offerSource.recorded.empty());
}

TEST_F(Model, GIVEN_the_hint_predicate_THEN_it_shows_only_before_the_first_idea_with_nothing_else_on)
{
    EXPECT_TRUE(model.showsHint());
    model.showToast(QStringLiteral("let go"));
    EXPECT_FALSE(model.showsHint());
    scheduler.advance(4);
    EXPECT_TRUE(model.showsHint());
    // One idea said is enough to end the hint, with no toast or offer on. The model sees the new
    // value without being told of it.
    settings.setValue(QStringLiteral("saidOnMac"), QVariant::fromValue<qint64>(1));
    EXPECT_FALSE(model.showsHint());
}

} // namespace
