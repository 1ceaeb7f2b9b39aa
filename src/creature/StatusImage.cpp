#include "creature/StatusImage.h"

#include "creature/Outline.h"

#include <QPainter>

#include <algorithm>
#include <limits>

namespace blumo {

QPainterPath statusOutline()
{
    // Computed once: the outline never changes, and the panel may ask for the picture often.
    static const QPainterPath path = [] {
        std::vector<QPointF> points = outlinePoints(restParams());
        double minX = std::numeric_limits<double>::max(), minY = minX;
        double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
        for (const QPointF& p : points) {
            minX = std::min(minX, p.x());
            minY = std::min(minY, p.y());
            maxX = std::max(maxX, p.x());
            maxY = std::max(maxY, p.y());
        }
        const double scale = std::min((statusImageSize.width() - 2) / (maxX - minX),
                                      (statusImageSize.height() - 2) / (maxY - minY));
        for (QPointF& p : points)
            p = (p - QPointF(minX, minY)) * scale + QPointF(1, 1);
        return smoothOutline(points);
    }();
    return path;
}

void paintStatusImage(QPainter& painter, const QRectF& rect, Appearance panel)
{
    const double scale = std::min(rect.width() / statusImageSize.width(), rect.height() / statusImageSize.height());
    const QSizeF size = statusImageSize * scale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center() - QPointF(size.width() / 2, size.height() / 2));
    painter.scale(scale, scale);
    painter.fillPath(statusOutline(), panel == Appearance::dark ? Qt::white : Qt::black);
    painter.restore();
}

QImage statusImage(Appearance panel, qreal devicePixelRatio)
{
    QImage image((statusImageSize * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    paintStatusImage(painter, QRectF(QPointF(0, 0), statusImageSize), panel);
    return image;
}

} // namespace blumo
