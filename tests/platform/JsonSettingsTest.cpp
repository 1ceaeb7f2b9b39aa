/*
 * Runs the settings store on real files in a temporary home. Tests either write through one store
 * and read through a new one, so that only what reached the disk counts, or plant a file first and
 * check what the store makes of it. Several stores on one file play the part of several programs.
 * The temporary home has to be created before any path is asked for, since the settings and the
 * log are found through it.
 */
#include "platform/qt/JsonSettings.h"

#include "common/AppFolder.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

using namespace blumo;

namespace {

// The folder is created first because a fresh home has none. The file closes on return, so a store
// opened next sees all the bytes. A failed ASSERT leaves only this helper, not the test that
// called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing file reads as empty, so tests that care about the difference ask for existence
// separately.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(JsonSettingsTest, GIVEN_values_of_every_type_WHEN_reopened_THEN_each_keeps_its_type_and_value)
{
    test::TempHome home;
    // Milliseconds are included so that a format that drops them fails the comparison.
    const QDateTime when = QDateTime(QDate(2026, 12, 16), QTime(7, 5, 9, 123), Qt::UTC);
    {
        // The block ends the first store's life before the file is opened again, so nothing can be
        // answered from its memory.
        JsonSettings settings;
        EXPECT_EQ(settings.path(), home.configHome() + QStringLiteral("/blumo/settings.json"));
        settings.setValue(QStringLiteral("flag"), true);
        // This is 2^53 + 1, the first whole number a double cannot hold. If it passed through a
        // double it would come back as 9007199254740992.
        settings.setValue(QStringLiteral("whole"), QVariant::fromValue<qint64>(9007199254740993LL));
        // A real without a fraction must be written so that it still reads as a real, not as the
        // whole number 3.
        settings.setValue(QStringLiteral("real"), 3.0);
        settings.setValue(QStringLiteral("fraction"), 0.42);
        // Text that begins like a date must stay text.
        settings.setValue(QStringLiteral("text"), QStringLiteral("2026-12-16|3"));
        // Stored in local time and compared with UTC below: the two are equal because they are the
        // same moment.
        settings.setValue(QStringLiteral("when"), when.toLocalTime());
        // The date sits two maps deep, so types have to be kept inside nested values as well. The
        // key contains a dot and is still one name, not a path.
        settings.setValue(QStringLiteral("mac.ideaState"),
                          QVariantMap{{QStringLiteral("abc"),
                                       QVariantMap{{QStringLiteral("next"), when}, {QStringLiteral("count"), 2}}}});
        settings.setValue(QStringLiteral("list"), QVariantList{1, 2.5, QStringLiteral("x")});
    }
    JsonSettings again;
    EXPECT_EQ(again.boolValue(QStringLiteral("flag")), true);
    EXPECT_EQ(again.intValue(QStringLiteral("whole")), 9007199254740993LL);
    EXPECT_EQ(again.realValue(QStringLiteral("real")), 3.0);
    EXPECT_EQ(again.intValue(QStringLiteral("real")), std::nullopt) << "a real never reads as a whole number";
    EXPECT_EQ(again.realValue(QStringLiteral("whole")), std::nullopt) << "nor a whole number as a real";
    EXPECT_EQ(again.realValue(QStringLiteral("fraction")), 0.42);
    EXPECT_EQ(again.textValue(QStringLiteral("text")), QStringLiteral("2026-12-16|3"));
    EXPECT_EQ(again.dateValue(QStringLiteral("when")), when);
    const QVariantMap state = again.mapValue(QStringLiteral("mac.ideaState")).value();
    const QVariantMap abc = state.value(QStringLiteral("abc")).toMap();
    EXPECT_EQ(abc.value(QStringLiteral("next")).toDateTime(), when);
    // The count went in as an int and comes back as 64 bits, the one type for whole numbers after
    // reading.
    EXPECT_EQ(abc.value(QStringLiteral("count")).typeId(), QMetaType::LongLong);
    const QVariantList list = again.listValue(QStringLiteral("list")).value();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].typeId(), QMetaType::Double);
    EXPECT_EQ(again.textValue(QStringLiteral("absent")), std::nullopt);
}

TEST(JsonSettingsTest, GIVEN_values_of_other_types_THEN_typed_getters_answer_absent_and_keys_fall_back)
{
    test::TempHome home;
    // Each value has a neighbouring type, the easiest to convert by mistake: 2.5 must not become 2
    // for a whole number, nor 3 become "3" for a text.
    writeFile(JsonSettings::defaultPath(), R"({"home": 3, "forThis.threshold": "high", "forThis.perDay": 2.5})");
    JsonSettings settings;
    EXPECT_EQ(settings.textValue(QStringLiteral("home")), std::nullopt);
    EXPECT_EQ(settings.realValue(QStringLiteral("forThis.threshold")), std::nullopt);
    EXPECT_EQ(settings.intValue(QStringLiteral("forThis.perDay")), std::nullopt);
    const SettingKey<double> threshold{"forThis.threshold", 0.42};
    // The typed getter says absent, and it is the key that puts its default in place.
    EXPECT_EQ(threshold.read(settings), 0.42);
}

QStringList brokenCopies()
{
    return QDir(configFolder()).entryList({QStringLiteral("settings.json.broken-*")}, QDir::Files, QDir::Name);
}

class BrokenFile : public testing::TestWithParam<const char*> {};

TEST_P(BrokenFile, GIVEN_a_broken_settings_file_THEN_defaults_apply_it_is_kept_aside_and_logged)
{
    test::TempHome home;
    const QByteArray broken(GetParam());
    writeFile(JsonSettings::defaultPath(), broken);
    JsonSettings settings;
    EXPECT_FALSE(settings.value(QStringLiteral("home")).isValid());
    // One copy, although the store has been both opened and asked for a value.
    ASSERT_EQ(brokenCopies().size(), 1);
    const QString aside = configFolder() + QLatin1Char('/') + brokenCopies().first();
    EXPECT_EQ(readFile(aside), broken);
    // The first write after a broken file creates a new settings file. The copy set aside must
    // keep its bytes, and a new store must read the new value.
    settings.setValue(QStringLiteral("home"), QStringLiteral("leftEdge"));
    EXPECT_EQ(readFile(aside), broken) << "the new file is beside it";
    EXPECT_EQ(JsonSettings().textValue(QStringLiteral("home")), QStringLiteral("leftEdge"));
    EXPECT_TRUE(readFile(appFolder() + QStringLiteral("/run.log")).contains("settings:"));
}

// Empty, blank, cut off in the middle, valid JSON that is not an object, and bytes that are not
// UTF-8. They all count as broken; only a missing file is treated as normal.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenFile, testing::Values("", "   \n", "{\"home\": ", "[1, 2]", "\xff\xfe garbage"));

TEST(JsonSettingsTest, GIVEN_broken_files_again_and_again_THEN_each_is_kept_with_its_time_and_only_the_newest_few)
{
    test::TempHome home;
    // Constructing the store is enough to set the broken file aside, so each turn adds one copy.
    // Of the eight, numbered 0 to 7, the five newest remain: 3 to 7.
    for (int i = 0; i < 8; ++i) {
        writeFile(JsonSettings::defaultPath(), QByteArray("broken ") + QByteArray::number(i));
        JsonSettings settings;
    }
    const QStringList kept = brokenCopies();
    ASSERT_EQ(kept.size(), 5);
    // Names carry the time, so copies made within one millisecond get a number after it.
    QStringList contents;
    for (const QString& name : kept)
        contents << QString::fromUtf8(readFile(configFolder() + QLatin1Char('/') + name));
    // Sorted by content, so the check does not depend on how names with the same time are ordered.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (QStringList{"broken 3", "broken 4", "broken 5", "broken 6", "broken 7"}));
}

TEST(JsonSettingsTest, GIVEN_a_declared_key_of_the_wrong_type_THEN_it_is_logged_once_and_the_default_applies)
{
    test::TempHome home;
    writeFile(JsonSettings::defaultPath(), R"({"forThis.perDay": "three"})");
    JsonSettings settings;
    const SettingKey<qint64> perDay{"forThis.perDay", 3};
    EXPECT_EQ(perDay.read(settings), 3);
    // The second read finds the same wrong value, but the log must name the key only once, or a
    // setting read often would fill it.
    EXPECT_EQ(perDay.read(settings), 3);
    EXPECT_EQ(
        QString::fromUtf8(readFile(appFolder() + QStringLiteral("/run.log"))).count(QStringLiteral("forThis.perDay")),
        1);
}

TEST(JsonSettingsTest, GIVEN_two_stores_on_one_file_THEN_counting_in_both_misses_nothing_and_neither_undoes_the_other)
{
    test::TempHome home;
    JsonSettings first;
    JsonSettings second;
    const SettingKey<qint64> said{"saidOnMac", 0};
    // Each store has its own copy in memory, so an update must start from the file's present
    // value. The turns then give 1, 2, 3 and so on up to 20; counting from its own copy, each
    // store would only reach 10.
    for (int i = 0; i < 10; ++i) {
        said.update(first, [](qint64 n) { return n + 1; });
        said.update(second, [](qint64 n) { return n + 1; });
    }
    first.setValue(QStringLiteral("home"), QStringLiteral("leftEdge"));
    // The second store has not been told about "home". Writing out its whole memory would erase
    // the first store's change, so only its own key may be altered in the file.
    second.setValue(QStringLiteral("askedForContext"), true);
    JsonSettings again;
    EXPECT_EQ(said.read(again), 20);
    EXPECT_EQ(again.textValue(QStringLiteral("home")), QStringLiteral("leftEdge"));
    EXPECT_EQ(again.boolValue(QStringLiteral("askedForContext")), true);
}

TEST(JsonSettingsTest, GIVEN_another_program_writes_the_file_THEN_a_reload_reads_its_change_and_tells_only_a_change)
{
    test::TempHome home;
    JsonSettings running;
    JsonSettings commandLine;
    // The answer means that something changed, not that the file could be read.
    EXPECT_FALSE(running.reload()) << "nothing written yet";
    commandLine.setValue(QStringLiteral("home"), QStringLiteral("leftEdge"));
    EXPECT_FALSE(running.textValue(QStringLiteral("home"))) << "read from the file only when asked";
    EXPECT_TRUE(running.reload());
    EXPECT_EQ(running.textValue(QStringLiteral("home")), QStringLiteral("leftEdge"));
    EXPECT_FALSE(running.reload()) << "the same file read again changes nothing";
    running.setValue(QStringLiteral("askedForContext"), true);
    EXPECT_FALSE(running.reload()) << "its own write is known already";
}

TEST(JsonSettingsTest, GIVEN_a_missing_file_THEN_nothing_is_logged_and_nothing_is_written_until_a_change)
{
    test::TempHome home;
    JsonSettings settings;
    EXPECT_FALSE(QFile::exists(settings.path()));
    EXPECT_FALSE(QFile::exists(appFolder() + QStringLiteral("/run.log")));
    // Removing a key that is not there is no change, so it must not create the file.
    settings.remove(QStringLiteral("home"));
    EXPECT_FALSE(QFile::exists(settings.path()));
}

TEST(JsonSettingsTest, GIVEN_a_change_THEN_the_file_is_replaced_whole_and_no_temporary_is_left)
{
    test::TempHome home;
    JsonSettings settings;
    // Four changes in a row, so a temporary left behind by any of the writes would be found below.
    settings.setValue(QStringLiteral("saidOnMac"), QVariant::fromValue<qint64>(1));
    settings.setValue(QStringLiteral("saidOnMac"), QVariant::fromValue<qint64>(2));
    settings.remove(QStringLiteral("saidOnMac"));
    settings.setValue(QStringLiteral("askedForContext"), true);
    // Hidden files are listed too, because a temporary may have a name that starts with a dot.
    const QStringList files = QDir(QFileInfo(settings.path()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, QStringList{QStringLiteral("settings.json")});
    EXPECT_EQ(JsonSettings().intValue(QStringLiteral("saidOnMac")), std::nullopt);
    EXPECT_EQ(JsonSettings().boolValue(QStringLiteral("askedForContext")), true);
}

} // namespace
