#pragma once

#include <QFont>
#include <QString>

namespace blumo {

enum class FontWeight { regular, medium };

// Registers every TrueType file of the data folder's "fonts" for this process (a file that
// fails is skipped), then notes whether Host Grotesk can now be used. Run once at launch, after
// the application object exists.
void registerFonts();
// Same, from another folder.
void registerFonts(const QString& folder);

// Whether the Host Grotesk faces were registered.
bool fontsAvailable();

// The face at size points (a point being a logical pixel, as everywhere in the layout): Host
// Grotesk when registered, else the system font at that size and weight.
QFont uiFont(double size, FontWeight weight);

} // namespace blumo
