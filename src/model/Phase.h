#pragma once

#include <QString>

#include <array>
#include <optional>

namespace blumo {

// What the blumo is doing; decides which card shows. Never stored.
enum class Phase { resting, listening, writing, list, jar, asking };

// Where the creature sits on the screen, in the order of the home menu and of the nearest-home
// rule. Stored under "home" by its name.
enum class Home { rightEdge, leftEdge, notch, bottomRight, bottomLeft };

// What the user does with an offered idea: come back in two weeks, used it, or let it rest.
// Named "later", "used" and "rest" on the command line.
enum class OfferAction { later, used, rest };

inline constexpr std::array allHomes{Home::rightEdge, Home::leftEdge, Home::notch, Home::bottomRight, Home::bottomLeft};

QString toString(Phase phase);
QString toString(Home home);
std::optional<Home> homeFromString(const QString& text);
QString toString(OfferAction action);
std::optional<OfferAction> offerActionFromString(const QString& text);

} // namespace blumo
