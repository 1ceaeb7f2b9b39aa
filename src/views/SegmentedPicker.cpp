/*
 * Paints a capsule split into equal segments and keeps the index of the chosen one. Mouse presses
 * and the left and right keys go through setCurrent, which checks the index, stores it, repaints
 * and emits the signal. Painting and hit testing both take their geometry from segmentRect, so
 * what is drawn and what can be clicked agree.
 */
#include "views/SegmentedPicker.h"

#include "creature/Fonts.h"
#include "creature/Palette.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace blumo {

namespace {

constexpr int inset = 2;

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    const double radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

SegmentedPicker::SegmentedPicker(const QStringList& segments, QWidget* parent) : QWidget(parent), segments_(segments)
{
    setFont(uiFont(13, FontWeight::medium));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SegmentedPicker::setCurrent(int index)
{
    // The arrow keys pass current_ - 1 or + 1 unchecked and rely on this test: at either end
    // nothing happens, with no wrapping round. Choosing the current segment again emits nothing.
    if (index < 0 || index >= segments_.size() || index == current_)
        return;
    current_ = index;
    setAccessibleDescription(segments_[index]);
    update();
    emit currentChanged(index);
}

QRect SegmentedPicker::segmentRect(int index) const
{
    const QRect inner = rect().adjusted(inset, inset, -inset, -inset);
    // At least 1, so an empty list cannot divide by zero.
    const int n = int(std::max<qsizetype>(1, segments_.size()));
    // Multiplying before dividing leaves no gaps: 166 wide in 3 segments gives edges at 0, 55, 110
    // and 166.
    const int left = inner.left() + inner.width() * index / n;
    const int right = inner.left() + inner.width() * (index + 1) / n;
    return QRect(left, inner.top(), right - left, inner.height());
}

QSize SegmentedPicker::sizeHint() const
{
    return {170, QFontMetrics(font()).height() + 12};
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    const Appearance a = currentAppearance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsule(QRectF(rect())), ui::hairline.resolve(a));
    p.fillPath(capsule(QRectF(segmentRect(current_))), ui::card.resolve(a));
    p.setFont(font());
    for (int i = 0; i < segments_.size(); ++i) {
        p.setPen((i == current_ ? ui::ink : ui::muted).resolve(a));
        p.drawText(segmentRect(i), Qt::AlignCenter, segments_[i]);
    }
    if (hasFocus()) {
        p.setPen(QPen(ui::accent.resolve(a), 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen's 1.5 so the widget's edge does not cut the ring.
        p.drawPath(capsule(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75)));
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event)
{
    for (int i = 0; i < segments_.size(); ++i)
        if (segmentRect(i).contains(event->position().toPoint()))
            setCurrent(i);
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left)
        setCurrent(current_ - 1);
    else if (event->key() == Qt::Key_Right)
        setCurrent(current_ + 1);
    else
        QWidget::keyPressEvent(event);
}

void SegmentedPicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        update();
}

} // namespace blumo
