#pragma once

#include "common/Tone.h"
#include "creature/Squish.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <vector>

namespace blumo {

// What a creature view shows besides its shape.
struct CreatureLook {
    Tone tone = Tone::cherry;
    bool glow = false;
    // Reflects the outline left-right; the lights stay at the upper left.
    bool mirrored = false;
    // Free space on each side of the design box, a fraction of the view's size.
    double margin = 0.1;

    bool operator==(const CreatureLook&) const = default;
};

// The free space around the big blumo of the panel, as its frames and the app's icon show it.
inline constexpr double panelMargin = 0.22;

// How the design box is centred in a view: p maps to origin + scale·(p − (6, 6)).
struct CreatureFit {
    double scale = 1;
    QPointF origin;

    QPointF map(const QPointF& design) const;
    // The floor line, in view units.
    double floorY() const;
};

CreatureFit fitCreature(const QSizeF& size, double margin);

// The outline of a frame in view units, mirrored when the look says so.
std::vector<QPointF> viewOutline(const SquishParams& params, const CreatureLook& look, const QSizeF& size);

// Strength of the floor shadows for a body whose lowest point is at bodyMaxY: 1 standing on the
// floor line, fading as it rises, never below 0.15.
double shadowStrength(const CreatureFit& fit, double bodyMaxY);

// Paints one frame over the image (premultiplied ARGB32), in its device pixels.
void drawCreature(QImage& image, const CreatureLook& look, const SquishParams& params);

// One frame on a transparent image of the given device size.
QImage renderCreature(const QSize& pixels, const CreatureLook& look, const SquishParams& params);

} // namespace blumo
