// The blumo program run as a user runs it from a shell, headless: what it prints, what it
// refuses, and that a failed write is never reported as success.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <sys/mount.h>

namespace {

struct Result {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

class CommandLine : public testing::Test {
protected:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    void start(QProcess& process, const QStringList& args, const QString& outputFile = {},
               const std::optional<QProcessEnvironment>& env = std::nullopt) const
    {
        process.setProcessEnvironment(env.value_or(environment()));
        if (!outputFile.isEmpty())
            process.setStandardOutputFile(outputFile);
        process.start(QStringLiteral(BLUMO_BINARY), args);
    }

    Result blumo(const QStringList& args, const QByteArray& input = {}, const QString& outputFile = {},
                 const std::optional<QProcessEnvironment>& env = std::nullopt) const
    {
        QProcess process;
        start(process, args, outputFile, env);
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30000)) << args.join(u' ').toStdString();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    QJsonArray list() const { return QJsonDocument::fromJson(blumo({"jar", "list", "--json"}).out).array(); }

    // A small disk of its own at `folder` (a tmpfs; root only), unmounted when the test ends.
    bool mountSmallDisk(const QString& folder, const char* size)
    {
        QDir().mkpath(folder);
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, size) != 0)
            return false;
        mounted = folder;
        return true;
    }
    static void fillDisk(const QString& folder)
    {
        QFile filler(folder + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
        }
    }
    ~CommandLine() override
    {
        if (!mounted.isEmpty())
            ::umount(QFile::encodeName(mounted).constData());
    }

    QTemporaryDir home;
    QString mounted;
};

TEST_F(CommandLine, GIVEN_a_full_output_THEN_export_list_and_draw_fail_with_a_message_instead_of_passing_for_success)
{
    ASSERT_EQ(blumo({"jar", "add", "an idea to back up"}).code, 0);
    const QList<QStringList> commands = {
        {"jar", "export"}, {"jar", "export", "--format", "markdown"}, {"jar", "list"}, {"--help"}};
    for (const QStringList& command : commands) {
        const Result r = blumo(command, {}, QStringLiteral("/dev/full"));
        EXPECT_NE(r.code, 0) << command.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains("cannot write to standard output")) << r.err.toStdString();
    }
    const Result draw = blumo({"draw", "--motion", "rest", "--t", "0", "--out", "/dev/full"});
    EXPECT_EQ(draw.code, 1);
    EXPECT_TRUE(draw.err.contains("cannot write /dev/full")) << draw.err.toStdString();
}

TEST_F(CommandLine, GIVEN_a_full_disk_THEN_draw_fails_and_leaves_no_file)
{
    const QString disk = home.path() + QStringLiteral("/disk");
    if (!mountSmallDisk(disk, "size=64k"))
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root): " << std::strerror(errno);
    fillDisk(disk);
    const Result draw =
        blumo({"draw", "--motion", "rest", "--t", "0", "--size", "400", "--out", disk + QStringLiteral("/blumo.png")});
    EXPECT_EQ(draw.code, 1);
    EXPECT_TRUE(draw.err.contains("No space left")) << draw.err.toStdString();
    EXPECT_FALSE(QFile::exists(disk + QStringLiteral("/blumo.png")));
}

TEST_F(CommandLine, GIVEN_a_jar_on_a_full_disk_THEN_reading_commands_work_and_say_so_and_adding_fails_clearly)
{
    const QString data = home.path() + QStringLiteral("/data");
    if (!mountSmallDisk(data, "size=1m"))
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root): " << std::strerror(errno);
    ASSERT_EQ(blumo({"jar", "add", "kept before the disk filled"}).code, 0);
    fillDisk(data);

    const Result listed = blumo({"jar", "list"});
    const Result exported = blumo({"jar", "export"});
    const Result added = blumo({"jar", "add", "one more"});

    EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains("kept before the disk filled"));
    EXPECT_TRUE(listed.err.contains("can only be read")) << listed.err.toStdString();
    EXPECT_EQ(exported.code, 0);
    EXPECT_EQ(QJsonDocument::fromJson(exported.out).array().size(), 1);
    EXPECT_EQ(added.code, 1);
    EXPECT_TRUE(added.err.contains("nothing was kept")) << added.err.toStdString();
}

TEST_F(CommandLine, GIVEN_control_characters_in_an_idea_THEN_the_terminal_gets_them_escaped_and_the_jar_keeps_them)
{
    const QString hostile = QStringLiteral("title\x1b]0;owned\x07 and \x1b[31mred\x1b[0m and \u009b2J done");
    ASSERT_EQ(blumo({"jar", "add", "--", hostile}).code, 0);
    for (const QStringList& command : QList<QStringList>{{"jar", "list"},
                                                         {"jar", "list", "--json"},
                                                         {"jar", "export"},
                                                         {"jar", "export", "--format", "markdown"}}) {
        const QString out = QString::fromUtf8(blumo(command).out);
        const bool raw = std::any_of(out.begin(), out.end(), [](QChar c) {
            return (c.unicode() < 0x20 && c != u'\n') || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
        });
        EXPECT_FALSE(raw) << command.join(u' ').toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("\\u001b"))) << command.join(u' ').toStdString();
    }
    EXPECT_EQ(list().at(0).toObject().value(QStringLiteral("words")).toString(), hostile) << "stored text is unchanged";
    const QJsonArray exported = QJsonDocument::fromJson(blumo({"jar", "export"}).out).array();
    EXPECT_EQ(exported.at(0).toObject().value(QStringLiteral("words")).toString(), hostile) << "and exported as it is";
}

TEST_F(CommandLine, GIVEN_text_that_would_be_markdown_THEN_the_markdown_export_shows_it_as_text)
{
    ASSERT_EQ(
        blumo({"jar", "add", "# not a heading\n- not a list\n1. nor this\n[not a link](http://x) *or* <b>html</b>"})
            .code,
        0);
    const QString md = QString::fromUtf8(blumo({"jar", "export", "--format", "markdown"}).out);
    for (const char* line : {"\\# not a heading", "\\- not a list", "1\\. nor this",
                             "\\[not a link\\](http://x) \\*or\\* \\<b\\>html\\</b\\>"})
        EXPECT_TRUE(md.contains(QLatin1String(line))) << line << "\n" << md.toStdString();
}

TEST_F(CommandLine, GIVEN_the_ways_a_text_reaches_jar_add_THEN_each_is_kept_or_refused_as_the_user_means)
{
    const QByteArray megabyte = QByteArray("a long idea ").repeated(90'000);
    EXPECT_EQ(blumo({"jar", "add", "-"}, megabyte).code, 0) << "a megabyte on standard input";
    EXPECT_EQ(blumo({"jar", "add", "--", "--json"}).code, 0) << "after --, --json is the idea";
    EXPECT_EQ(blumo({"jar", "add", "--", "-"}).code, 0) << "after --, - is the idea";
    for (const char* invisible : {"", "   ", "\u200b\u200b", "\u200d \ufeff\u2060"}) {
        const Result r = blumo({"jar", "add", QString::fromUtf8(invisible)});
        EXPECT_EQ(r.code, 2) << invisible;
        EXPECT_TRUE(r.err.contains("nothing to keep"));
    }
    EXPECT_EQ(blumo({"jar", "add", "-"}, "\u200b\n").code, 2);
    const QJsonArray ideas = list();
    ASSERT_EQ(ideas.size(), 3);
    QStringList words;
    for (const QJsonValue& idea : ideas)
        words << idea.toObject().value(QStringLiteral("words")).toString();
    EXPECT_TRUE(words.contains(QStringLiteral("--json")));
    EXPECT_TRUE(words.contains(QStringLiteral("-")));
}

TEST_F(CommandLine, GIVEN_twenty_concurrent_adds_THEN_each_prints_its_own_idea_and_every_one_is_counted)
{
    std::vector<std::unique_ptr<QProcess>> adds;
    for (int i = 0; i < 20; ++i) {
        adds.push_back(std::make_unique<QProcess>());
        start(*adds.back(), {"jar", "add", "--json", QStringLiteral("idea number %1").arg(i)});
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(adds[i]->waitForFinished(60000));
        EXPECT_EQ(adds[i]->exitCode(), 0) << adds[i]->readAllStandardError().toStdString();
        const QJsonObject printed = QJsonDocument::fromJson(adds[i]->readAllStandardOutput()).object();
        EXPECT_EQ(printed.value(QStringLiteral("words")).toString(), QStringLiteral("idea number %1").arg(i));
    }
    EXPECT_EQ(list().size(), 20);
    QFile settings(home.path() + QStringLiteral("/config/blumo/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(settings.readAll()).object().value(QStringLiteral("saidOnMac")).toInt(), 20);
}

TEST_F(CommandLine, GIVEN_no_display_THEN_the_companion_and_context_exit_with_a_failure_and_say_why)
{
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Result companion = blumo({}, {}, {}, env);
    EXPECT_EQ(companion.code, 1);
    EXPECT_TRUE(companion.err.contains("no display: blumo needs an X11 or Wayland session"))
        << companion.err.toStdString();
    EXPECT_NE(blumo({"context"}, {}, {}, env).code, 0);
}

TEST_F(CommandLine, GIVEN_an_old_ideas_file_that_cannot_be_imported_THEN_jar_list_says_why_once)
{
    const QString legacy = home.path() + QStringLiteral("/data/Blumo for Mac");
    QDir().mkpath(legacy);
    QFile file(legacy + QStringLiteral("/ideas.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"id": "0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0", "title": "t", "words": "w", "createdAt": 7}])");
    file.close();
    const Result first = blumo({"jar", "list"});
    EXPECT_TRUE(first.err.contains("idea 1 of 1: \"createdAt\" is not a text")) << first.err.toStdString();
    EXPECT_FALSE(blumo({"jar", "list"}).err.contains("not imported"));
    EXPECT_TRUE(QFile::exists(file.fileName()));
}

TEST_F(CommandLine, GIVEN_commands_that_open_add_change_and_let_go_THEN_each_call_leaves_one_run_log_line_at_most)
{
    const auto lines = [&] {
        QFile log(home.path() + QStringLiteral("/data/Blumo/run.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).count(QLatin1Char('\n')) : 0;
    };
    const auto call = [&](const QStringList& args) {
        const int before = lines();
        const Result r = blumo(args);
        EXPECT_EQ(r.code, 0) << args.join(u' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_LE(lines() - before, 1) << args.join(u' ').toStdString();
        return r;
    };
    call({"jar", "add", "Tee time with the team"});
    const QString id = QJsonDocument::fromJson(call({"jar", "list", "--json"}).out)
                           .array()
                           .first()
                           .toObject()
                           .value(QStringLiteral("id"))
                           .toString();
    call({"jar", "edit", id, "--words", "Tea time with the team"});
    EXPECT_EQ(list().first().toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("tea time with the team"))
        << "a title made from the words follows them";
    call({"jar", "letgo", id});
    call({"--version"});
}

// A Wayland desktop as `blumo setup-keys` and `setup-context` see it, its tools stood in for by
// scripts that note what they are asked.
class DesktopSetup : public CommandLine {
protected:
    QProcessEnvironment desktop(const QString& name, const QString& variable, const QString& shellRelease = {}) const
    {
        QProcessEnvironment env = environment();
        for (const char* v : {"DISPLAY", "SWAYSOCK", "HYPRLAND_INSTANCE_SIGNATURE", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("PATH"), QStringLiteral(BLUMO_FAKE_DESKTOP_TOOLS ":/usr/bin:/bin"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), name);
        // No session bus to be found: nothing of this test's desktop runs.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        if (!variable.isEmpty())
            env.insert(variable, QStringLiteral("test"));
        env.insert(QStringLiteral("BLUMO_FAKE_GNOME_SHELL"), shellRelease);
        env.insert(QStringLiteral("BLUMO_FAKE_TOOLS_LOG"), home.path() + QStringLiteral("/tools.log"));
        return env;
    }

    QString read(const QString& relative) const
    {
        QFile file(home.path() + QLatin1Char('/') + relative);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(DesktopSetup, GIVEN_Hyprland_THEN_setup_keys_binds_press_and_release_once_and_keeps_the_users_lines)
{
    const QString config = QStringLiteral("config/hypr/hyprland.conf");
    QDir().mkpath(home.path() + QStringLiteral("/config/hypr"));
    QFile mine(home.path() + QLatin1Char('/') + config);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("monitor = , preferred, auto, 1\nbind = SUPER, Return, exec, foot\n");
    mine.close();
    const QProcessEnvironment env = desktop(QStringLiteral("Hyprland"), QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE"));
    const QString blumoPath = QFileInfo(QStringLiteral(BLUMO_BINARY)).canonicalFilePath();

    const Result first = blumo({"setup-keys", "--key", "Control_R"}, {}, {}, env);
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const QString once = read(config);
    EXPECT_TRUE(once.startsWith(QStringLiteral("monitor = , preferred, auto, 1\nbind = SUPER, Return, exec, foot\n")));
    EXPECT_TRUE(once.contains(QStringLiteral("bind = , Control_R, exec, %1 key press\n").arg(blumoPath)))
        << once.toStdString();
    EXPECT_TRUE(once.contains(QStringLiteral("bindr = CTRL, Control_R, exec, %1 key release\n").arg(blumoPath)))
        << once.toStdString();
    EXPECT_EQ(read(QStringLiteral("tools.log")), QStringLiteral("hyprctl reload\n")) << "Hyprland reads it again";

    ASSERT_EQ(blumo({"setup-keys", "--key", "Control_R"}, {}, {}, env).code, 0);
    EXPECT_EQ(read(config), once) << "a second run changes nothing";
    ASSERT_EQ(blumo({"setup-keys", "--key", "Super_R"}, {}, {}, env).code, 0);
    const QString moved = read(config);
    EXPECT_EQ(moved.count(QStringLiteral("key press")), 1) << moved.toStdString();
    EXPECT_TRUE(moved.contains(QStringLiteral("bindr = SUPER, Super_R, exec, %1 key release\n").arg(blumoPath)))
        << moved.toStdString();
    EXPECT_FALSE(moved.contains(QStringLiteral("Control_R"))) << moved.toStdString();
}

TEST_F(DesktopSetup, GIVEN_a_GNOME_Shell_release_THEN_setup_context_installs_the_form_it_loads_and_enables_it)
{
    const QString uuid = QStringLiteral("blumo-context@app.blumo");
    if (QFile::exists(QStringLiteral("/usr/share/gnome-shell/extensions/") + uuid))
        GTEST_SKIP() << "blumo's extension is installed for every user here, and serves GNOME 43";
    const QString folder = QStringLiteral("data/gnome-shell/extensions/") + uuid;
    struct Case {
        const char* release;
        const char* form;
        const char* listed;
    };
    for (const Case& c :
         {Case{"43.9", "function init()", "\"43\""}, Case{"44.2", "function init()", "\"44\""},
          Case{"45.0", "export default class", "\"45\""}, Case{"47.alpha", "export default class", "\"47\""}}) {
        QFile::remove(home.path() + QStringLiteral("/tools.log"));
        const Result r =
            blumo({"setup-context"}, {}, {}, desktop(QStringLiteral("GNOME"), {}, QString::fromLatin1(c.release)));
        EXPECT_EQ(r.code, 0) << c.release << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("next log in")) << c.release << ": " << r.out.toStdString();
        const QString script = read(folder + QStringLiteral("/extension.js"));
        EXPECT_TRUE(script.contains(QLatin1String(c.form))) << c.release;
        EXPECT_TRUE(script.contains(QLatin1String("FocusChanged"))) << c.release;
        EXPECT_TRUE(read(folder + QStringLiteral("/metadata.json")).contains(QLatin1String(c.listed))) << c.release;
        EXPECT_EQ(read(QStringLiteral("tools.log")), QStringLiteral("gnome-extensions enable %1\n").arg(uuid))
            << c.release;
    }

    const Result old = blumo({"setup-context"}, {}, {}, desktop(QStringLiteral("GNOME"), {}, QStringLiteral("42.5")));
    EXPECT_EQ(old.code, 1);
    EXPECT_TRUE(old.err.contains("GNOME Shell 42 is older than blumo's extension")) << old.err.toStdString();
}

} // namespace
