#include "creature/Palette.h"
#include "creature/TonePalette.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace blumo;

// What the user sees of a tone: its name's hue in all three shades, light above mid above deep,
// and no two tones alike. A tone shown in another's colours, or shades out of order, fails here.
TEST(TonePalette, GIVEN_each_tone_THEN_its_shades_are_opaque_of_its_named_hue_and_darken_from_light_to_deep)
{
    struct Case {
        Tone tone;
        int hue; // degrees
    };
    const Case cases[] = {{Tone::cherry, 356}, {Tone::orange, 28}, {Tone::lemon, 45}, {Tone::mint, 150},
                          {Tone::sky, 196},    {Tone::iris, 235},  {Tone::berry, 332}};
    ASSERT_EQ(std::size(cases), allTones.size());
    QSet<QRgb> mids;
    for (const Case& c : cases) {
        const std::string name = toString(c.tone).toStdString();
        const ToneColors colours = tonePalette(c.tone);
        for (const QColor& shade : {colours.light, colours.mid, colours.deep}) {
            EXPECT_EQ(shade.alpha(), 255) << name;
            const int off = std::abs(shade.hslHue() - c.hue);
            EXPECT_LE(std::min(off, 360 - off), 8) << name << " shows hue " << shade.hslHue();
        }
        EXPECT_GT(colours.light.lightness(), colours.mid.lightness()) << name;
        EXPECT_GT(colours.mid.lightness(), colours.deep.lightness()) << name;
        mids.insert(colours.mid.rgb());
    }
    EXPECT_EQ(mids.size(), qsizetype(allTones.size())) << "two tones share a colour";
}

TEST(UiPalette, GIVEN_the_desktop_appearance_THEN_each_colour_resolves_to_its_light_or_dark_value)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2A));
    ASSERT_EQ(appearanceOf(light), Appearance::light);
    ASSERT_EQ(appearanceOf(dark), Appearance::dark);

    struct Case {
        const char* name;
        const UiColor& colour;
        QRgb light, dark;
    };
    const Case cases[] = {
        {"paper", ui::paper, 0xF8F0E5, 0x1C1714}, {"card", ui::card, 0xFFFDF8, 0x2A221E},
        {"ink", ui::ink, 0x241F1A, 0xF6EBDD},     {"inkSoft", ui::inkSoft, 0x3A332B, 0xE4D8C8},
        {"muted", ui::muted, 0x5A5044, 0xB5A794}, {"liquorice", ui::liquorice, 0x2E2822, 0xF6EBDD},
        {"cream", ui::cream, 0xFCF1D7, 0x1C1714}, {"accent", ui::accent, 0xA8520F, 0xF8A458},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.colour.resolve(light).rgba(), 0xFF000000u | c.light) << c.name;
        EXPECT_EQ(c.colour.resolve(dark).rgba(), 0xFF000000u | c.dark) << c.name;
    }
    // The hairline is ink, faint, in either appearance.
    EXPECT_EQ(ui::hairline.resolve(dark).rgb(), ui::ink.resolve(dark).rgb());
    EXPECT_NEAR(ui::hairline.resolve(light).alphaF(), 0.08, 0.002);
    // In the dark, liquorice and cream swap roles: a light button with dark text.
    EXPECT_GT(ui::liquorice.resolve(dark).lightness(), ui::cream.resolve(dark).lightness());
    EXPECT_LT(ui::liquorice.resolve(light).lightness(), ui::cream.resolve(light).lightness());
}
