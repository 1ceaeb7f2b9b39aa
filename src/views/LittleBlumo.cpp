/*
 * Paints a motionless creature from a pixmap cache shared by the whole process. A tone change only
 * schedules a repaint; paintEvent then asks still() for the picture, which renders on a cache
 * miss.
 */
#include "views/LittleBlumo.h"

#include "creature/CreatureDrawing.h"
#include "views/Unspoken.h"

#include <QHash>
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
    update();
}

QSize LittleBlumo::sizeHint() const
{
    return {30, 27};
}

QPixmap LittleBlumo::still(Tone tone, QSize size, qreal dpr)
{
    // Rendering happens at device resolution: 30 by 27 at a ratio of 1.5 becomes 45 by 41 pixels.
    // An empty size yields a null pixmap, which paintEvent skips.
    const QSize pixels(int(std::lround(size.width() * dpr)), int(std::lround(size.height() * dpr)));
    if (pixels.isEmpty())
        return {};
    // Seven tones at the few sizes the views use; a bound keeps odd sizes from piling up.
    static QHash<quint64, QPixmap> drawn;
    // The tone sits above bit 48, with width and height in 24 bits each below it, so the parts
    // cannot overlap.
    const quint64 key =
        quint64(tone) << 48 | quint64(pixels.width() & 0xFFFFFF) << 24 | quint64(pixels.height() & 0xFFFFFF);
    if (const auto found = drawn.constFind(key); found != drawn.constEnd())
        return *found;
    // Pixmaps share their data by reference count, so copies already handed out survive the
    // clearing.
    if (drawn.size() >= 128)
        drawn.clear();
    QPixmap pixmap = QPixmap::fromImage(renderCreature(pixels, CreatureLook{tone, false, false, margin}, restParams()));
    pixmap.setDevicePixelRatio(dpr);
    drawn.insert(key, pixmap);
    return pixmap;
}

void LittleBlumo::paintEvent(QPaintEvent*)
{
    const QPixmap pixmap = still(tone_, size(), devicePixelRatioF());
    if (!pixmap.isNull())
        QPainter(this).drawPixmap(QPointF(0, 0), pixmap);
}

} // namespace blumo
