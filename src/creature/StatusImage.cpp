/*
 * Builds one silhouette from the rest outline and serves it in three forms: painted into a
 * rectangle, rendered to an image, or written as SVG text. All of them start from the same cached
 * path in an 18 x 16 space, and the image goes through the painting function, so a change to the
 * outline reaches each form.
 */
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
        // The extremes start inverted, so the first point replaces all four. lowest() is needed
        // because min() of a double is the smallest positive value.
        double minX = std::numeric_limits<double>::max(), minY = minX;
        double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
        for (const QPointF& p : points) {
            minX = std::min(minX, p.x());
            minY = std::min(minY, p.y());
            maxX = std::max(maxX, p.x());
            maxY = std::max(maxY, p.y());
        }
        // The tighter side decides: an outline 100 wide and 80 high gives min(16/100, 14/80) =
        // 0.16, so it becomes 16 x 12.8.
        const double scale =
            std::min((statusImageSize.width() - 2) / (maxX - minX), (statusImageSize.height() - 2) / (maxY - minY));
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
    // Translating before scaling keeps the offset in the caller's units. A 36 x 40 rect gives
    // scale 2 and a 36 x 32 picture, with 4 left above and below.
    painter.translate(rect.center() - QPointF(size.width() / 2, size.height() / 2));
    painter.scale(scale, scale);
    painter.fillPath(statusOutline(), panel == Appearance::dark ? Qt::white : Qt::black);
    painter.restore();
}

QByteArray statusSymbolicSvg()
{
    const QPainterPath path = statusOutline();
    const auto number = [](qreal v) { return QByteArray::number(v, 'f', 3); };
    QByteArray d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            // A new subpath first closes the one before it; the last is closed after the loop.
            if (i > 0)
                d += "Z";
            d += "M" + number(e.x) + " " + number(e.y);
        } else if (e.isLineTo()) {
            d += "L" + number(e.x) + " " + number(e.y);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            // QPainterPath stores a cubic as three elements, two control points and the end point,
            // so the two after this one are read here and then skipped.
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            d += "C" + number(e.x) + " " + number(e.y) + " " + number(c2.x) + " " + number(c2.y) + " " + number(end.x)
                + " " + number(end.y);
            i += 2;
        }
    }
    d += "Z";
    // The 18 x 16 silhouette centred in a square, so that the panel scales it as it does
    // every other symbolic icon. The class and currentColor are how panels recolour it.
    const qreal side = std::max(statusImageSize.width(), statusImageSize.height());
    // With 18 x 16 the side is 18 and dy is 1, so the view box starts at y = -1.
    const qreal dy = (side - statusImageSize.height()) / 2;
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 " + number(-dy) + " "
        + number(side) + " " + number(side) + "\">\n"
        + "<style id=\"current-color-scheme\" type=\"text/css\">.ColorScheme-Text { color:#232629; }</style>\n"
        + "<path class=\"ColorScheme-Text\" fill=\"currentColor\" d=\"" + d + "\"/>\n</svg>\n";
}

QImage statusImage(Appearance panel, qreal devicePixelRatio)
{
    QImage image((statusImageSize * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before the painter is created, so that it draws in 18 x 16 units whatever the pixel
    // size, such as 36 x 32 at ratio 2.
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    paintStatusImage(painter, QRectF(QPointF(0, 0), statusImageSize), panel);
    return image;
}

} // namespace blumo
