/*
 * Pins the geometry that puts the creature, its body and its card on a screen, in coordinates
 * whose y grows upwards. The tests chain the functions as the data flows: creatureFrame gives the
 * outer square, bodyFrame narrows it to the body, and cardFrame hangs a card on that body or
 * returns nothing. Further tests pick a home for a dropped creature, flip y for widgets and read
 * homes back from text. The numbers in the frame table follow from the shared laptop screen, so
 * they move with it.
 */
#include "app/Placement.h"

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::placement;

namespace {

// 1440 × 900 with a 25-point bar at the top: the visible area runs from y 0 to 875.
const Screen laptop{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)};

// With y growing upwards, origin is the lower left corner of the frame. offers matters in some
// phases only: at the right edge it moves a resting creature from x 1346 to 1326, but a listening
// one at the left edge stands at -39 with it, the exact mirror of 1309 without it.
struct FrameCase {
    Home home;
    Phase phase;
    bool offers;
    QPointF origin;
};

class CreatureFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(CreatureFrame, GIVEN_a_home_and_a_phase_THEN_the_creature_shows_as_much_as_it_is_busy)
{
    const FrameCase c = GetParam();
    const QRectF r = creatureFrame(c.home, c.phase, c.offers, laptop);
    EXPECT_EQ(r.topLeft(), c.origin) << toString(c.home).toStdString() << " " << toString(c.phase).toStdString();
    EXPECT_EQ(r.size(), QSizeF(170, 170));
}

// A frame flush with the right side would start at 1440 - 170 = 1270, so 1346 leaves 76 points off
// screen at rest, and 1309 leaves 39 while listening. The left edge mirrors this with -76 and -39.
INSTANTIATE_TEST_SUITE_P(Table, CreatureFrame,
                         testing::Values(FrameCase{Home::rightEdge, Phase::resting, false, {1346, 245}},
                                         FrameCase{Home::rightEdge, Phase::resting, true, {1326, 245}},
                                         FrameCase{Home::rightEdge, Phase::jar, false, {1326, 245}},
                                         FrameCase{Home::rightEdge, Phase::listening, false, {1309, 245}},
                                         FrameCase{Home::leftEdge, Phase::resting, false, {-76, 245}},
                                         FrameCase{Home::leftEdge, Phase::writing, false, {-56, 245}},
                                         FrameCase{Home::leftEdge, Phase::listening, true, {-39, 245}},
                                         FrameCase{Home::notch, Phase::listening, false, {635, 715}},
                                         FrameCase{Home::bottomRight, Phase::resting, false, {1300, -14}},
                                         FrameCase{Home::bottomLeft, Phase::list, true, {-30, -14}}));

TEST(CardPlacement, GIVEN_a_card_beside_a_resting_creature_at_the_right_edge_THEN_it_sits_left_of_the_body)
{
    const QRectF body = bodyFrame(creatureFrame(Home::rightEdge, Phase::resting, false, laptop), Phase::resting);
    EXPECT_EQ(body, QRectF(1408, 265, 46, 42));
    // The card overlaps the body by 12 points: 1408 + 12 - 260 = 1160.
    EXPECT_EQ(cardFrame(Home::rightEdge, body, {260, 150}, laptop), QRectF(1160, 251, 260, 150));
    const QRectF listening =
        bodyFrame(creatureFrame(Home::rightEdge, Phase::listening, false, laptop), Phase::listening);
    EXPECT_EQ(listening.size(), QSizeF(76, 69));
}

TEST(CardPlacement, GIVEN_cards_that_would_leave_the_visible_area_THEN_they_are_clamped)
{
    const QRectF notchBody = bodyFrame(creatureFrame(Home::notch, Phase::resting, false, laptop), Phase::resting);
    // At the notch the card hangs below the body; a very tall card would rise above the top.
    const auto tall = cardFrame(Home::notch, notchBody, {300, 900}, laptop);
    ASSERT_TRUE(tall);
    // top() is the smaller y, so the lower edge here. A 900-point card cannot fit into 875, and it
    // is the lower edge that is kept inside.
    EXPECT_EQ(tall->top(), 0);
    const auto normal = cardFrame(Home::notch, notchBody, {300, 200}, laptop);
    EXPECT_EQ(normal->top(), notchBody.top() - 200 + 10);
    const QRectF leftBody = bodyFrame(creatureFrame(Home::bottomLeft, Phase::resting, false, laptop), Phase::resting);
    const auto low = cardFrame(Home::bottomLeft, leftBody, {300, 120}, laptop);
    // Hung 14 points under the body, as at the right edge (265 to 251), the card would start below
    // 0.
    EXPECT_EQ(low->topLeft(), QPointF(leftBody.right() - 12, 0)) << "never below the visible area";
}

TEST(CardPlacement, GIVEN_a_card_of_40_points_or_less_THEN_it_is_not_shown)
{
    const QRectF body(100, 100, 46, 42);
    EXPECT_FALSE(cardFrame(Home::rightEdge, body, {40, 200}, laptop));
    EXPECT_FALSE(cardFrame(Home::rightEdge, body, {200, 40}, laptop));
    EXPECT_TRUE(cardFrame(Home::rightEdge, body, {41, 41}, laptop));
}

TEST(NearestHome, GIVEN_drops_THEN_the_nearest_home_wins_and_a_tie_keeps_the_earlier)
{
    auto centreOf = [](Home h) { return creatureFrame(h, Phase::resting, false, laptop).center(); };
    EXPECT_EQ(nearestHome(centreOf(Home::notch) + QPointF(30, -20), Phase::resting, false, laptop), Home::notch);
    EXPECT_EQ(nearestHome({10, 10}, Phase::resting, false, laptop), Home::bottomLeft);
    // Exactly halfway between the right edge and the bottom right corner: the edge comes first.
    const QPointF half = (centreOf(Home::rightEdge) + centreOf(Home::bottomRight)) / 2;
    // The centres are (1431, 330) and (1385, 71), so half is exactly (1408, 200.5) and no rounding
    // breaks the tie.
    EXPECT_EQ(nearestHome(half, Phase::resting, false, laptop), Home::rightEdge);
    EXPECT_EQ(nearestHome(half + QPointF(0, -1), Phase::resting, false, laptop), Home::bottomRight);
}

TEST(WidgetCoordinates, GIVEN_a_frame_THEN_it_flips_against_the_primary_screen_height)
{
    // The origin moves from the lower to the upper edge, so the height is subtracted too: 900 -
    // 245 - 170 = 485.
    EXPECT_EQ(toWidget(QRectF(1346, 245, 170, 170), 900), QRect(1346, 485, 170, 170));
    EXPECT_EQ(fromWidget({10, 900}, 900), QPointF(10, 0));
}

TEST(HomeNames, GIVEN_stored_texts_THEN_only_the_five_names_are_homes)
{
    for (Home h : allHomes)
        EXPECT_EQ(homeFromString(toString(h)), h);
    EXPECT_EQ(homeFromString(QString()), std::nullopt);
    EXPECT_EQ(homeFromString(QStringLiteral("RightEdge")), std::nullopt);
}

} // namespace
