/*
 * Checks how the creature widget paints and when its frame clock runs. The tests set a motion,
 * move a fake clock through the manual scheduler and let Qt deliver the paints, then compare
 * rendered images or count paints and fired timers. The scheduler advances the same clock the view
 * reads, so a frame's time and its timer cannot drift apart. The smaller LittleBlumo widget is
 * compared in the same way, as a drawing that doesn't move.
 */
#include "creature/CreatureDrawing.h"
#include "views/LittleBlumo.h"
#include "views/SquishyView.h"

#include "fakes/FakeClock.h"
#include "fakes/ManualScheduler.h"
#include "views/Rendered.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

using namespace blumo;

namespace {

using test::rendered;

// The lowest row with a nearly opaque pixel: the bottom of the body.
int bodyBottom(const QImage& image)
{
    // Rows are read from the bottom up, so the first hit is the lowest. The threshold passes over
    // translucent pixels, and an image without a nearly opaque pixel gives -1.
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= 250)
                return y;
    return -1;
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget, so counting a paint doesn't stop it from
        // happening.
        return false;
    }
};

class CreatureViewTest : public ::testing::Test {
protected:
    // The order matters: the scheduler keeps the clock's address and the view takes both, so each
    // has to be constructed before the next and destroyed after it.
    test::FakeClock clock;
    test::ManualScheduler scheduler{&clock};
    SquishyView view{clock, scheduler};

    void SetUp() override { view.resize(170, 170); }

    // Frame by frame, letting the widget paint what it asked for.
    void play(double seconds)
    {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            // One frame at a time, with the events delivered in between. Qt merges repeated update
            // requests into one paint, so a single long advance would make the paint counts far
            // too low.
            scheduler.advance(1.0 / 60);
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

TEST_F(CreatureViewTest, GIVEN_a_shown_blumo_THEN_its_frame_is_transparent_around_an_opaque_body)
{
    view.setMotion(Motion::rest, clock.monotonic());
    view.show();
    const QImage frame = rendered(view);
    EXPECT_EQ(qAlpha(frame.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(frame.pixel(169, 0)), 0);
    EXPECT_EQ(qAlpha(frame.pixel(0, 169)), 0);
    EXPECT_EQ(qAlpha(frame.pixel(85, 80)), 255);
    // Pixel for pixel the same as the drawing function's own result for the rest pose, so the
    // widget adds nothing around it and takes nothing away.
    EXPECT_EQ(frame, renderCreature(QSize(170, 170), CreatureLook{Tone::cherry, false, false, 0.22}, restParams()));
}

TEST_F(CreatureViewTest, GIVEN_a_landing_WHEN_the_clock_moves_THEN_the_frame_follows_it)
{
    view.setMotion(Motion::land, clock.monotonic());
    view.show();
    const int falling = bodyBottom(rendered(view));
    play(1.0);
    const int landed = bodyBottom(rendered(view));
    const CreatureFit fit = fitCreature(QSizeF(170, 170), 0.22);
    // Rows count downwards, so a smaller number is higher up: the body starts more than 30 pixels
    // above where it lands.
    EXPECT_LT(falling, landed - 30);
    EXPECT_NEAR(landed, fit.floorY(), 2.0); // the last fully opaque row
}

TEST_F(CreatureViewTest, GIVEN_reduce_motion_or_a_hidden_view_THEN_the_frame_clock_stops_and_the_shape_rests)
{
    // A moving motion at full level, so that a clock standing still below comes from the hidden
    // view or the reduced motion and not from having nothing to animate.
    view.setMotion(Motion::knead, clock.monotonic());
    view.setLevel(1);
    EXPECT_EQ(scheduler.pendingTimers(), 0u) << "not shown yet";
    view.show();
    EXPECT_EQ(scheduler.pendingTimers(), 1u);

    view.setReduceMotion(true);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    play(0.3);
    // The knead and the level are still set, yet the picture is the rest pose: reducing motion
    // replaces the shape and does not just freeze the last frame.
    EXPECT_EQ(rendered(view),
              renderCreature(QSize(170, 170), CreatureLook{Tone::cherry, false, false, 0.22}, restParams()));

    // The clock starts again without a new setMotion(), so the view has to remember the motion it
    // was given.
    view.setReduceMotion(false);
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
    view.hide();
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(CreatureViewTest, GIVEN_a_resting_blumo_THEN_it_paints_only_while_its_shape_visibly_changes)
{
    PaintCounter counter;
    view.installEventFilter(&counter);
    view.setMotion(Motion::rest, clock.monotonic());
    view.show();
    QCoreApplication::processEvents();

    // Drops the paint that came from showing the view, which would otherwise hide whether the
    // breath's still start paints at all.
    counter.paints = 0;
    play(0.45); // each breath begins by holding still for half a second
    EXPECT_EQ(counter.paints, 0);
    play(1.65); // the swell: a step for about every third of a pixel an edge moves, a dozen a second
    EXPECT_GT(counter.paints, 18);
    EXPECT_LT(counter.paints, 60);
    play(4.9);
    // 0.45, 1.65 and 4.9 seconds have been played, so this count covers the breath from about 7.0
    // to 9.9 seconds.
    counter.paints = 0;
    play(2.9); // the end of the slow release: a few frames a second
    EXPECT_GT(counter.paints, 0);
    EXPECT_LT(counter.paints, 20);

    // Over whole breaths the clock wakes up little more often than a step is drawn.
    counter.paints = 0;
    // The scheduler's count only grows, so the wake-ups of this stretch are the difference. With
    // 40 paints, for example, fewer than 60 wake-ups are allowed; a clock running at full rate
    // would fire about 1800 times in 30 seconds.
    const size_t ticks = scheduler.firedTimers();
    play(30);
    const size_t woken = scheduler.firedTimers() - ticks;
    EXPECT_GT(counter.paints, 30);
    EXPECT_LT(double(woken), 1.5 * counter.paints) << woken << " wake-ups for " << counter.paints << " steps";
}

TEST_F(CreatureViewTest, GIVEN_a_clock_slowed_by_a_still_breath_WHEN_a_new_motion_starts_THEN_its_frames_come_at_once)
{
    PaintCounter counter;
    view.installEventFilter(&counter);
    view.setMotion(Motion::rest, clock.monotonic());
    view.show();
    play(0.45); // the breath holds still: the clock has slowed down
    QCoreApplication::processEvents();

    counter.paints = 0;
    view.setMotion(Motion::dent, clock.monotonic());
    // The scheduler is not advanced here, so this paint can only come from setMotion() asking for
    // it, not from the slowed timer.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1) << "the first frame of the new motion is drawn at once";
    const size_t ticks = scheduler.firedTimers();
    scheduler.advance(1.0 / 60);
    QCoreApplication::processEvents();
    // Exactly one timer fires: the long wait has to give way to a normal frame, and the old timer
    // must not go on beside the new one.
    EXPECT_EQ(scheduler.firedTimers(), ticks + 1) << "the next frame is due one frame period later";
}

TEST_F(CreatureViewTest, GIVEN_the_still_variant_THEN_it_is_drawn_once_undeformed_whatever_the_motion_or_clock)
{
    view.setStill(true);
    view.setMotion(Motion::knead, clock.monotonic());
    view.setLevel(1);
    view.show();
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    const QImage first = rendered(view);
    play(0.5);
    EXPECT_EQ(rendered(view), first);
    EXPECT_EQ(first, renderCreature(QSize(170, 170), CreatureLook{Tone::cherry, false, false, 0.22}, restParams()));

    // It is given neither a clock nor a scheduler, so its picture has to be complete on the first
    // paint.
    LittleBlumo little(Tone::mint);
    little.resize(64, 58);
    little.show();
    EXPECT_EQ(rendered(little),
              renderCreature(QSize(64, 58), CreatureLook{Tone::mint, false, false, 0.1}, restParams()));
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(CreatureViewTest, GIVEN_a_screen_reader_THEN_the_creatures_are_not_announced)
{
    LittleBlumo little;
    for (QWidget* w : {static_cast<QWidget*>(&view), static_cast<QWidget*>(&little)}) {
        // Qt keeps the interface it returns in its own cache, so the test must not delete it.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->state().invisible);
        EXPECT_TRUE(a->text(QAccessible::Name).isEmpty());
    }
}
