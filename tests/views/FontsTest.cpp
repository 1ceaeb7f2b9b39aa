/*
 * Checks that text falls back to the system font until the bundled faces are registered, and uses
 * those faces afterwards. The steps share process-wide font state and have to run in this order.
 */
#include "creature/Fonts.h"
#include "common/DataFiles.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace blumo;

// One test: registration is once per process.
TEST(UiFont, GIVEN_the_faces_are_missing_THEN_the_system_font_stands_in_WHEN_registered_THEN_host_grotesk)
{
    ASSERT_FALSE(fontsAvailable());
    QTemporaryDir empty;
    // A folder without fonts must leave registration open, or the real call further down would
    // have no effect.
    registerFonts(empty.path());
    EXPECT_FALSE(fontsAvailable());
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (FontWeight weight : {FontWeight::regular, FontWeight::medium}) {
        const QFont font = uiFont(15, weight);
        EXPECT_EQ(font.family(), system.family());
        EXPECT_EQ(font.pixelSize(), 15);
        EXPECT_EQ(font.weight(), weight == FontWeight::medium ? QFont::Medium : QFont::Normal);
    }

    const QString fonts = dataFile(QStringLiteral("fonts/HostGrotesk-Regular.ttf"));
    // The fallback has already been checked by now, so only the second half is skipped.
    if (fonts.isEmpty())
        GTEST_SKIP() << "this build could not fetch the fonts";
    registerFonts(QFileInfo(fonts).path());
    ASSERT_TRUE(fontsAvailable());
    // QFontInfo reports the face that was really matched, where QFont would only repeat the family
    // it was asked for.
    const QFontInfo medium(uiFont(24, FontWeight::medium));
    EXPECT_EQ(medium.family(), QStringLiteral("Host Grotesk"));
    EXPECT_EQ(medium.styleName(), QStringLiteral("Medium"));
    EXPECT_EQ(medium.pixelSize(), 24);
    const QFontInfo regular(uiFont(13, FontWeight::regular));
    EXPECT_EQ(regular.family(), QStringLiteral("Host Grotesk"));
    EXPECT_EQ(regular.styleName(), QStringLiteral("Regular"));
}
