/*
 * Paints the quiet text button and the two capsule buttons, and squishes the capsules while they
 * are pressed. CapsuleButton does the geometry, hit test and painting from a single squish value;
 * its subclasses supply the colours and decide how that value moves, at once in SoftButton and on
 * a spring in LiquoriceButton. Colours are resolved at each paint, so a change of appearance needs
 * only a repaint.
 */
#include "views/Buttons.h"

#include "creature/Fonts.h"
#include "creature/Palette.h"
#include "views/Spring.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace blumo {

namespace {

QFont labelFont()
{
    return uiFont(15, FontWeight::medium);
}

// The room kept each side of a capsule: its squish and a spring's overshoot past it (about 16 %
// at this damping) must not be cut by the widget's edge.
double squishRoom(double width)
{
    // A width of 200 gives 200 · 0.02 · 1.2 / 2 = 2.4, rounded up to 3, plus 1: 4 on each side.
    return std::ceil(width * (CapsuleButton::pressedWidth - 1) * 1.2 / 2) + 1;
}

QPainterPath capsulePath(const QRectF& rect)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Half the shorter side, so the ends are full half circles, also when a capsule is taller than
    // wide.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void repaintOnAppearance(QWidget* widget, QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        widget->update();
}

} // namespace

QuietButton::QuietButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setFont(labelFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QuietButton::setLabelColour(UiColor colour)
{
    colour_ = colour;
    update();
}

QSize QuietButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 8, std::max(minimumHeight, metrics.height())};
}

void QuietButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(isDown() ? pressedOpacity : 1.0);
    p.setFont(font());
    QColor colour = colour_.resolve(currentAppearance());
    // Scales the colour's own alpha, so a label that is already translucent fades further when
    // disabled.
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.4);
    p.setPen(colour);
    p.drawText(rect(), Qt::AlignCenter, text());
}

void QuietButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    repaintOnAppearance(this, event);
}

CapsuleButton::CapsuleButton(const QString& text, double height, QWidget* parent)
    : QAbstractButton(parent), height_(height)
{
    setText(text);
    setFont(labelFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(int(std::ceil(height_)));
}

// The height is added to the text's width to make room for the round ends. A text 100 wide in a
// height of 40 gives a capsule of 140 and, with 3 on each side, a widget of 146.
QSize CapsuleButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int h = std::max(int(std::ceil(height_)), metrics.height());
    const int w = metrics.horizontalAdvance(text()) + h;
    return {w + 2 * int(squishRoom(w)), h};
}

QSize CapsuleButton::minimumSizeHint() const
{
    return sizeHint();
}

// Worked out from the width the layout really gave, so it holds for stretched buttons too.
QRectF CapsuleButton::capsule() const
{
    const double room = squishRoom(width());
    return QRectF(rect()).adjusted(room, 0, -room, 0);
}

void CapsuleButton::setSquish(double squish)
{
    squish_ = squish;
    update();
}

// Tests the resting shape, not the squished one, so the edge does not move away under a pressed
// pointer. The half pixel aims at the middle of the pixel.
bool CapsuleButton::hitButton(const QPoint& pos) const
{
    return capsulePath(capsule()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void CapsuleButton::paintEvent(QPaintEvent*)
{
    const Colours c = colours();
    const QRectF shape = capsule();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = shape.center();
    // Moving the centre to the origin and back makes the scale act about the centre. The label is
    // drawn under the same transform and squishes along. At squish 1 the factors are 1.02 and
    // 0.96.
    p.translate(centre);
    p.scale(1 + (pressedWidth - 1) * squish_, 1 + (pressedHeight - 1) * squish_);
    p.translate(-centre);
    p.fillPath(capsulePath(shape), c.fill);
    // Drawn half a pixel inside, so the one-pixel line stays within the fill.
    if (c.outline.isValid())
        p.strokePath(capsulePath(shape.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(c.outline, 1));
    p.setFont(font());
    p.setPen(c.label);
    p.drawText(shape, Qt::AlignCenter, text());
}

void CapsuleButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    repaintOnAppearance(this, event);
}

SoftButton::SoftButton(const QString& text, double height, QWidget* parent) : CapsuleButton(text, height, parent)
{
    // Qt also emits released when a held pointer leaves the button and pressed when it returns, so
    // the squish follows the pointer.
    connect(this, &QAbstractButton::pressed, this, [this] { setSquish(1); });
    connect(this, &QAbstractButton::released, this, [this] { setSquish(0); });
}

CapsuleButton::Colours SoftButton::colours() const
{
    const Appearance a = currentAppearance();
    return {ui::card.resolve(a), ui::hairline.resolve(a), ui::ink.resolve(a)};
}

// The easing curve is the spring itself. It passes 1 on the way, and the animation then carries
// the squish beyond its end value; that is the overshoot squishRoom() allows for.
LiquoriceButton::LiquoriceButton(const QString& text, double height, QWidget* parent)
    : CapsuleButton(text, height, parent), spring_(new QVariantAnimation(this))
{
    spring_->setDuration(int(springSettles * 1000));
    QEasingCurve curve;
    curve.setCustomType([](qreal progress) { return springStep(progress * springSettles); });
    spring_->setEasingCurve(curve);
    connect(spring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setSquish(v.toDouble()); });
    connect(this, &QAbstractButton::pressed, this, [this] { springTo(1); });
    connect(this, &QAbstractButton::released, this, [this] { springTo(0); });
}

double LiquoriceButton::springStep(double t)
{
    // The namespace is needed: without it the name would find this member, which takes one
    // argument.
    return blumo::springStep(t, 0.25, 0.5);
}

void LiquoriceButton::springTo(double target)
{
    spring_->stop();
    // Starts from where the squish is now, so a quick release does not jump. Let go at 0.6, it
    // springs towards 0 and swings to about -0.1 before it rests.
    spring_->setStartValue(squish());
    spring_->setEndValue(target);
    spring_->start();
}

CapsuleButton::Colours LiquoriceButton::colours() const
{
    const Appearance a = currentAppearance();
    // The invalid colour in the middle means no outline.
    return {ui::liquorice.resolve(a), QColor(), ui::cream.resolve(a)};
}

} // namespace blumo
