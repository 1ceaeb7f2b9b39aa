// The idea actions and their undo against the real jar on a SQLite file.
#include "ModelOnJar.h"

using namespace blumo;
using namespace blumo::test;

namespace {

// Runs the model's actions and their undo on a real Store, so that results can be checked in the
// open store and again from disk after reopen(). offer() lists an idea for the window Budget,
// contextChanged() makes the model offer it, and the action then writes through jar to the store.
// performUndo() must bring the stored idea back with every field equal.
class ModelOnStore : public ModelOnJar {
protected:
    ModelOnStore() { openStore(); }

    // Appends, so matches pile up under the one title until a test clears byWindow.
    Match offer(const MacIdea& idea)
    {
        Match m;
        m.idea = idea;
        offerSource.byWindow[QStringLiteral("Budget")].append(m);
        return m;
    }
};

TEST_F(ModelOnStore, GIVEN_each_action_THEN_the_jar_keeps_it_and_undo_puts_the_idea_back_exactly)
{
    for (const OfferAction action : {OfferAction::later, OfferAction::used, OfferAction::rest}) {
        const std::string name = toString(action).toStdString();
        store->add(typed(toString(action) + QStringLiteral(" idea"), clock.now().addSecs(-3600)));
        const MacIdea before = store->ideas().first();
        const Match m = offer(before);
        model.contextChanged(
            WorkContext{QStringLiteral("Numbers"), QStringLiteral("numbers"), QStringLiteral("Budget")}, true);
        model.act(m, action);
        const MacIdea after = store->ideas().first();
        EXPECT_EQ(after.lastOfferedAt, clock.now()) << name;
        // Each action may set its own date and must leave the other two empty. With later, nextAt
        // has a value while usedAt and restAt have none.
        EXPECT_EQ(after.nextAt.has_value(), action == OfferAction::later) << name;
        EXPECT_EQ(after.usedAt.has_value(), action == OfferAction::used) << name;
        EXPECT_EQ(after.restAt.has_value(), action == OfferAction::rest) << name;

        model.performUndo();
        EXPECT_EQ(store->ideas().first(), before) << name;
        reopen();
        EXPECT_EQ(store->ideas().first(), before) << name << ": the undo is on disk";
        // Otherwise the next round would offer this round's idea again beside its own.
        offerSource.byWindow.clear();
        clock.advance(60);
    }
}

TEST_F(ModelOnStore, GIVEN_a_typed_idea_THEN_it_is_in_the_jar_at_once_and_undo_lets_it_go)
{
    model.startWriting();
    model.setWriteText(QStringLiteral("Budget trip to Lisbon in May"));
    model.saveWritten();
    // Stops the test here if the list is empty, since first() on an empty list is undefined.
    ASSERT_EQ(store->ideas().size(), 1);
    EXPECT_EQ(store->ideas().first().words, QStringLiteral("Budget trip to Lisbon in May"));
    model.performUndo();
    EXPECT_TRUE(store->ideas().isEmpty());
    reopen();
    EXPECT_TRUE(store->ideas().isEmpty());
}

TEST_F(ModelOnStore, GIVEN_an_idea_let_go_and_undone_THEN_the_jar_has_it_back_exactly_and_so_does_the_next_start)
{
    store->add(typed(QStringLiteral("Kettle for the office"), clock.now().addSecs(-60)));
    const MacIdea before = store->ideas().first();
    model.letGo(before.id);
    EXPECT_TRUE(store->ideas().isEmpty());
    model.performUndo();
    // Comparing whole lists also rules out a second copy of the idea.
    EXPECT_EQ(store->ideas(), QList<MacIdea>{before});
    reopen();
    EXPECT_EQ(store->ideas(), QList<MacIdea>{before});
}

TEST_F(ModelOnStore, GIVEN_misheard_words_fixed_THEN_the_jar_keeps_the_fix_and_undo_puts_the_words_back_on_disk)
{
    store->add(typed(QStringLiteral("Tee time with the team"), clock.now().addSecs(-60)));
    const MacIdea before = store->ideas().first();
    // The three texts are title, words and note; nullopt leaves that text to the model.
    model.editIdea(before.id, {std::nullopt, QStringLiteral("Tea time with the team"), QStringLiteral("bring cups")});
    reopen();
    EXPECT_EQ(store->ideas().first().words, QStringLiteral("Tea time with the team"));
    EXPECT_EQ(store->ideas().first().note, QStringLiteral("bring cups"));
    EXPECT_EQ(store->ideas().first().createdAt, before.createdAt);
    // The model still holds the undo after reopen(), and it has to work on the store opened since.
    model.performUndo();
    reopen();
    EXPECT_EQ(store->ideas(), QList<MacIdea>{before});
}

} // namespace
