/*
 * Checks the card that pages through the ideas offered for a window, from opening it to acting on
 * an idea. The helper puts the same ideas in the fake jar and in the offers for one window, tells
 * the model of that window and clicks the blumo, so the host opens the card by the usual path.
 * Tests then press buttons or trigger menu items and read the card, the model, the jar and the
 * other fakes. The offers have to be in place before the context changes, and the context before
 * the click.
 */
#include "views/ForThisCard.h"

#include "jar/Phrases.h"
#include "views/CardHost.h"

#include "views/CompanionFixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>

using namespace blumo;
using namespace blumo::test;

namespace {

class ForThisCardTest : public CompanionFixture {
protected:
    // Sets this before the host member below is built, so the first-use hint plays no part in
    // these tests.
    ForThisCardTest() { setKeptBefore(true); }

    // Ideas offered for the Notes window, as the jar holds them; then the click that opens the card.
    void open(QList<MacIdea> ideas, QList<bool> saidHere = {})
    {
        QList<Match> matches;
        for (qsizetype i = 0; i < ideas.size(); ++i) {
            // The id is given before the idea is copied to the jar and to the match. Both copies
            // share it, so an action on the card can find its idea in the jar.
            if (ideas[i].id.isNull())
                ideas[i].id = QUuid::createUuid();
            jar.list << ideas[i];
            Match m;
            m.idea = ideas[i];
            // A list shorter than the ideas counts as false for the rest, so most tests can leave
            // it out.
            m.saidHere = saidHere.value(i, false);
            matches << m;
        }
        offerSource.byWindow[QStringLiteral("plans")] = matches;
        model.contextChanged(notes, false);
        model.click();
        ASSERT_EQ(model.phase(), Phase::list);
    }
    static MacIdea idea(const QString& title, const QString& words = {}, std::optional<QString> audio = {})
    {
        MacIdea i;
        i.title = title;
        i.words = words;
        i.audioFile = std::move(audio);
        // A fixed moment in UTC, so no result depends on the day or the time zone of the run.
        i.createdAt = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
        return i;
    }
    QList<MacIdea> titled(int n)
    {
        QList<MacIdea> ideas;
        for (int i = 1; i <= n; ++i)
            ideas << idea(QStringLiteral("idea %1").arg(i), QStringLiteral("words %1").arg(i));
        return ideas;
    }

    ForThisCard& card()
    {
        // Looked up again on each call, because the host can replace its card. Call it only while
        // the list is open; for any other card the cast gives null.
        auto* card = qobject_cast<ForThisCard*>(host.card());
        EXPECT_NE(card, nullptr);
        return *card;
    }
    void click(const QString& text)
    {
        QAbstractButton* button = card().button(text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        // A real click and not a call to click(), so a disabled or covered button behaves as it
        // does for a user. "next" on the last page relies on this.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    void choose(const QString& item)
    {
        // Triggers the first item with this text without opening the menu, so no popup has to be
        // handled.
        for (QAction* action : card().moreMenu()->actions())
            if (action->text() == item)
                return action->trigger();
        ADD_FAILURE() << "no menu item " << item.toStdString();
    }

    // Built before each test body, so it sees the phase change when open() clicks.
    CardHost host{model, cardServices()};
};

TEST_F(ForThisCardTest, GIVEN_three_offers_on_the_last_page_WHEN_it_is_acted_on_THEN_the_card_clamps_to_the_new_last)
{
    open(titled(3));
    EXPECT_EQ(card().positionText(), QStringLiteral("1 of 3"));
    EXPECT_FALSE(card().button(QStringLiteral("previous"))->isEnabled());
    click(QStringLiteral("next"));
    click(QStringLiteral("next"));
    click(QStringLiteral("next")); // already on the last page
    EXPECT_EQ(card().index(), 2);
    EXPECT_EQ(card().positionText(), QStringLiteral("3 of 3"));
    EXPECT_EQ(card().titleText(), QStringLiteral("idea 3"));
    // Taken before the action, since the card shows another idea as soon as this one is used.
    const QUuid third = card().shown()->idea.id;

    click(QStringLiteral("i used it"));

    EXPECT_EQ(model.phase(), Phase::list);
    // Two offers are left while the index is still 2, so the card shows the last page there is,
    // number 1 counted from zero, as "2 of 2".
    EXPECT_EQ(card().index(), 2) << "the page index itself is left alone";
    EXPECT_EQ(card().positionText(), QStringLiteral("2 of 2"));
    EXPECT_EQ(card().titleText(), QStringLiteral("idea 2"));
    EXPECT_FALSE(card().button(QStringLiteral("next"))->isEnabled());
    EXPECT_TRUE(jar.find(third)->usedAt);
    EXPECT_EQ(model.toast(), QStringLiteral("nice. it's in made, in the jar."));

    // Steps from the page on show, 1, to page 0. Counting down from the stored index would go from
    // 2 to 1 and seem to do nothing.
    click(QStringLiteral("previous"));
    EXPECT_EQ(card().positionText(), QStringLiteral("1 of 2")) << "previous steps back from the page on show";
}

// Each control of the card and what it asks of the model.
struct ActionCase {
    const char* name;
    const char* control;
    bool inMenu;
    const char* toast;
};

class Actions : public ForThisCardTest, public testing::WithParamInterface<ActionCase> {};

TEST_P(Actions, GIVEN_the_only_offer_WHEN_an_action_is_chosen_THEN_the_model_acts_and_the_card_goes)
{
    const ActionCase& c = GetParam();
    open({idea(QStringLiteral("tea"), QStringLiteral("green tea"))});
    // A copy, because the action changes the idea inside the jar. That the two differ afterwards
    // shows the choice was recorded and not only announced in the toast.
    const MacIdea before = jar.list.first();
    if (c.inMenu)
        choose(QString::fromUtf8(c.control));
    else
        click(QString::fromUtf8(c.control));
    // Lets a card that was dropped during the click really be deleted, before the host is asked
    // what it shows now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(model.toast(), QString::fromUtf8(c.toast));
    EXPECT_EQ(model.phase(), Phase::resting);
    EXPECT_NE(jar.list.first(), before);
    EXPECT_NE(host.card(), nullptr) << "the toast bubble replaces the card";
    EXPECT_EQ(host.bubble(), CardHost::Bubble::toast);
}

INSTANTIATE_TEST_SUITE_P(ForThisCard, Actions,
                         testing::Values(ActionCase{"again_later", "again later", false,
                                                    "ok. it comes back in about two weeks."},
                                         ActionCase{"used", "i used it", false, "nice. it's in made, in the jar."},
                                         ActionCase{"rest", "don't bring it back", true,
                                                    "it rests in the jar. it won't come back by itself."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ForThisCardTest, GIVEN_one_offer_THEN_there_is_no_position_and_no_pager_and_the_menu_reads_in_order)
{
    open(titled(1));
    EXPECT_EQ(card().positionText(), QString());
    EXPECT_FALSE(card().pagerShown());
    EXPECT_EQ(card().moreButton()->accessibleName(), QStringLiteral("more"));
    QStringList items;
    for (QAction* action : card().moreMenu()->actions())
        items << (action->isSeparator() ? QStringLiteral("--") : action->text());
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("copy the words"), QStringLiteral("open in the jar"), QStringLiteral("--"),
                           QStringLiteral("don't bring it back")}));

    int opened = 0;
    // The host only passes the request on through this callback; the counter stands in for the jar
    // window.
    host.openJar = [&] { ++opened; };
    choose(QStringLiteral("open in the jar"));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(model.phase(), Phase::list) << "the card stays while the jar window opens";

    click(QStringLiteral("close"));
    EXPECT_EQ(model.phase(), Phase::resting);
}

TEST_F(ForThisCardTest, GIVEN_ideas_with_and_without_a_recording_THEN_only_a_recording_wears_the_badge_and_plays)
{
    // Both ideas have words, so the recording alone decides the badge and whether the button can
    // be pressed.
    open({idea(QStringLiteral("spoken"), QStringLiteral("said aloud"), QStringLiteral("A.m4a")),
          idea(QStringLiteral("typed"), QStringLiteral("typed in"))});
    // The same button serves each page, so this pointer stays good after "next" and shows whether
    // everything on it was updated.
    PlayBlumo* play = card().playButton();
    EXPECT_TRUE(play->hasBadge());
    EXPECT_TRUE(play->isEnabled());
    EXPECT_EQ(play->accessibleName(), QStringLiteral("play spoken"));
    EXPECT_EQ(play->toolTip(), QStringLiteral("play"));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(player.played, QStringList{QStringLiteral("A.m4a")});

    click(QStringLiteral("next"));
    EXPECT_FALSE(play->hasBadge());
    EXPECT_FALSE(play->isEnabled());
    EXPECT_EQ(play->accessibleName(), QStringLiteral("typed, written"));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(player.played.size(), 1) << "a written idea has nothing to play";
}

TEST_F(ForThisCardTest, GIVEN_an_idea_without_words_THEN_no_words_box_shows_and_copying_puts_an_empty_text)
{
    open({idea(QStringLiteral("quiet one")), idea(QStringLiteral("wordy"), QStringLiteral("these words"))});
    EXPECT_EQ(card().wordsText(), QString());
    // Reset once the card is open. Copying must add no layout, so the single one counted below
    // belongs to the page change.
    layouts = 0;
    choose(QStringLiteral("copy the words"));
    // One entry that is empty, which is not the same as no entry: the copy still reaches the
    // pasteboard.
    EXPECT_EQ(pasteboard.texts, QStringList{QString()});

    click(QStringLiteral("next"));
    EXPECT_EQ(card().wordsText(), QStringLiteral("these words"));
    EXPECT_EQ(layouts, 1) << "a page that brings the words box has the panel measured again";
    choose(QStringLiteral("copy the words"));
    EXPECT_EQ(pasteboard.texts.last(), QStringLiteral("these words"));
}

TEST_F(ForThisCardTest, GIVEN_where_an_idea_was_said_THEN_the_reason_tells_it_only_when_said_here)
{
    MacIdea here = idea(QStringLiteral("budget"));
    here.saidInApp = QStringLiteral("Notes");
    here.saidInWindow = QStringLiteral("Plans");
    // The flag of each match picks the sentence. The first idea names its app and window in lower
    // case; the second has the flag off and gets the general reason.
    open({here, idea(QStringLiteral("elsewhere"))}, {true, false});
    EXPECT_EQ(card().reasonText(), QStringLiteral("you said this while in notes, in plans"));
    click(QStringLiteral("next"));
    EXPECT_EQ(card().reasonText(), QStringLiteral("sounds like what you're working on"));
}

TEST_F(ForThisCardTest, GIVEN_the_card_reopened_THEN_it_starts_again_at_the_first_offer)
{
    open(titled(3));
    // Leaves the first page, so that index 0 after reopening proves a fresh start.
    click(QStringLiteral("next"));
    model.click(); // closes
    model.click(); // opens again
    EXPECT_EQ(card().index(), 0);
    EXPECT_EQ(card().positionText(), QStringLiteral("1 of 3"));
}

} // namespace
