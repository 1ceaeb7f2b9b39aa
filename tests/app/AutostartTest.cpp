#include "app/Autostart.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace blumo;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QString execLine(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line);
    return {};
}

} // namespace

TEST(Autostart, GivenNoEntry_WhenTurnedOnThenOff_ThenTheEntryComesAndGoesInTheConfigAutostartFolder)
{
    test::TempHome home;
    const QString path = home.configHome() + QStringLiteral("/autostart/app.blumo.Blumo.desktop");
    EXPECT_EQ(autostart::entryPath(), path);
    EXPECT_EQ(autostart::current(), std::nullopt);

    ASSERT_TRUE(autostart::turnOn(QStringLiteral("/usr/bin/blumo")));
    EXPECT_EQ(autostart::current(), QStringLiteral("/usr/bin/blumo"));
    const QByteArray entry = readFile(path);
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    EXPECT_TRUE(entry.contains("\nIcon=app.blumo.Blumo\n"));
    EXPECT_EQ(QDir(home.configHome() + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("app.blumo.Blumo.desktop")});

    ASSERT_TRUE(autostart::turnOff());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(autostart::current(), std::nullopt);
    EXPECT_TRUE(autostart::turnOff()) << "off when already off is not a failure";
}

TEST(Autostart, GivenAnEntryForAnotherProgram_WhenTurnedOn_ThenItStartsThisOne)
{
    test::TempHome home;
    writeFile(autostart::entryPath(), "[Desktop Entry]\nType=Application\nName=old\nExec=/opt/old/blumo\n");

    ASSERT_TRUE(autostart::turnOn(QStringLiteral("/home/me/blumo/build/release/src/app/blumo")));

    EXPECT_EQ(autostart::current(), QStringLiteral("/home/me/blumo/build/release/src/app/blumo"));
    EXPECT_FALSE(readFile(autostart::entryPath()).contains("/opt/old"));
}

// Paths a program can live under, each of which would split the command, reach a shell or
// become a field code if written into Exec as it is.
TEST(Autostart, GivenProgramPathsWithReservedCharacters_WhenWrittenAndReadBack_ThenTheSameProgramStarts)
{
    const QStringList programs{
        QStringLiteral("/usr/bin/blumo"),
        QStringLiteral("/home/me/my programs/blumo"),
        QStringLiteral("/home/me/\"quoted\"/blumo"),
        QStringLiteral("/home/me/$HOME/`id`/blumo"),
        QStringLiteral("/home/me/back\\slash/blumo"),
        QStringLiteral("/home/me/100%/%U/blumo"),
        QStringLiteral("/home/me/a=b;c&d|e'f/blumo"),
        QStringLiteral("/home/zoë/ideas/blumo"),
    };
    for (const QString& program : programs) {
        const std::optional<QByteArray> entry = autostart::entryFor(program);
        ASSERT_TRUE(entry) << program.toStdString();
        EXPECT_TRUE(execLine(*entry).startsWith(QStringLiteral("Exec=\""))) << program.toStdString();
        EXPECT_EQ(autostart::programIn(*entry), program) << entry->toStdString();
    }
}

TEST(Autostart, GivenEveryEscapeAtOnce_WhenWritten_ThenExecQuotesThenEscapesTheStringThenDoublesPercent)
{
    const std::optional<QByteArray> entry = autostart::entryFor(QStringLiteral("/a b/c\"d$e\\f%g"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(execLine(*entry), QStringLiteral("Exec=\"/a b/c\\\\\"d\\\\$e\\\\\\\\f%%g\""));
}

TEST(Autostart, GivenAPathThatCannotBeWrittenSafely_WhenTurnedOn_ThenNothingIsWrittenAndTheOldEntryStays)
{
    test::TempHome home;
    ASSERT_TRUE(autostart::turnOn(QStringLiteral("/usr/bin/blumo")));
    for (const QString& program :
         {QStringLiteral("blumo"), QStringLiteral("build/src/app/blumo"), QStringLiteral("/tmp/x\nExec=/bin/rm"),
          QStringLiteral("/tmp/tab\there"), QString()}) {
        EXPECT_EQ(autostart::entryFor(program), std::nullopt) << program.toStdString();
        EXPECT_FALSE(autostart::turnOn(program)) << program.toStdString();
    }
    EXPECT_EQ(autostart::current(), QStringLiteral("/usr/bin/blumo"));
}

TEST(Autostart, GivenAConfigFolderThatIsAFile_WhenTurnedOn_ThenItFails)
{
    test::TempHome home;
    writeFile(home.configHome(), "not a folder");
    EXPECT_FALSE(autostart::turnOn(QStringLiteral("/usr/bin/blumo")));
    EXPECT_EQ(autostart::current(), std::nullopt);
}

TEST(Autostart, GivenEntriesWrittenByOthers_WhenRead_ThenSwitchedOffOrBrokenOnesAreOff)
{
    const struct {
        const char* entry;
        std::optional<QString> program;
    } cases[] = {
        {"[Desktop Entry]\nExec=/usr/bin/blumo\n", QStringLiteral("/usr/bin/blumo")},
        {"[Desktop Entry]\r\nExec = /usr/bin/blumo --quiet\r\n", QStringLiteral("/usr/bin/blumo")},
        {"[Desktop Entry]\nExec=/usr/bin/blumo\nHidden=true\n", std::nullopt},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=/usr/bin/blumo\n", std::nullopt},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nExec=/usr/bin/blumo\n", QStringLiteral("/usr/bin/blumo")},
        {"[Desktop Entry]\nName=blumo\n", std::nullopt},
        {"[Desktop Entry]\nExec=\"/usr/bin/blu\n", std::nullopt},
        {"[Desktop Entry]\nExec=\n", std::nullopt},
        {"[Desktop Action quit]\nExec=/usr/bin/other\n", std::nullopt},
        {"# comment\n[Desktop Entry]\n#Exec=/usr/bin/other\nExec=/usr/bin/blumo\n[Desktop Action x]\nHidden=true\n",
         QStringLiteral("/usr/bin/blumo")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autostart::programIn(QByteArray(c.entry)), c.program) << c.entry;
}
