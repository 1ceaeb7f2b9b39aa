// Offers made while idea vectors are computed in the background: the policy's rules apply to the
// final ranking only, so an offer is delayed, never lost and never counted twice.
#include "app/CompanionServices.h"
#include "context/MeaningIndex.h"
#include "context/OfferPolicy.h"
#include "model/BlumoModel.h"

#include "fakes/FakeSentenceEmbedding.h"
#include "fakes/ModelRig.h"

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// The members run in a deliberate order: policy feeds offers, offers feeds the model, and meaning
// comes last. It is therefore destroyed first, before the model that its settled handler calls and
// the embedding that its factory wraps.
class OffersAwaitMeaning : public testing::Test, protected ModelParts {
protected:
    OffersAwaitMeaning()
    {
        // The window's meaning is one direction, three ideas share it, the others are across.
        embedding.vectors.insert(QStringLiteral("Garden plan"), {1, 0});
        // A second window in the same direction, for a test that needs a garden title not ranked
        // before. "Mail" points the opposite way, so the garden ideas score lowest there.
        embedding.vectors.insert(QStringLiteral("Garden shed"), {1, 0});
        embedding.vectors.insert(QStringLiteral("Mail"), {-1, 0});
        // Any text without a vector of its own gets one at right angles to {1, 0}, so its product
        // with the garden window is 0 and it never ties with a matching idea.
        embedding.otherwise = [](const QString&) { return std::optional(MeaningVector{0, 1}); };
        for (int i = 0; i < 1000; ++i) {
            MacIdea idea;
            idea.id = QUuid::createUuid();
            idea.title = QStringLiteral("idea %1").arg(i);
            // True for i = 7, 307, 607 and 907. Their vector equals the window's, so each scores
            // 1.0, and the tests see three offers at that score.
            if (i % 300 == 7)
                embedding.vectors.insert(matcher::ideaText(idea), {1, 0});
            jar.list.append(idea);
        }
        MeaningWorker::Parts parts;
        parts.embedding = [this] { return std::make_unique<SharedFakeEmbedding>(embedding); };
        // With whenPumped the vectors wait until a test calls pump, so the moment between a
        // context change and its vectors can be checked without threads or sleeping.
        meaning = std::make_unique<MeaningIndex>(std::move(parts), MeaningWorker::Running::whenPumped);
        // Connected before start and prepare, so the first settling already reaches the model.
        QObject::connect(meaning.get(), &MeaningIndex::settled, [this] { model.meaningSettled(); });
        meaning->start();
        meaning->prepare(jar.list);
    }

    void vectorsArrive()
    {
        // One pump may leave work behind, so this goes on until a call reports none.
        while (meaning->pump() > 0) {
        }
    }

    const WorkContext garden{QStringLiteral("Notes"), QStringLiteral("org.example.notes"),
                             QStringLiteral("Garden plan")};
    FakeSentenceEmbedding embedding;
    OfferPolicy policy{settings, clock};
    PolicyOffers offers{policy};
    BlumoModel model{services(offers)};
    std::unique_ptr<MeaningIndex> meaning;
};

TEST_F(
    OffersAwaitMeaning,
    GIVEN_1000_ideas_not_embedded_yet_WHEN_the_context_changes_THEN_it_returns_without_embedding_and_the_offer_comes_with_the_vectors_counted_once)
{
    model.contextChanged(garden, false);
    EXPECT_EQ(embedding.calls, 0) << "nothing is embedded on the caller's thread";
    EXPECT_TRUE(model.offers().isEmpty());
    EXPECT_EQ(policy.countToday(), 0) << "a partial ranking spends no offer";

    vectorsArrive();
    ASSERT_EQ(model.offers().size(), 3);
    for (const Match& m : model.offers())
        EXPECT_DOUBLE_EQ(m.meaning, 1.0) << m.idea.title.toStdString();
    EXPECT_EQ(policy.countToday(), 1);
    EXPECT_TRUE(model.tagVisible());

    // Vectors that come later (a new idea) settle the meaning again: nothing is offered twice.
    MacIdea late;
    late.id = QUuid::createUuid();
    late.title = QStringLiteral("late");
    jar.list.prepend(late);
    // The late idea gets {0, 1} and cannot outrank the garden ideas, but preparing it settles the
    // meaning a second time. The count must stay at 1.
    meaning->prepare(jar.list);
    vectorsArrive();
    EXPECT_EQ(policy.countToday(), 1);
}

TEST_F(OffersAwaitMeaning,
       GIVEN_a_ranking_waiting_for_vectors_WHEN_the_user_moves_on_or_starts_listening_THEN_the_old_window_gets_no_offer)
{
    model.contextChanged(garden, false);
    // The second change replaces the waiting one. When the vectors arrive, the garden ranking must
    // neither appear under Mail nor be counted.
    model.contextChanged(WorkContext{QStringLiteral("Mail"), QStringLiteral("org.example.mail"), QString()}, false);
    vectorsArrive();
    EXPECT_TRUE(model.offers().isEmpty());
    EXPECT_EQ(policy.countToday(), 0);

    model.contextChanged(
        WorkContext{QStringLiteral("Notes"), QStringLiteral("org.example.notes"), QStringLiteral("Garden shed")},
        false);
    // The phase changes while the new garden ranking is still waiting, so the settling that
    // follows has to respect the phase of that moment and not the one at the context change.
    model.setPhase(Phase::listening);
    vectorsArrive();
    EXPECT_TRUE(model.offers().isEmpty()) << "while listening, context changes offer nothing";
    EXPECT_EQ(policy.countToday(), 0);
}

TEST_F(
    OffersAwaitMeaning,
    GIVEN_the_user_asks_before_the_vectors_are_ready_WHEN_they_arrive_THEN_the_list_is_replaced_by_the_final_one_and_nothing_is_counted)
{
    // True marks a change the user asked for. Such offers leave the day's count at 0, where the
    // same window passed with false counts 1.
    model.contextChanged(garden, true);
    vectorsArrive();
    ASSERT_EQ(model.offers().size(), 3);
    for (const Match& m : model.offers())
        EXPECT_DOUBLE_EQ(m.meaning, 1.0);
    EXPECT_EQ(policy.countToday(), 0);
}

} // namespace
