#include "creature/Palette.h"
#include "creature/TonePalette.h"

#include <gtest/gtest.h>

using namespace blumo;

TEST(TonePalette, GIVEN_each_tone_THEN_its_light_mid_and_deep_colours_are_opaque_and_exact)
{
    struct Case {
        Tone tone;
        QRgb light, mid, deep;
    };
    const Case cases[] = {
        {Tone::cherry, 0xF8A3A4, 0xEC5560, 0xB83A47}, {Tone::orange, 0xFDB06A, 0xF8953F, 0xC26A1F},
        {Tone::lemon, 0xF9DC78, 0xF3C845, 0xB8921C},  {Tone::mint, 0xA5DDBF, 0x58BD8A, 0x3B9468},
        {Tone::sky, 0x85C8E2, 0x4FAED0, 0x2E7FA0},    {Tone::iris, 0xB3B8F1, 0x6E78E0, 0x4A52B8},
        {Tone::berry, 0xF5A0C6, 0xEE75AC, 0xB84B80},
    };
    for (const Case& c : cases) {
        const ToneColors colours = tonePalette(c.tone);
        EXPECT_EQ(colours.light.rgba(), 0xFF000000u | c.light) << toString(c.tone).toStdString();
        EXPECT_EQ(colours.mid.rgba(), 0xFF000000u | c.mid) << toString(c.tone).toStdString();
        EXPECT_EQ(colours.deep.rgba(), 0xFF000000u | c.deep) << toString(c.tone).toStdString();
    }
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
        {"paper", ui::paper, 0xF8F0E5, 0x1C1714},   {"card", ui::card, 0xFFFDF8, 0x2A221E},
        {"ink", ui::ink, 0x241F1A, 0xF6EBDD},       {"inkSoft", ui::inkSoft, 0x3A332B, 0xE4D8C8},
        {"muted", ui::muted, 0x5A5044, 0xB5A794},   {"liquorice", ui::liquorice, 0x2E2822, 0xF6EBDD},
        {"cream", ui::cream, 0xFCF1D7, 0x1C1714},   {"accent", ui::accent, 0xA8520F, 0xF8A458},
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
