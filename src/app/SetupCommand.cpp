/*
 * Carries out the two setup commands: one binds the companion key in the desktop's settings, the
 * other installs and enables the GNOME Shell extension. Both detect the session first and branch
 * on its compositor. For sway and Hyprland a marked block is merged into the config file and the
 * compositor is asked to reload; for GNOME the work goes through command-line tools run by tool().
 * Other desktops get instructions to read. Return values are exit codes: 0 for done or nothing to
 * do, 1 for a failure, 2 for arguments that cannot be used.
 */
#include "app/SetupCommand.h"

#include "app/KeyBindings.h"
#include "app/Session.h"
#include "app/ShellExtension.h"
#include "common/DataFiles.h"
#include "input/CompanionKey.h"
#include "platform/gnome/GnomeShellContext.h"
#include "platform/qt/JsonSettings.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace blumo::cli {

namespace {

// Both limits are in milliseconds.
constexpr int toolMs = 5000;
constexpr int extensionStartMs = 3000;
// A fixed path gives blumo one shortcut of its own: a second run changes that entry instead of
// adding another.
const QString gnomeKeyPath = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/blumo/");

// A desktop tool, run without a shell and never waited on for long.
std::optional<QString> tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // A program that is missing, too slow, crashed or ended with an error code all give the same
    // absent result. The child is killed and waited for briefly, so that QProcess is not destroyed
    // while it still runs.
    if (!p.waitForFinished(toolMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    // A tool that succeeds without printing gives an empty string, which is still a present value;
    // callers that only test the result therefore see success.
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

bool writeText(const QString& path, const QString& text)
{
    // The folder may not exist yet on a fresh account. Its result is not looked at, since open()
    // fails if the folder is missing.
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile writes beside the target and replaces it in commit(), so a failed write leaves the
    // old config as it was; commit() also reports errors from write().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

QString readText(const QString& path)
{
    QFile file(path);
    // A missing file reads as empty text, from which withBlock() makes a config holding just the
    // block.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The file sway loaded; a system-wide one is copied to the user's own first, so its defaults stay.
QString swayConfig(QString& startFrom)
{
    QString loaded;
    // sway names its loaded file in JSON; when swaymsg fails or the name is absent, loaded stays
    // empty and the usual places are used.
    if (const auto version = tool(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_version")}))
        loaded = QJsonDocument::fromJson(version->toUtf8())
                     .object()
                     .value(QStringLiteral("loaded_config_file_name"))
                     .toString();
    const QString own = configHome() + QStringLiteral("/sway/config");
    // A config outside /etc is changed where it lies, even when it is not at the usual place: it
    // is both the source and the target.
    if (!loaded.isEmpty() && !loaded.startsWith(QLatin1String("/etc/"))) {
        startFrom = loaded;
        return loaded;
    }
    // The user's own file comes first as the source, so its content is not replaced by the
    // system's. If sway loaded /etc/sway/config and there is no own file, the text comes from /etc
    // and is written to the user's folder.
    startFrom = QFile::exists(own) ? own : (loaded.isEmpty() ? QStringLiteral("/etc/sway/config") : loaded);
    return own;
}

int writeBlock(const QString& desktop, const QString& path, const QString& startFrom, const QString& lines)
{
    // Source and target may differ: the text is read from startFrom, and only path is written.
    if (!writeText(path, keyBindings::withBlock(readText(startFrom), lines))) {
        err(QStringLiteral("setup-keys: cannot write %1").arg(path));
        return 1;
    }
    out(QStringLiteral("%1: the companion key is bound in %2").arg(desktop, path));
    return 0;
}

int gnomeKeys(const QString& blumo, const QString& accelerator, bool print)
{
    const QString schema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
    // The custom-keybinding schema has no fixed place, so gsettings wants schema and path joined
    // by a colon.
    const QString one = schema + QStringLiteral(".custom-keybinding:") + gnomeKeyPath;
    out(QStringLiteral("GNOME cannot bind a lone modifier key: %1 taps the companion key (blumo key tap)")
            .arg(accelerator));
    // Returns before the first gsettings call, so printing changes nothing.
    if (print) {
        out(QStringLiteral("add a custom shortcut in Settings > Keyboard: command \"%1 key tap\", shortcut %2")
                .arg(blumo, accelerator));
        return 0;
    }
    const auto list =
        tool(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, QStringLiteral("custom-keybindings")});
    if (!list) {
        err(QStringLiteral(
            "setup-keys: gsettings did not answer; add the shortcut by hand (blumo setup-keys --print)"));
        return 1;
    }
    QStringList paths;
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    // gsettings prints the list as text such as ['/a/', '/b/'], and the quoted parts are the
    // paths. An empty list gives no match, and blumo's path is then the only one.
    for (auto it = quoted.globalMatch(*list); it.hasNext();)
        paths << it.next().captured(1);
    // The paths already there are written back along with blumo's, because the set call replaces
    // the whole list; the test keeps a second run from entering it twice.
    if (!paths.contains(gnomeKeyPath))
        paths << gnomeKeyPath;
    // For /a/ and /b/ the join gives ['/a/', '/b/'], the form gsettings reads back.
    const QString array =
        QStringLiteral("[") + QStringLiteral("'") + paths.join(QStringLiteral("', '")) + QStringLiteral("']");
    // The first failing call stops the rest. The list is written last, so the shortcut is entered
    // only once its name, command and binding are set. The single quotes around the values hold
    // because the caller has checked path and accelerator against patterns that admit no quote.
    const bool ok = tool(QStringLiteral("gsettings"),
                         {QStringLiteral("set"), one, QStringLiteral("name"), QStringLiteral("'blumo'")})
        && tool(QStringLiteral("gsettings"),
                {QStringLiteral("set"), one, QStringLiteral("command"), QStringLiteral("'%1 key tap'").arg(blumo)})
        && tool(QStringLiteral("gsettings"),
                {QStringLiteral("set"), one, QStringLiteral("binding"), QStringLiteral("'%1'").arg(accelerator)})
        && tool(QStringLiteral("gsettings"),
                {QStringLiteral("set"), schema, QStringLiteral("custom-keybindings"), array});
    if (!ok) {
        err(QStringLiteral("setup-keys: gsettings refused the shortcut"));
        return 1;
    }
    out(QStringLiteral("GNOME: %1 now runs blumo key tap").arg(accelerator));
    return 0;
}

// Whether the extension runs in this session's GNOME Shell: its name shows on the session bus
// moments after the Shell starts it.
bool extensionRuns()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the answer is no, which the caller reports as an extension that starts
    // at the next login.
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Watching begins before the name is looked up, so a registration between the lookup and the
    // loop still ends the wait.
    QDBusServiceWatcher watcher(GnomeShellContext::service, bus, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    // Bounds the wait: if the name does not appear within three seconds, the loop ends anyway.
    QTimer::singleShot(extensionStartMs, &loop, &QEventLoop::quit);
    if (!bus.interface()->isServiceRegistered(GnomeShellContext::service))
        loop.exec();
    // Asked again because the loop ends the same way for the timer as for the registration.
    return bus.interface()->isServiceRegistered(GnomeShellContext::service);
}

} // namespace

int setupKeysCommand(int argc, char** argv, Arguments args)
{
    const bool print = args.flag(QStringLiteral("--print"));
    const std::optional<QString> keyOption = args.value(QStringLiteral("--key"));
    const QString accelerator = args.value(QStringLiteral("--tap")).value_or(QStringLiteral("<Super>space"));
    if (!args.rest().isEmpty()) {
        err(QStringLiteral(
                "setup-keys: unexpected \"%1\"; usage: blumo setup-keys [--print] [--key NAME] [--tap ACCELERATOR]")
                .arg(args.rest().first()));
        return 2;
    }
    // Made before the path is looked up, since applicationFilePath() needs an application object.
    QCoreApplication app(argc, argv);
    const Session session = Session::detect();
    JsonSettings settings;
    // An explicit --key wins over the stored setting, which is only read here and not changed.
    const QString key = keyOption.value_or(companionKeySetting.read(settings));
    // Symbolic links are resolved, so the binding names the real program file. An empty result
    // would be refused by isPlainPath() below.
    const QString blumo = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // Checked before the session is looked at, so a bad key or accelerator is refused on every
    // desktop, also one that would not use it.
    if (!keyBindings::isKeyName(key) || !keyBindings::isAccelerator(accelerator)) {
        // Names the value at fault; when both are bad, the key is the one shown.
        err(QStringLiteral("setup-keys: \"%1\" is not a key name blumo can write into a desktop's settings")
                .arg(keyBindings::isKeyName(key) ? accelerator : key));
        return 2;
    }
    // The path goes unquoted into config lines and inside quotes into gsettings, so other
    // characters are refused rather than escaped.
    if (!keyBindings::isPlainPath(blumo)) {
        err(QStringLiteral(
                "setup-keys: blumo lives at a path with characters a desktop's settings cannot carry safely (%1); "
                "bind \"blumo key press\" and \"blumo key release\" by hand")
                .arg(blumo));
        return 1;
    }
    // Also taken when no desktop was found at all; session.name() then says so in the message.
    if (!session.isWayland()) {
        out(QStringLiteral("%1: blumo watches the companion key (%2) itself; nothing to set up")
                .arg(session.name(), key));
        return 0;
    }
    switch (session.compositor) {
    case Session::Compositor::sway: {
        const QString lines = keyBindings::swayLines(key, blumo);
        if (print) {
            // Written as they are, since the lines carry their own newlines; the marks around the
            // block are not printed.
            std::fputs(lines.toUtf8().constData(), stdout);
            return 0;
        }
        QString startFrom;
        const QString path = swayConfig(startFrom);
        const int code = writeBlock(QStringLiteral("sway"), path, startFrom, lines);
        // A failed reload leaves the exit code at 0, because the file is written and only the
        // reload remains for the user.
        if (code == 0 && !tool(QStringLiteral("swaymsg"), {QStringLiteral("reload")}))
            out(QStringLiteral("sway did not reload; run: swaymsg reload"));
        return code;
    }
    case Session::Compositor::hyprland: {
        const QString lines = keyBindings::hyprlandLines(key, blumo);
        if (print) {
            std::fputs(lines.toUtf8().constData(), stdout);
            return 0;
        }
        const QString path = configHome() + QStringLiteral("/hypr/hyprland.conf");
        // Hyprland's config is both source and target; unlike for sway, no system-wide file is
        // looked for.
        const int code = writeBlock(QStringLiteral("Hyprland"), path, path, lines);
        if (code == 0 && !tool(QStringLiteral("hyprctl"), {QStringLiteral("reload")}))
            out(QStringLiteral("Hyprland did not reload; run: hyprctl reload"));
        return code;
    }
    // GNOME gets the accelerator instead of the key; the key plays no part there beyond the check
    // above.
    case Session::Compositor::gnome: return gnomeKeys(blumo, accelerator, print);
    case Session::Compositor::kde:
        // Plasma 6 hands out global shortcuts through the desktop portal, which the running
        // blumo asks itself; Plasma 5 keeps them in its own service, which only its settings
        // may write to, so there the user adds the command.
        out(QStringLiteral(
                "KDE Plasma 6: blumo asks Plasma for the companion key (%1) when it starts; confirm or change "
                "it in the dialog Plasma shows, later in Plasma's shortcut settings (Shortcuts > blumo)")
                .arg(key));
        out(QStringLiteral("KDE Plasma 5: in Plasma's shortcut settings (kcmshell5 kcm_keys), Add New > Command or "
                           "Script: \"%1 key tap\" on the "
                           "key you choose (a second one running \"%1 key hold\" opens the write card)")
                .arg(blumo));
        return 0;
    // These compositors share no config format to write, so they leave the switch for the general
    // instructions below, with or without --print.
    case Session::Compositor::wlroots:
    case Session::Compositor::unknown: break;
    }
    out(QStringLiteral(
            "%1: bind the companion key in the compositor's settings: on press run \"%2 key press\", on release "
            "\"%2 key release\" (or one shortcut running \"%2 key tap\")")
            .arg(session.name(), blumo));
    return 0;
}

int setupContextCommand(int argc, char** argv, Arguments args)
{
    if (!args.rest().isEmpty()) {
        err(QStringLiteral("setup-context: unexpected \"%1\"; usage: blumo setup-context").arg(args.rest().first()));
        return 2;
    }
    QCoreApplication app(argc, argv);
    const Session session = Session::detect();
    // detect() names a compositor only under Wayland, so GNOME on X11 also ends here with nothing
    // to set up.
    if (session.compositor != Session::Compositor::gnome) {
        out(QStringLiteral("%1: blumo reads the window in front without a helper; nothing to set up")
                .arg(session.name()));
        return 0;
    }
    const std::optional<QString> answer = tool(QStringLiteral("gnome-shell"), {QStringLiteral("--version")});
    // 0 stands for an unknown release, whether the tool failed or its answer held no number that
    // could be used.
    const int release = answer ? shellExtension::shellRelease(*answer) : 0;
    const QString form = shellExtension::formFor(release);
    // No form means no extension for this release; the release number then chooses between the two
    // messages.
    if (form.isEmpty()) {
        err(release == 0 ? QStringLiteral("setup-context: gnome-shell --version did not say which GNOME Shell runs")
                         : QStringLiteral("setup-context: GNOME Shell %1 is older than blumo's extension, which "
                                          "needs GNOME 43 or later")
                               .arg(release));
        return 1;
    }
    // GNOME Shell takes the user's copy before the one installed for every user (by the Debian
    // package), which serves as it is when it fits this Shell and the user has no copy.
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/gnome-shell/extensions/") + shellExtension::uuid;
    const QString system = QStringLiteral("/usr/share/gnome-shell/extensions/") + shellExtension::uuid;
    // An existing user copy is written again, which brings it up to this blumo's form. Without
    // one, the system's copy is kept if it runs on this release; a missing metadata file reads as
    // empty text.
    if (QFileInfo::exists(user)
        || !shellExtension::runsOn(readText(system + QStringLiteral("/metadata.json")).toUtf8(), release)) {
        // The metadata file serves to find the folder: its parent directory is what gets copied.
        const QString from =
            dataFile(QStringLiteral("gnome-shell/%1/%2/metadata.json").arg(form, shellExtension::uuid));
        if (from.isEmpty()) {
            err(QStringLiteral("setup-context: the GNOME Shell extension for GNOME %1 is missing from this blumo")
                    .arg(release));
            return 1;
        }
        if (!shellExtension::copyForm(QFileInfo(from).path(), user)) {
            err(QStringLiteral("setup-context: cannot write the GNOME Shell extension into %1").arg(user));
            return 1;
        }
    }
    // Done also when nothing was copied, since an installed extension still has to be enabled for
    // this user.
    if (!tool(QStringLiteral("gnome-extensions"), {QStringLiteral("enable"), shellExtension::uuid})) {
        err(QStringLiteral(
            "setup-context: GNOME Shell did not enable the extension; log out and in, then run this again"));
        return 1;
    }
    // GNOME Shell looks for extensions when it starts: one it has not seen is enabled for the next
    // login and starts then.
    if (!extensionRuns()) {
        out(QStringLiteral("GNOME: the blumo extension is installed and enabled; GNOME Shell starts it when you "
                           "next log in (log out and in)"));
        return 0;
    }
    out(QStringLiteral("GNOME: the blumo extension is enabled; blumo now sees the window in front"));
    return 0;
}

} // namespace blumo::cli
