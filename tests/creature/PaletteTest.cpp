#include "creature/Palette.h"
#include "creature/TonePalette.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

namespace {

// The contrast ratio of two opaque colours, 1 to 21, as accessibility guidelines measure it.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// What the user sees of the interface's colours: paper light on a light desktop and dark on a
// dark one, every text colour readable on both surfaces (4.5 to 1, as for body text), ink
// stronger than its softer shades, and a button's cream label readable on its liquorice.
TEST(UiPalette, GIVEN_the_desktop_appearance_THEN_the_surfaces_follow_it_and_every_text_stays_readable)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2A));
    ASSERT_EQ(appearanceOf(light), Appearance::light);
    ASSERT_EQ(appearanceOf(dark), Appearance::dark);

    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        const QPalette& desktop = a == Appearance::light ? light : dark;
        const char* const name = a == Appearance::light ? "light" : "dark";
        for (const UiColor* surface : {&ui::paper, &ui::card}) {
            const QColor paper = surface->resolve(desktop);
            EXPECT_EQ(paper.alpha(), 255) << name;
            if (a == Appearance::light)
                EXPECT_GT(paper.lightness(), 200) << name;
            else
                EXPECT_LT(paper.lightness(), 60) << name;
            for (const UiColor* text : {&ui::ink, &ui::inkSoft, &ui::muted, &ui::accent})
                EXPECT_GE(contrast(text->resolve(desktop), paper), 4.5) << name;
            EXPECT_GT(contrast(ui::ink.resolve(desktop), paper), contrast(ui::inkSoft.resolve(desktop), paper)) << name;
            EXPECT_GT(contrast(ui::inkSoft.resolve(desktop), paper), contrast(ui::muted.resolve(desktop), paper))
                << name;
        }
        EXPECT_GE(contrast(ui::cream.resolve(desktop), ui::liquorice.resolve(desktop)), 4.5) << name;
    }
    // The hairline is ink, faint, in either appearance.
    EXPECT_EQ(ui::hairline.resolve(dark).rgb(), ui::ink.resolve(dark).rgb());
    EXPECT_NEAR(ui::hairline.resolve(light).alphaF(), 0.08, 0.002);
    // In the dark, liquorice and cream swap roles: a light button with dark text.
    EXPECT_GT(ui::liquorice.resolve(dark).lightness(), ui::cream.resolve(dark).lightness());
    EXPECT_LT(ui::liquorice.resolve(light).lightness(), ui::cream.resolve(light).lightness());
}
