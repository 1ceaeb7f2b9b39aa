/*
 * Works out where the creature, its body and its card stand on a screen, as plain arithmetic
 * without state. creatureFrame() places a fixed square for a home and phase, bodyFrame() finds the
 * visible body in that square, and cardFrame() sets the card against the body. nearestHome() runs
 * creatureFrame() for each home to find where a dropped creature belongs. Because y grows upwards
 * here, QRectF's top() is the lower edge and bottom() the upper one; toWidget() and fromWidget()
 * flip that.
 */
#include "app/Placement.h"

#include <cmath>
#include <limits>

namespace blumo::placement {

QRectF creatureFrame(Home home, Phase phase, bool hasOffers, const Screen& screen)
{
    const QRectF& f = screen.frame;
    const QRectF& v = screen.visible;
    // QRectF's top is the smaller y: in these coordinates that is the bottom edge.
    const double sideY = v.top() + 0.28 * v.height();
    const bool listening = phase == Phase::listening;
    const bool busy = phase != Phase::resting || hasOffers;
    double x = 0;
    double y = 0;
    switch (home) {
    case Home::rightEdge:
        // The square runs past the screen's edge. With the 46 wide body centred in it, 94 leaves
        // 14 of the body beyond the edge at rest, 114 brings it wholly in with 6 to spare, and 131
        // leaves 8 beside the wider listening body. The left edge mirrors these distances.
        x = f.right() - (listening ? 131 : busy ? 114 : 94);
        y = sideY;
        break;
    case Home::leftEdge:
        x = f.left() - (listening ? 39 : busy ? 56 : 76);
        y = sideY;
        break;
    case Home::notch:
        x = f.center().x() - 85;
        // The square's upper edge stands 10 above the visible area's upper edge.
        y = v.bottom() - creatureSize + 10;
        break;
    case Home::bottomRight:
        x = v.right() - 140;
        // The square starts 14 below the visible area, but the body starts 20 above the square's
        // lower edge and so stands 6 inside.
        y = v.top() - 14;
        break;
    case Home::bottomLeft:
        x = v.left() - 30;
        y = v.top() - 14;
        break;
    }
    return {x, y, creatureSize, creatureSize};
}

QRectF bodyFrame(const QRectF& creature, Phase phase)
{
    const QSizeF size = phase == Phase::listening ? QSizeF(76, 69) : QSizeF(46, 42);
    // 85 is half of creatureSize, so the body keeps its horizontal centre and its lower edge when
    // its size changes.
    return {creature.left() + 85 - size.width() / 2, creature.top() + 20, size.width(), size.height()};
}

std::optional<QRectF> cardFrame(Home home, const QRectF& body, QSizeF card, const Screen& screen)
{
    const double w = card.width();
    const double h = card.height();
    if (w <= 40 || h <= 40)
        return std::nullopt;
    double x = 0;
    double y = 0;
    switch (home) {
    case Home::rightEdge:
    case Home::bottomRight:
        // The card overlaps the body by 12 sideways; at the notch it hangs below the body and
        // overlaps it by 10.
        x = body.left() - w + 12;
        y = body.top() - 14;
        break;
    case Home::leftEdge:
    case Home::bottomLeft:
        x = body.right() - 12;
        y = body.top() - 14;
        break;
    case Home::notch:
        x = body.center().x() - w / 2;
        y = body.top() - h + 10;
        break;
    }
    const QRectF& v = screen.visible;
    // The outer max wins when the card is larger than the visible area: it then lines up with the
    // left and lower edges and runs over the others. Otherwise it is just shifted: in an area from
    // 0 to 1000, a card 300 wide at 800 moves to 700.
    x = std::max(v.left(), std::min(x, v.right() - w));
    y = std::max(v.top(), std::min(y, v.bottom() - h));
    return QRectF(x, y, w, h);
}

Home nearestHome(QPointF centre, Phase phase, bool hasOffers, const Screen& screen)
{
    Home nearest = allHomes.front();
    double best = std::numeric_limits<double>::infinity();
    for (Home candidate : allHomes) {
        // Compared with the frame for the current phase and offers, since the edge homes shift
        // with both.
        const QPointF c = creatureFrame(candidate, phase, hasOffers, screen).center();
        const double d = std::hypot(centre.x() - c.x(), centre.y() - c.y());
        if (d < best) { // strictly nearer: a tie keeps the earlier home
            best = d;
            nearest = candidate;
        }
    }
    return nearest;
}

QRect toWidget(const QRectF& r, double primaryHeight)
{
    // The lower-left corner becomes an upper-left one: on a screen 1080 high, a rectangle at 100
    // with height 170 gets y 1080 - 100 - 170 = 810.
    return QRect(int(std::lround(r.left())), int(std::lround(primaryHeight - r.top() - r.height())),
                 int(std::lround(r.width())), int(std::lround(r.height())));
}

QPointF fromWidget(QPointF p, double primaryHeight)
{
    // A point has no height to take off, so the flip is a single subtraction and is its own
    // inverse.
    return {p.x(), primaryHeight - p.y()};
}

} // namespace blumo::placement
