/*
 * Supplies a QIcon whose picture is rendered on demand instead of being scaled from stored
 * bitmaps. pixmap() clears a canvas and hands it to paint(), which renders the creature at the
 * device's real resolution and centres it in the rectangle.
 */
#include "creature/AppIcon.h"

#include "creature/CreatureDrawing.h"

#include <QIconEngine>
#include <QPainter>

namespace blumo {

namespace {

class CreatureIconEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Counted in device pixels: a 24 by 24 rectangle at ratio 2 renders 48 pixels a side. At
        // least 1, so an empty rectangle still gives a valid image size.
        const int side = qMax(1, qRound(qMin(rect.width(), rect.height()) * ratio));
        QImage image = renderCreature(QSize(side, side), CreatureLook{Tone::cherry, false, false, panelMargin},
                                      frameParams(Motion::rest, 0, 0, 0, false));
        if (mode == QIcon::Disabled)
            image =
                image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // Back in logical units, centred along the longer side: a 30 by 20 rectangle at ratio 1
        // puts a 20 pixel image 5 to the right.
        const QRectF target(
            QPointF(rect.x() + (rect.width() - side / ratio) / 2, rect.y() + (rect.height() - side / ratio) / 2),
            QSizeF(side / ratio, side / ratio));
        painter->drawImage(target, image);
    }

    // A fresh pixmap holds whatever memory it was given: it starts clear here.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    // The engine holds no state, so a new one is a full copy.
    QIconEngine* clone() const override { return new CreatureIconEngine; }
    QString key() const override { return QStringLiteral("blumo-creature"); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}};
    }
};

} // namespace

QIcon appIcon()
{
    // The QIcon takes ownership of the engine.
    return QIcon(new CreatureIconEngine);
}

} // namespace blumo
