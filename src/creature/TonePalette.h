#pragma once

#include "common/Tone.h"

#include <QColor>

namespace blumo {

// The three opaque sRGB colours a creature of a tone is painted with.
struct ToneColors {
    QColor light;
    QColor mid;
    QColor deep;
};

ToneColors tonePalette(Tone tone);

} // namespace blumo
