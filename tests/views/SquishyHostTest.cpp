/*
 * Sends made-up mouse events, phases and offers to the blumo's box and checks what the model, the
 * box and its callbacks do in answer. The pointer is given by its place on the screen and turned
 * into a local place through panelAt, so a test can move the panel under the pointer as a real
 * drag does. A press in the hit area ends as a click or, from 4 points of travel, as a drag; the
 * model's phase and the recorded drags and drops tell which. The last test checks that a
 * recorder's readings and change signals are passed on.
 */
#include "views/SquishyHost.h"

#include "views/CardHost.h"
#include "views/SquishyView.h"

#include "views/CompanionFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QVariantAnimation>

using namespace blumo;
using namespace blumo::test;

namespace {

class SquishyHostTest : public CompanionFixture {
protected:
    SquishyHostTest()
    {
        setKeptBefore(true);
        // The callbacks only take notes. The panel does not move by itself here, so a test that
        // needs it to must change panelAt.
        host.drag = [this](QPointF at) { drags.push_back(at); };
        host.dropped = [this] { ++drops; };
    }

    // The panel sits at panelAt on the screen; the pointer's place on the screen is what counts.
    void mouse(QEvent::Type type, QPointF screen, Qt::MouseButtons buttons)
    {
        const QPointF local = screen - panelAt;
        // Qt reports a move with no button of its own; the held ones are in buttons. A release no
        // longer lists the button that was let go.
        QMouseEvent event(type, local, local, screen, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(&host, &event);
    }
    void press(QPointF screen) { mouse(QEvent::MouseButtonPress, screen, Qt::LeftButton); }
    void moveHeld(QPointF screen) { mouse(QEvent::MouseMove, screen, Qt::LeftButton); }
    void hover(QPointF screen) { mouse(QEvent::MouseMove, screen, Qt::NoButton); }
    void release(QPointF screen) { mouse(QEvent::MouseButtonRelease, screen, Qt::NoButton); }
    // Rounded to a whole point and counted from panelAt as it is now, so the result moves along
    // with the panel.
    QPointF centre() const { return host.hitArea().center().toPoint() + panelAt; }

    SquishyHost host{model, readings, clock, scheduler};
    QPointF panelAt{1200, 500};
    std::vector<QPointF> drags;
    int drops = 0;
};

TEST_F(SquishyHostTest, GIVEN_a_press_and_release_that_moves_less_than_4_points_THEN_it_is_a_click)
{
    press(centre());
    moveHeld(centre() + QPointF(2, 3)); // 3.6 points
    release(centre() + QPointF(2, 3));
    EXPECT_EQ(model.phase(), Phase::jar) << "a click on the resting blumo with nothing offered opens the jar";
    EXPECT_TRUE(drags.empty());
    EXPECT_EQ(drops, 0);
}

TEST_F(SquishyHostTest, GIVEN_a_press_that_moves_4_points_THEN_it_drags_the_panel_and_drops_once)
{
    press(centre());
    // Exactly 4 points, the shortest way that counts as a drag.
    moveHeld(centre() + QPointF(0, 4));
    EXPECT_TRUE(host.dragging());
    EXPECT_EQ(model.motion(), Motion::stretch);
    const double stretchedAt = model.motionStart();
    // Time has to pass here, or a stretch that started again at the next move would have the same
    // start and go unseen.
    clock.advance(0.1);

    // The panel follows the pointer, so the pointer stays over the same spot of the blumo.
    panelAt += QPointF(-30, 40);
    // The panel has moved by (-30, 40) and centre with it, so the local place is the one first
    // pressed. Travel measured inside the widget would be zero; only the screen place shows the
    // drag.
    moveHeld(centre());
    release(centre());

    // One report for each move and none for the release. It stops the test on failure because back
    // needs an entry.
    ASSERT_EQ(drags.size(), 2u);
    EXPECT_EQ(drags.back(), centre()) << "the pointer's place on the screen";
    EXPECT_EQ(model.motionStart(), stretchedAt) << "the stretch starts once per drag";
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(host.dragging());
    EXPECT_EQ(model.phase(), Phase::resting) << "a drag is no click";
}

TEST_F(SquishyHostTest, GIVEN_a_press_outside_the_hit_area_THEN_nothing_happens)
{
    // 5 points in from the corner is inside the frame but outside the hit area, which starts 13.8
    // points in. The move of 20 points then shows that such a press cannot turn into a drag.
    const QPointF corner = host.blumoFrame().topLeft() + panelAt + QPointF(5, 5);
    press(corner);
    moveHeld(corner + QPointF(20, 0));
    release(corner + QPointF(20, 0));
    EXPECT_EQ(model.phase(), Phase::resting);
    EXPECT_TRUE(drags.empty());
}

TEST_F(SquishyHostTest, GIVEN_the_pointer_enters_and_leaves_THEN_hovering_follows_and_the_blumo_dents)
{
    // Layouts may have been counted while the fixture was set up, so the count starts afresh.
    layouts = 0;
    hover(centre());
    EXPECT_TRUE(model.hovering());
    EXPECT_EQ(model.motion(), Motion::dent);
    EXPECT_EQ(layouts, 1);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&host, &leave);
    EXPECT_FALSE(model.hovering());
    EXPECT_EQ(layouts, 2);
}

TEST_F(SquishyHostTest, GIVEN_ideas_on_offer_WHEN_hovering_THEN_no_dent_but_the_tag_shows)
{
    CardHost card(model, cardServices());
    offer(2);
    // Lets the time of the tag that comes with new offers run out. The check for no bubble then
    // makes sure that the tag seen later is due to the hovering.
    scheduler.advance(BlumoModel::tagSeconds);
    ASSERT_EQ(card.bubble(), CardHost::Bubble::none);

    hover(centre());
    EXPECT_EQ(model.motion(), Motion::lean);
    EXPECT_EQ(card.bubble(), CardHost::Bubble::tag);
}

TEST_F(SquishyHostTest, GIVEN_each_phase_THEN_the_blumo_has_its_size_and_hit_area)
{
    // The frame is centred on x = 85 and stands on y = 170, so its top left is near (43.9, 95).
    // The listening frame below keeps the same centre and foot and grows upwards and sideways.
    EXPECT_EQ(host.blumoFrame(), QRectF(85 - 82.143 / 2, 170 - 75, 82.143, 75));
    EXPECT_EQ(host.hitArea(), host.blumoFrame().adjusted(13.8, 13.8, -13.8, -13.8));

    host.show();
    enter(Phase::listening);
    auto* spring = host.findChild<QVariantAnimation*>();
    ASSERT_NE(spring, nullptr);
    // No event loop runs here to drive the animation, so it is moved to its end by hand; otherwise
    // the frame would not have its final size.
    spring->setCurrentTime(spring->duration()); // let the spring settle
    EXPECT_EQ(host.blumoFrame(), QRectF(85 - 135.714 / 2, 170 - 123.214, 135.714, 123.214));
    EXPECT_EQ(host.hitArea(), host.blumoFrame().adjusted(22.8, 22.8, -22.8, -22.8));
    EXPECT_TRUE(host.blumo().glow());
    EXPECT_EQ(host.blumo().geometry(), host.blumoFrame().toRect());

    readings.setLevel(0.7);
    EXPECT_EQ(host.blumo().level(), 0.7);
}

TEST_F(SquishyHostTest, GIVEN_many_offers_THEN_at_most_3_blobs_lean_inward_until_the_phase_leaves_resting)
{
    offer(5);
    EXPECT_EQ(host.offerStack().size(), 3);
    EXPECT_EQ(host.offerStack().front(), model.offers().front().idea.tone);
    const QRectF right = host.offerStackFrame();
    // The stack stands 14 points towards the inside of the screen, at x = 71 for the right edge
    // and 99 for the left. Three blobs of 22 that overlap by 8 are 50 wide.
    EXPECT_DOUBLE_EQ(right.center().x(), 85 - 14);
    EXPECT_DOUBLE_EQ(right.bottom(), 170 - 38);
    EXPECT_DOUBLE_EQ(right.width(), 3 * 22 - 2 * 8);
    EXPECT_FALSE(host.blumo().mirrored());

    model.setHome(Home::leftEdge);
    EXPECT_DOUBLE_EQ(host.offerStackFrame().center().x(), 85 + 14);
    EXPECT_TRUE(host.blumo().mirrored());

    enter(Phase::listening);
    EXPECT_TRUE(host.offerStack().isEmpty());
}

TEST_F(SquishyHostTest, GIVEN_a_screen_reader_THEN_the_box_is_one_button_named_for_what_the_blumo_does)
{
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(&host);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    // No children, so a screen reader does not meet the view inside the box as a second element.
    EXPECT_EQ(button->childCount(), 0);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("blumo"));

    enter(Phase::listening);
    // Asked of the same interface as before, so the name has to be worked out from the current
    // phase.
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("blumo, listening. tap to pause"));
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(recorder.paused) << "pressing the button is a click: it pauses the take";
}

} // namespace

namespace {

// A recorder as the views meet it: readings with change signals.
class MeteredRecorder : public QObject {
    Q_OBJECT
public:
    // These readings are unlike the usual defaults of 0 and false, so a reading that was never
    // passed on would be noticed.
    double level() const { return 0.25; }
    double elapsed() const { return 61; }
    bool paused() const { return true; }
signals:
    // moc writes the bodies of these signals. As the class lives in a .cpp file,
    // SquishyHostTest.moc must be included at the end, or the test would not link.
    void levelChanged();
    void elapsedChanged();
    void pausedChanged();
};

TEST(RecorderReadingsOf, GIVEN_a_recorder_THEN_its_readings_and_their_changes_come_through)
{
    MeteredRecorder recorder;
    RecorderReadingsOf<MeteredRecorder> readings(recorder);
    int changes = 0;
    // The three signals have the same type, so one loop can connect them all to the same counter.
    for (auto changed :
         {&RecorderReadings::levelChanged, &RecorderReadings::elapsedChanged, &RecorderReadings::pausedChanged})
        QObject::connect(&readings, changed, [&] { ++changes; });

    emit recorder.levelChanged();
    emit recorder.elapsedChanged();
    emit recorder.pausedChanged();

    EXPECT_EQ(changes, 3);
    EXPECT_EQ(readings.level(), 0.25);
    EXPECT_EQ(readings.elapsed(), 61);
    EXPECT_TRUE(readings.paused());
}

} // namespace

#include "SquishyHostTest.moc"
