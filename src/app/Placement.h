#pragma once

#include "model/Phase.h"

#include <QRectF>

namespace blumo::placement {

// Placement is worked out with the origin at the bottom left of the primary screen and y growing
// upwards; toWidget() converts at the one place a window is moved.

struct Screen {
    QRectF frame;   // the whole screen
    QRectF visible; // without panels and docks
};

inline constexpr double creatureSize = 170;

// The creature panel's frame for a home. busy: a phase other than resting, or offers on show.
QRectF creatureFrame(Home home, Phase phase, bool hasOffers, const Screen& screen);
// The creature's visible body inside its frame; the card is placed against it.
QRectF bodyFrame(const QRectF& creature, Phase phase);
// The card's frame beside the body, clamped into the visible area. Absent when the card host
// shows nothing (40 points or less either way).
std::optional<QRectF> cardFrame(Home home, const QRectF& body, QSizeF card, const Screen& screen);
// The home whose creature frame lies nearest to the centre of a dropped creature; ties keep the
// earlier home.
Home nearestHome(QPointF centre, Phase phase, bool hasOffers, const Screen& screen);

// A rectangle in these coordinates as a widget geometry (y down from the primary screen's top).
QRect toWidget(const QRectF& r, double primaryHeight);
QPointF fromWidget(QPointF p, double primaryHeight);

} // namespace blumo::placement
