/*
 * Draws one frame of the creature by fitting the design box to the image, turning the outline into
 * a path and stacking soft layers on it. Geometry is computed in design units and passes through
 * CreatureFit, so blur widths and offsets are multiplied by the same scale and the picture looks
 * alike at different sizes. Each layer is blended over what is already there, so the order of
 * calls in drawCreature is the stacking order: glow, floor shadows, body, shade, rim light,
 * highlight.
 */
#include "creature/CreatureDrawing.h"

#include "creature/CoverageMask.h"
#include "creature/Outline.h"
#include "creature/TonePalette.h"

#include <algorithm>

namespace blumo {

namespace {

// Reflecting about x = 60 maps x to 120 − x, so a point at 21 lands on 99.
constexpr double mirrorAxis = 2 * design::centreX;

// The mask rectangle for a shape blurred by sigma: its bounds grown by the blur's reach, kept to
// what can still reach the image.
QRect blurArea(const QRectF& shapeBounds, double sigma, const QRect& image)
{
    const int reach = CoverageMask::blurReach(sigma);
    const QRect grown = shapeBounds.toAlignedRect().adjusted(-reach, -reach, reach, reach);
    // The image is grown too, because a shape just outside it can still bleed in. A shape farther
    // away gives an empty rectangle, and the callers stop there.
    return grown & image.adjusted(-reach, -reach, reach, reach);
}

QPainterPath ellipse(const QRectF& rect)
{
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

void softFill(QImage& image, const QPainterPath& shape, double sigma, const QColor& colour, double opacity)
{
    CoverageMask mask(blurArea(shape.boundingRect(), sigma, image.rect()), CoverageMask::cellFor(sigma));
    if (mask.isEmpty())
        return;
    mask.paint(shape);
    mask.blur(sigma);
    mask.composite(image, colour, opacity);
}

// A blurred crescent inside the body: everything but the body moved by offset, blurred, then
// clipped to the body. Far from the body the surround is solid, so only the ring the blur can
// reach is rasterised.
void crescent(QImage& image, const QPainterPath& body, const CoverageMask& bodyMask, const QPointF& offset,
              double sigma, const QColor& colour, double opacity)
{
    CoverageMask mask(blurArea(body.boundingRect(), sigma, image.rect()), CoverageMask::cellFor(sigma));
    if (mask.isEmpty())
        return;
    // The light or shade falls on the side the body moves away from: an offset up and left
    // uncovers the lower right. The mask's margin keeps the clear area beyond its edge from
    // thinning the ring inside the body.
    mask.paint(body.translated(offset));
    mask.invert();
    mask.blur(sigma);
    mask.composite(image, colour, opacity, &bodyMask);
}

} // namespace

QPointF CreatureFit::map(const QPointF& design) const
{
    return origin + scale * (design - design::box.topLeft());
}

double CreatureFit::floorY() const
{
    return map(QPointF(0, design::floorY)).y();
}

CreatureFit fitCreature(const QSizeF& size, double margin)
{
    const QSizeF box = design::box.size();
    const double s = (1 - 2 * margin) * std::min(size.width() / box.width(), size.height() / box.height());
    return {s, QPointF((size.width() - box.width() * s) / 2, (size.height() - box.height() * s) / 2)};
}

std::vector<QPointF> viewOutline(const SquishParams& params, const CreatureLook& look, const QSizeF& size)
{
    const CreatureFit fit = fitCreature(size, look.margin);
    std::vector<QPointF> points = outlinePoints(params);
    for (QPointF& p : points) {
        // Mirroring comes before the mapping because the axis is in design units.
        if (look.mirrored)
            p.setX(mirrorAxis - p.x());
        p = fit.map(p);
    }
    return points;
}

// The fade runs over 30 design units: a body 15 above the floor gives 0.5, and from 25.5 up the
// lower limit holds.
double shadowStrength(const CreatureFit& fit, double bodyMaxY)
{
    return std::max(1 - (fit.floorY() - bodyMaxY) / (30 * fit.scale), 0.15);
}

void drawCreature(QImage& image, const CreatureLook& look, const SquishParams& params)
{
    if (image.isNull())
        return;
    // The caller's image itself changes format here, as the masks composite only into
    // premultiplied ARGB32.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);

    const QSizeF size = image.size();
    const CreatureFit fit = fitCreature(size, look.margin);
    const double s = fit.scale;
    // Margins of half the view or more leave no room for the blumo.
    if (!(s > 0))
        return;
    const QPainterPath body = smoothOutline(viewOutline(params, look, size));
    const QRectF b = body.boundingRect();
    const double w = b.width();
    const double h = b.height();
    const ToneColors colours = tonePalette(look.tone);
    const double floorY = fit.floorY();
    const double k = shadowStrength(fit, b.bottom());

    // Layer sizes come from the body's bounding box, so they follow it as it squashes and
    // stretches.
    if (look.glow)
        softFill(image, ellipse(b.adjusted(-6 * s, -4 * s, 6 * s, 4 * s)), 14 * s, colours.mid, 0.42);
    softFill(image, ellipse(QRectF(b.left(), floorY - 6 * s, w, 14 * s)), 7 * s, colours.mid, 0.38 * k);
    softFill(image, ellipse(QRectF(b.center().x() - 0.34 * w, floorY - 3 * s, 0.68 * w, 6 * s)), 2.5 * s, colours.deep,
             0.55 * k);

    CoverageMask bodyMask(b.toAlignedRect() & image.rect());
    bodyMask.paint(body);
    bodyMask.compositeRadial(image, QPointF(b.left() + 0.34 * w, b.top() + 0.28 * h), 0.85 * std::max(w, h),
                             colours.light, colours.mid, colours.deep);

    crescent(image, body, bodyMask, QPointF(-5 * s, -7 * s), 6 * s, colours.deep, 0.55);
    crescent(image, body, bodyMask, QPointF(4 * s, 6 * s), 5 * s, Qt::white, 0.32);

    softFill(image, ellipse(QRectF(b.left() + 0.2 * w, b.top() + 0.13 * h, 0.26 * w, 0.14 * h)), 2.5 * s, Qt::white,
             0.62);
}

QImage renderCreature(const QSize& pixels, const CreatureLook& look, const SquishParams& params)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the layers blend over whatever is there.
    image.fill(Qt::transparent);
    drawCreature(image, look, params);
    return image;
}

} // namespace blumo
