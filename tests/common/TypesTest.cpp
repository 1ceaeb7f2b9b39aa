/*
 * Pins the text names of tones and motions in both directions, and checks where the app folder
 * lies and that it is made on use. The folder tests build a TempHome first and compare paths with
 * its data home.
 */
#include "common/AppFolder.h"
#include "common/Motion.h"
#include "common/Tone.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace blumo;

TEST(Names, GIVEN_every_tone_and_motion_THEN_the_text_form_is_the_case_name_and_reads_back)
{
    const char* tones[] = {"cherry", "orange", "lemon", "mint", "sky", "iris", "berry"};
    // The loop is bounded by allTones, not by the names, so the literal list needs one name per
    // tone in the same order.
    for (size_t i = 0; i < allTones.size(); ++i) {
        EXPECT_EQ(toString(allTones[i]), QLatin1String(tones[i]));
        EXPECT_EQ(toneFromString(QLatin1String(tones[i])), allTones[i]);
    }
    const char* motions[] = {"rest", "dent", "stretch", "land", "lean", "knead"};
    for (size_t i = 0; i < allMotions.size(); ++i) {
        EXPECT_EQ(toString(allMotions[i]), QLatin1String(motions[i]));
        EXPECT_EQ(motionFromString(QLatin1String(motions[i])), allMotions[i]);
    }
    // Reading is exact about case, and unknown or empty text gives nullopt.
    EXPECT_EQ(toneFromString(QStringLiteral("Cherry")), std::nullopt);
    EXPECT_EQ(motionFromString(QString()), std::nullopt);
}

TEST(AppFolderTest, GIVEN_a_fresh_home_WHEN_the_app_folder_is_used_THEN_it_and_its_recordings_folder_exist)
{
    test::TempHome home;
    const QString folder = appFolder();
    EXPECT_EQ(folder, home.dataHome() + QStringLiteral("/Blumo"));
    EXPECT_TRUE(QDir(folder + QStringLiteral("/Recordings")).exists());
    EXPECT_EQ(recordingsFolder(), folder + QStringLiteral("/Recordings"));
    EXPECT_EQ(legacyAppFolder(), home.dataHome() + QStringLiteral("/Blumo for Mac"));
    // Deleted under our feet: the next use makes it again.
    QDir(folder).removeRecursively();
    // The parent folder was removed too, so this one call has to make both levels again.
    EXPECT_TRUE(QDir(recordingsFolder()).exists());
}

TEST(AppFolderTest, GIVEN_a_relative_XDG_DATA_HOME_THEN_it_is_ignored)
{
    test::TempHome home;
    qputenv("XDG_DATA_HOME", "relative/data");
    EXPECT_TRUE(QDir::isAbsolutePath(appFolder()));
    EXPECT_TRUE(appFolder().endsWith(QStringLiteral("/.local/share/Blumo")));
}
