#include "views/LittleBlumo.h"

#include "creature/CreatureDrawing.h"
#include "views/Unspoken.h"

#include <QPainter>

#include <cmath>

namespace blumo {

LittleBlumo::LittleBlumo(Tone tone, QWidget* parent) : QWidget(parent), tone_(tone)
{
    hideFromScreenReaders(this);
    setAttribute(Qt::WA_NoSystemBackground);
}

void LittleBlumo::setTone(Tone tone)
{
    if (tone_ == tone)
        return;
    tone_ = tone;
    drawn_ = QImage();
    update();
}

QSize LittleBlumo::sizeHint() const
{
    return {30, 27};
}

void LittleBlumo::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
    if (pixels.isEmpty())
        return;
    if (drawn_.size() != pixels) {
        drawn_ = renderCreature(pixels, CreatureLook{tone_, false, false, margin}, restParams());
        drawn_.setDevicePixelRatio(dpr);
    }
    QPainter(this).drawImage(QPointF(0, 0), drawn_);
}

} // namespace blumo
