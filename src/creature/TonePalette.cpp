#include "creature/TonePalette.h"

#include <array>

namespace blumo {

namespace {

struct ToneRgb {
    QRgb light, mid, deep;
};

// In the order of the Tone cases.
constexpr std::array<ToneRgb, 7> tones{{
    {0xF8A3A4, 0xEC5560, 0xB83A47}, // cherry
    {0xFDB06A, 0xF8953F, 0xC26A1F}, // orange
    {0xF9DC78, 0xF3C845, 0xB8921C}, // lemon
    {0xA5DDBF, 0x58BD8A, 0x3B9468}, // mint
    {0x85C8E2, 0x4FAED0, 0x2E7FA0}, // sky
    {0xB3B8F1, 0x6E78E0, 0x4A52B8}, // iris
    {0xF5A0C6, 0xEE75AC, 0xB84B80}, // berry
}};

} // namespace

ToneColors tonePalette(Tone tone)
{
    const ToneRgb& t = tones[static_cast<size_t>(tone)];
    return {QColor::fromRgb(t.light), QColor::fromRgb(t.mid), QColor::fromRgb(t.deep)};
}

} // namespace blumo
