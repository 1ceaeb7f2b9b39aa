/*
 * Checks the card that asks for access to window names, built directly on the fixture's model and
 * settings and a fake accessibility service, with no card host between them. A parameterised test
 * presses one of the two buttons, then reads the prompt count, the stored answer and the phase. It
 * enters the asking phase before it builds the card, so the move to resting comes from the button.
 * A plain test compares the card's wording and width.
 */
#include "views/AskCard.h"

#include "views/CardText.h"

#include "fakes/FakeAccessibility.h"
#include "views/CompanionFixture.h"

#include <QAbstractButton>

using namespace blumo;
using namespace blumo::test;

namespace {

struct AnswerCase {
    const char* name;
    bool allow;
    bool alreadyTrusted;
    // Follows the button alone: both allow rows expect 1, even with access already granted, and
    // not now expects 0.
    int prompts;
};

class AskCardTest : public CompanionFixture, public testing::WithParamInterface<AnswerCase> {
protected:
    FakeAccessibility accessibility;
};

TEST_P(AskCardTest, GIVEN_the_asking_card_WHEN_answered_THEN_it_closes_and_the_question_is_recorded_as_asked)
{
    const AnswerCase& c = GetParam();
    accessibility.trusted = c.alreadyTrusted;
    enter(Phase::asking);
    AskCard card(model, accessibility, settings);
    card.show();
    // Read after show(), so that layouts asked for by the phase change or by showing the card
    // don't count; the click has to add exactly one.
    const int before = layouts;

    (c.allow ? card.allowButton() : card.notNowButton())->click();

    EXPECT_EQ(accessibility.prompts, c.prompts) << "only allowing goes on to the desktop's prompt";
    EXPECT_EQ(settings.boolValue(QStringLiteral("askedForContext")), true);
    EXPECT_EQ(model.phase(), Phase::resting);
    EXPECT_EQ(layouts, before + 1);
}

INSTANTIATE_TEST_SUITE_P(AskCard, AskCardTest,
                         testing::Values(AnswerCase{"allow", true, false, 1},
                                         AnswerCase{"allow_when_already_granted", true, true, 1},
                                         AnswerCase{"not_now", false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

using AskCardText = CompanionFixture;

TEST_F(AskCardText, GIVEN_the_ask_card_THEN_it_explains_before_it_asks)
{
    FakeAccessibility accessibility;
    AskCard card(model, accessibility, settings);
    QStringList texts;
    // The texts are compared in the order findChildren returns them, so an added, dropped or moved
    // line fails as well as a reworded one.
    for (const CardText* text : card.findChildren<CardText*>())
        texts << text->text();
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("ideas for what you're working on?"),
                           QStringLiteral("blumo looks at the name of the app and window you're in, on this computer."),
                           QStringLiteral("it never takes screenshots and never keeps what's on your screen."),
                           QStringLiteral("banking, passwords and private windows are always skipped.")}));
    EXPECT_EQ(card.allowButton()->text(), QStringLiteral("allow window names"));
    EXPECT_EQ(card.notNowButton()->text(), QStringLiteral("not now"));
    EXPECT_EQ(card.content()->width(), AskCard::width);
    EXPECT_EQ(accessibility.prompts, 0) << "showing the card asks nothing yet";
}

} // namespace
