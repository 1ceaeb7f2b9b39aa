/*
 * Paints a key's label inside a rounded frame, in a widget whose size follows from the label and
 * its font. Colours are resolved at each paint, so a palette change needs only a repaint.
 */
#include "views/KeyCap.h"

#include "creature/Fonts.h"
#include "creature/Palette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace blumo {

KeyCap::KeyCap(const QString& label, QWidget* parent) : QWidget(parent), label_(label)
{
    setFont(uiFont(13, FontWeight::medium));
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

QSize KeyCap::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounding up keeps a fractional text width from being clipped. A label 8.3 wide gives 9 + 14
    // = 23, which the minimum then lifts to 24.
    const int width = int(std::ceil(metrics.horizontalAdvance(label_))) + 2 * sidePadding;
    return {std::max(minimumWidth, width), std::max(minimumHeight, int(std::ceil(metrics.height())))};
}

void KeyCap::paintEvent(QPaintEvent*)
{
    const Appearance appearance = currentAppearance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen one unit wide straddles its path; the half-unit inset keeps the whole stroke inside
    // the widget.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outline, cornerRadius, cornerRadius);
    p.fillPath(shape, ui::paper.resolve(appearance));
    QColor edge = ui::ink.resolve(appearance);
    // The opacity scales the ink's own alpha instead of replacing it.
    edge.setAlphaF(float(edge.alphaF() * outlineOpacity));
    p.strokePath(shape, QPen(edge, 1));
    p.setFont(font());
    p.setPen(ui::ink.resolve(appearance));
    p.drawText(rect(), Qt::AlignCenter, label_);
}

void KeyCap::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
}

} // namespace blumo
