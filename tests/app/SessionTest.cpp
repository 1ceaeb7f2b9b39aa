/*
 * Checks three decisions drawn from plain text about the desktop: which session and compositor the
 * environment describes, which words may enter a compositor's configuration and how the key lines
 * get there, and which extension form suits a GNOME Shell release. Everything works on strings
 * held in the tests, so no running desktop is needed. The key-binding tests go from checking the
 * words, to building the lines, to putting them into the user's text as one replaceable block.
 */
#include "app/Session.h"
#include "app/KeyBindings.h"
#include "app/ShellExtension.h"

#include <gtest/gtest.h>

using namespace blumo;
using Compositor = Session::Compositor;

namespace {

// Builds the environment from the given pairs alone, so variables of the machine running the test
// cannot change what detect sees.
Session sessionOf(std::initializer_list<std::pair<const char*, const char*>> vars)
{
    QProcessEnvironment env;
    for (const auto& [name, value] : vars)
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return Session::detect(env);
}

} // namespace

TEST(Session, GivenTheSessionsEnvironment_WhenDetected_ThenTheKindAndCompositorFollow)
{
    // A sign of Wayland outweighs DISPLAY, which Wayland sessions often set as well for XWayland;
    // WAYLAND_DISPLAY or XDG_SESSION_TYPE is enough by itself. KDE under X11 stays unknown, as the
    // compositor is told apart under Wayland. XDG_CURRENT_DESKTOP is a colon-separated list, so
    // "ubuntu:GNOME" has to match on its second entry.
    const struct {
        std::initializer_list<std::pair<const char*, const char*>> vars;
        Session::Kind kind;
        Compositor compositor;
    } cases[] = {
        {{{"DISPLAY", ":0"}}, Session::Kind::x11, Compositor::unknown},
        {{{"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, Session::Kind::x11, Compositor::unknown},
        {{}, Session::Kind::none, Compositor::unknown},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}, {"SWAYSOCK", "/run/sway.sock"}},
         Session::Kind::wayland,
         Compositor::sway},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "sway"}}, Session::Kind::wayland, Compositor::sway},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"HYPRLAND_INSTANCE_SIGNATURE", "abc"}},
         Session::Kind::wayland,
         Compositor::hyprland},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, Session::Kind::wayland, Compositor::kde},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
         Session::Kind::wayland,
         Compositor::gnome},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "labwc:wlroots"}},
         Session::Kind::wayland,
         Compositor::wlroots},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "Cosmic"}},
         Session::Kind::wayland,
         Compositor::unknown},
    };
    for (const auto& c : cases) {
        const Session s = sessionOf(c.vars);
        EXPECT_EQ(s.kind, c.kind) << s.name().toStdString();
        EXPECT_EQ(s.compositor, c.compositor) << s.name().toStdString();
    }
    EXPECT_TRUE(sessionOf({{"WAYLAND_DISPLAY", "w"}, {"XDG_CURRENT_DESKTOP", "Cosmic"}}).speaksWlrProtocols())
        << "an unknown compositor is asked for the protocol, which it may speak";
    EXPECT_FALSE(sessionOf({{"WAYLAND_DISPLAY", "w"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}).speaksWlrProtocols());
}

TEST(KeyBindings, GivenNamesAndPaths_WhenCheckedForAConfiguration_ThenOnlyPlainOnesPass)
{
    EXPECT_TRUE(keyBindings::isPlainPath(QStringLiteral("/usr/bin/blumo")));
    EXPECT_TRUE(keyBindings::isPlainPath(QStringLiteral("/home/ann/src/blumo/build/release/src/app/blumo")));
    // The path ends up unquoted in an exec line, where a space would split it, a dollar sign or
    // backtick could be expanded, and a newline would start another configuration line. A relative
    // name and a path with ".." are refused as well.
    for (const char* bad : {"blumo", "/opt/my blumo/blumo", "/x/$HOME/blumo", "/x/a;b", "/x/a,b", "/x/`id`", "/x/\"q\"",
                            "/x/../etc/blumo", "/x/a\nexec rm"})
        EXPECT_FALSE(keyBindings::isPlainPath(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(keyBindings::isKeyName(QStringLiteral("Control_R")));
    EXPECT_FALSE(keyBindings::isKeyName(QStringLiteral("Control_R exec reboot")));
    EXPECT_TRUE(keyBindings::isAccelerator(QStringLiteral("<Super>space")));
    EXPECT_FALSE(keyBindings::isAccelerator(QStringLiteral("<Super>space' command 'x")));
}

TEST(KeyBindings, GivenAConfiguration_WhenTheBlockIsWrittenTwice_ThenItIsReplacedAndTheRestKept)
{
    const QString mine = QStringLiteral("set $mod Mod4\nbindsym $mod+Return exec foot\n");
    const QString once = keyBindings::withBlock(
        mine, keyBindings::swayLines(QStringLiteral("Control_R"), QStringLiteral("/usr/bin/blumo")));
    EXPECT_TRUE(once.startsWith(mine));
    EXPECT_TRUE(once.contains(QStringLiteral("bindsym Control_R exec /usr/bin/blumo key press\n")));
    EXPECT_TRUE(once.contains(QStringLiteral("bindsym --release Control_R exec /usr/bin/blumo key release\n")));

    // The added text puts the block in the middle of the file for the second write. The new lines
    // must take its place there: appending them would move "# mine after" away from the end, and
    // keeping the old block would leave Control_R behind.
    const QString twice =
        keyBindings::withBlock(once + QStringLiteral("# mine after\n"),
                               keyBindings::swayLines(QStringLiteral("Super_R"), QStringLiteral("/usr/bin/blumo")));
    EXPECT_EQ(twice.count(keyBindings::blockBegin), 1);
    EXPECT_FALSE(twice.contains(QStringLiteral("Control_R")));
    EXPECT_TRUE(twice.contains(QStringLiteral("bindsym Super_R exec")));
    EXPECT_TRUE(twice.startsWith(mine));
    EXPECT_TRUE(twice.endsWith(QStringLiteral("# mine after\n")));

    // Control is itself a modifier and still counts as held when its own release arrives, so the
    // release line names CTRL while the press line names no modifier.
    EXPECT_EQ(keyBindings::hyprlandLines(QStringLiteral("Control_R"), QStringLiteral("/usr/bin/blumo")),
              QStringLiteral("bind = , Control_R, exec, /usr/bin/blumo key press\nbindr = CTRL, Control_R, exec, "
                             "/usr/bin/blumo key release\n"));
}

TEST(ShellExtension, GivenWhatGnomeShellSaysOfItsVersion_ThenTheFormItLoadsIsChosen)
{
    struct Case {
        const char* answer;
        int release;
        const char* form;
    };
    // The release is the leading number alone, so "44.beta" gives 44 and "3.38.6" gives 3, while 0
    // stands for an answer without one. formFor then maps 43 and 44 to "43", 45 and 48 to "45",
    // and 42, 3 and 0 to no form.
    for (const Case& c :
         {Case{"GNOME Shell 43.9\n", 43, "43"}, Case{"GNOME Shell 44.beta", 44, "43"},
          Case{"GNOME Shell 45.0", 45, "45"}, Case{"GNOME Shell 48", 48, "45"}, Case{"GNOME Shell 3.38.6", 3, ""},
          Case{"GNOME Shell 42.9", 42, ""}, Case{"gnome-shell: command not found", 0, ""}, Case{"GNOME Shell x", 0, ""},
          Case{"", 0, ""}}) {
        const int release = shellExtension::shellRelease(QString::fromLatin1(c.answer));
        EXPECT_EQ(release, c.release) << c.answer;
        EXPECT_EQ(shellExtension::formFor(release), QString::fromLatin1(c.form)) << c.answer;
    }
    // The metadata lists releases as strings while runsOn takes a number, so 44 has to match "44".
    // Text that does not parse answers false instead of failing.
    const QByteArray metadata = R"({"uuid": "blumo-context@app.blumo", "shell-version": ["43", "44"]})";
    EXPECT_TRUE(shellExtension::runsOn(metadata, 44));
    EXPECT_FALSE(shellExtension::runsOn(metadata, 45));
    EXPECT_FALSE(shellExtension::runsOn("not json", 43));
}
