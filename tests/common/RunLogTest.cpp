/*
 * Writes lines through runLog() and reads the log file back from a temporary home, to check the
 * form and order of the lines and that a failed write is passed over.
 */
#include "common/RunLog.h"
#include "common/AppFolder.h"

#include "support/TempHome.h"

#include <QFile>
#include <QFileDevice>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace blumo;

namespace {

QByteArray readLog()
{
    QFile file(appFolder() + QStringLiteral("/run.log"));
    // A log that is missing or cannot be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(RunLog, GIVEN_messages_THEN_each_is_one_utf8_line_with_the_time_of_day_appended_in_order)
{
    test::TempHome home;
    runLog(QStringLiteral("store: opened"));
    runLog(QStringLiteral("transcribe: caf\u00e9 \u2014 ok"));
    const QList<QByteArray> lines = readLog().split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines and the empty rest after the final line feed
    EXPECT_TRUE(lines[2].isEmpty());
    // A time of day with seconds and no date, a space, the message.
    const QRegularExpression time(QStringLiteral("^\\d{1,2}[:.]\\d{2}[:.]\\d{2}"));
    // Hours may have one or two digits and the separator depends on the locale, so 9:05:07 and
    // 09.05.07 both match.
    EXPECT_TRUE(time.match(QString::fromUtf8(lines[0])).hasMatch()) << lines[0].constData();
    EXPECT_TRUE(QString::fromUtf8(lines[0]).endsWith(QStringLiteral(" store: opened")));
    EXPECT_TRUE(QString::fromUtf8(lines[1]).endsWith(QStringLiteral(" transcribe: caf\u00e9 \u2014 ok")));
}

TEST(RunLog, GIVEN_an_app_folder_that_cannot_be_written_THEN_the_line_is_dropped_and_logging_goes_on_once_it_can)
{
    test::TempHome home;
    const QByteArray writable = qgetenv("XDG_DATA_HOME");
    // No folder can be made under /proc, not even by root, so the write fails for whoever runs the
    // test.
    qputenv("XDG_DATA_HOME", "/proc/blumo-cannot-exist");
    runLog(QStringLiteral("nobody hears this")); // neither throws nor stops the program
    qputenv("XDG_DATA_HOME", writable);
    runLog(QStringLiteral("heard again"));
    const QList<QByteArray> lines = readLog().split('\n');
    // One line and the empty rest after it: the lost message is not kept for later, and the
    // failure does not switch logging off.
    ASSERT_EQ(lines.size(), 2) << readLog().constData();
    EXPECT_TRUE(lines[0].endsWith(" heard again")) << lines[0].constData();
}

} // namespace
