/*
 * Renders the buttons and the floating card to images and measures the pixels, so the tests judge
 * what is drawn as well as what the widgets report. Helpers find the bounds and the strongest
 * alpha of an image, send a mouse click, and swap the application palette for the length of a
 * scope. The tests that expect a light or dark colour hold such a swap while they render.
 */
#include "creature/Palette.h"
#include "views/Buttons.h"
#include "views/FloatingCard.h"

#include "views/Rendered.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace blumo;

namespace {

using test::rendered;

// The bounds of every pixel at least this opaque.
QRect opaqueBounds(const QImage& image, int alpha = 128)
{
    // Starts as a null rectangle, which has no effect on the first union, and comes back null when
    // no pixel is opaque enough. The default threshold of 128 leaves out faint edges and shadows,
    // while 1 takes in every pixel that is not fully clear.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= alpha)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

int maxAlpha(const QImage& image)
{
    // A fully clear or empty image gives 0.
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
}

// Switches the application to a dark or light desktop palette for the test's life.
class DesktopAppearance {
public:
    // The current palette is saved before the new one is set. Nested objects therefore have to end
    // in reverse order, which C++ scopes ensure for locals.
    explicit DesktopAppearance(Appearance appearance) : saved_(QApplication::palette())
    {
        QPalette palette = saved_;
        palette.setColor(QPalette::Window,
                         appearance == Appearance::dark ? QColor(0x30, 0x30, 0x30) : QColor(0xf0, 0xf0, 0xf0));
        QApplication::setPalette(palette);
    }
    ~DesktopAppearance() { QApplication::setPalette(saved_); }

private:
    QPalette saved_;
};

void click(QWidget& widget, QPoint at)
{
    // Both events go through sendEvent(), which returns once they are handled, so clicked() has
    // already been emitted when this function ends. The release lists no held buttons because the
    // left one has just gone up.
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

} // namespace

TEST(CapsuleButtons, GIVEN_a_pressed_soft_or_liquorice_button_THEN_it_is_wider_and_flatter)
{
    SoftButton soft(QStringLiteral("i used it"), 44);
    LiquoriceButton liquorice(QStringLiteral("again later"), 44);
    for (CapsuleButton* button : {static_cast<CapsuleButton*>(&soft), static_cast<CapsuleButton*>(&liquorice)}) {
        button->resize(300, 44);
        const QRect resting = opaqueBounds(rendered(*button));
        button->setDown(true);
        // setDown() changes the state without emitting pressed(), so the signal is sent by hand
        // for anything that listens to it. The same goes for released() below.
        emit button->pressed();
        // A button without an animation child is measured as it stands. With one, jumping to its
        // full duration avoids waiting for real time to pass.
        if (auto* spring = button->findChild<QVariantAnimation*>())
            spring->setCurrentTime(spring->duration()); // let the spring settle
        const QRect pressed = opaqueBounds(rendered(*button));
        EXPECT_NEAR(double(pressed.width()) / resting.width(), 1.02, 0.01);
        // The height gets a wider tolerance because a single pixel counts for more there: 1/44 is
        // about 0.023, against about 0.003 for 1/300 across the width.
        EXPECT_NEAR(double(pressed.height()) / resting.height(), 0.96, 0.03);
        // The squeeze is about the middle, so the centre must not move up or down.
        EXPECT_EQ(pressed.center().y(), resting.center().y());
        button->setDown(false);
        emit button->released();
    }
}

TEST(CapsuleButtons, GIVEN_the_spring_THEN_it_overshoots_once_and_settles_on_its_target)
{
    EXPECT_DOUBLE_EQ(LiquoriceButton::springStep(0), 0);
    double peak = 0;
    for (double t = 0; t < 0.3; t += 0.001)
        peak = std::max(peak, LiquoriceButton::springStep(t));
    // For a damping fraction of 0.5 the overshoot is exp(-0.5 * pi / sqrt(1 - 0.25)), about 0.163,
    // which puts the peak at 1.163.
    EXPECT_NEAR(peak, 1.163, 0.005); // damping fraction 0.5
    EXPECT_NEAR(LiquoriceButton::springStep(LiquoriceButton::springSettles), 1, 1e-3);
}

TEST(CapsuleButtons, GIVEN_a_click_THEN_only_the_capsule_takes_it)
{
    SoftButton button(QStringLiteral("i used it"), 44);
    button.resize(300, 44);
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    click(button, QPoint(150, 22));
    EXPECT_EQ(clicks, 1);
    const QRectF capsule = button.capsule();
    // The point lies inside the capsule's bounding box but beyond its curve. With ends of radius
    // 22 it would be 20 away from the centre of the curve on both axes, about 28.3 in all.
    click(button, (capsule.topLeft() + QPointF(2, 2)).toPoint()); // outside the rounded end
    EXPECT_EQ(clicks, 1);
}

TEST(QuietButtonTest, GIVEN_a_pressed_quiet_button_THEN_it_only_fades)
{
    QuietButton button(QStringLiteral("undo"));
    button.resize(button.sizeHint());
    EXPECT_GE(button.height(), 32);
    const QImage resting = rendered(button);
    button.setDown(true);
    const QImage pressed = rendered(button);
    // The threshold is 1 because a fade could push pixels below the default: alpha 200 times 0.6
    // is 120, under 128, and the bounds would seem to shrink.
    EXPECT_EQ(opaqueBounds(pressed, 1), opaqueBounds(resting, 1));
    // An alpha of 255 should drop to about 153, with 3 levels allowed for rounding.
    EXPECT_NEAR(maxAlpha(pressed), 0.6 * maxAlpha(resting), 3);
}

TEST(Appearance, GIVEN_a_dark_desktop_THEN_the_liquorice_button_is_light_with_dark_text)
{
    LiquoriceButton button(QStringLiteral("again later"), 44);
    button.resize(300, 44);
    const QPoint body(button.capsule().left() + 22, 22); // in the rounded end, clear of the label
    {
        // The inner scope restores the original palette before the dark one is set.
        DesktopAppearance light(Appearance::light);
        EXPECT_EQ(rendered(button).pixel(body), 0xFF2E2822u);
    }
    DesktopAppearance dark(Appearance::dark);
    const QImage image = rendered(button);
    EXPECT_EQ(image.pixel(body), 0xFFF6EBDDu);
    int darkest = 255;
    // No single pixel is sure to fall on a letter, so the middle row is searched for its darkest
    // one. The button's own colour has a grey value of about 236, so a result below 80 has to come
    // from the label.
    for (int x = 100; x < 200; ++x)
        darkest = std::min(darkest, qGray(image.pixel(x, 22)));
    EXPECT_LT(darkest, 80) << "the cream label is dark in the dark";
}

TEST(FloatingCardTest, GIVEN_a_card_THEN_its_surface_holds_the_padded_content_over_a_shadow_in_a_clear_margin)
{
    auto* label = new QLabel(QStringLiteral("kept"));
    FloatingCard card(12, label);
    card.resize(200, 100);
    card.show();
    // A margin of 18 and a padding of 12 put the label at 30. It loses 60 in each direction, so
    // 200 by 100 leaves 140 by 40.
    EXPECT_EQ(label->geometry(), QRect(30, 30, 140, 40));
    // The surface lies inside the margin alone: 200 - 36 is 164 and 100 - 36 is 64.
    EXPECT_EQ(card.surface(), QRectF(18, 18, 164, 64));

    DesktopAppearance light(Appearance::light);
    const QImage image = rendered(card);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // Row 24 lies in the padding, between the surface's top at 18 and the label's at 30, so it
    // shows the bare card colour.
    EXPECT_EQ(image.pixel(100, 24), ui::card.resolve(Appearance::light).rgba());
    // The shadow falls below the card, not above it.
    EXPECT_GT(qAlpha(image.pixel(100, 90)), qAlpha(image.pixel(100, 10)));
    // Rows 90 and 10 are each 8 pixels outside the surface, which spans 18 to 82, so the
    // comparison above is between equal distances. This line rules out a card with no shadow there
    // at all.
    EXPECT_GT(qAlpha(image.pixel(100, 90)), 0);
}
