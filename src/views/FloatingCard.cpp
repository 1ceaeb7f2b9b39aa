/*
 * Paints the rounded surface, edge and shadow around a card's content, which the layout keeps
 * clear of the shadow margin and the padding. The shadow is blurred once into an image of the
 * widget's pixel size and reused by later paints; the surface and edge are drawn fresh over it in
 * the current colours.
 */
#include "views/FloatingCard.h"

#include "creature/CoverageMask.h"
#include "creature/Palette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace blumo {

namespace {

constexpr double shadowOpacity = 0.12;
constexpr double shadowBlur = 15;
constexpr double shadowDrop = 10;

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

FloatingCard::FloatingCard(double padding, QWidget* content, QWidget* parent)
    : QWidget(parent), padding_(padding), content_(content)
{
    setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QVBoxLayout(this);
    // With a padding of 18 the content starts 18 + 18 = 36 from each side of the widget.
    const int inset = shadowMargin + int(std::lround(padding));
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
    if (content_)
        layout->addWidget(content_);
}

QRectF FloatingCard::surface() const
{
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void FloatingCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
}

void FloatingCard::paintEvent(QPaintEvent*)
{
    const QRectF card = surface();
    // A widget no more than 36 wide or high has no surface left between its margins.
    if (card.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    const QSize pixels(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
    // Only a new pixel size rebuilds the shadow; it is black in every appearance, so a palette
    // change can keep it.
    if (shadow_.size() != pixels) {
        shadow_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        shadow_.fill(Qt::transparent);
        const QRectF dropped = card.translated(0, shadowDrop);
        // The mask works in device pixels, so position, size, radius and blur are all scaled by
        // the pixel ratio.
        const QRectF device(dropped.topLeft() * dpr, dropped.size() * dpr);
        const double sigma = shadowBlur * dpr;
        const int reach = CoverageMask::blurReach(sigma);
        CoverageMask mask(device.toAlignedRect().adjusted(-reach, -reach, reach, reach), CoverageMask::cellFor(sigma));
        mask.paint(roundedRect(device, cornerRadius * dpr));
        mask.blur(sigma);
        mask.composite(shadow_, Qt::black, shadowOpacity);
        // Set after the mask is composited; it makes drawImage() below show the image at the
        // widget's logical size.
        shadow_.setDevicePixelRatio(dpr);
    }

    const Appearance appearance = currentAppearance();
    QPainter p(this);
    p.drawImage(QPointF(0, 0), shadow_);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedRect(card, cornerRadius);
    p.fillPath(shape, ui::card.resolve(appearance));
    // Inset by half the pen's width, so the 1 wide line lies wholly inside the surface.
    p.strokePath(roundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5),
                 QPen(ui::hairline.resolve(appearance), 1));
}

} // namespace blumo
