#include "app/Cli.h"

#include "app/AutostartCommand.h"
#include "app/CloudCommand.h"
#include "app/CompanionCommand.h"
#include "app/ContextCommand.h"
#include "app/DrawCommand.h"
#include "app/JarCommand.h"
#include "app/KeyCommand.h"
#include "app/SeesCommand.h"
#include "app/SetupCommand.h"
#include "app/SpeechCommand.h"
#include "app/TranscribeCommand.h"
#include "common/BuildConfig.h"
#include "common/RunLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace blumo::cli {

namespace {

const char* usage = R"(usage: blumo [COMMAND] [OPTIONS]

Catch ideas by voice. Without a command, blumo starts the companion.

commands:
  autostart [on|off]           whether blumo starts when you log in; on and off add or
                               remove the login entry that starts this blumo program
  context [--watch] [--json]   what blumo sees: the application in front and its cleaned
                               window name, or "nothing" when it may not look (password
                               managers, private windows, blumo itself); --watch prints
                               one line per change until interrupted
  draw --motion M --t SECONDS [--tone T] [--size N] [--level L] [--mirrored] [--glow]
       [--dark] --out FILE.png
                               one frame of the blumo, SECONDS into motion M (rest, dent,
                               stretch, land, lean, knead), as a PNG of N x N pixels
                               (170); --dark puts it on the dark paper colour
  draw --status --out FILE.svg the tray's silhouette as a symbolic icon a panel recolours
  sees [--app A --bundle B --window W] [--json] [--no-wait]
                               how every idea scores for the window in front (or the
                               given one): threshold, offers today, the first 12 matches;
                               waits until every idea's meaning is ready, unless --no-wait
  key press|release|tap|hold|escape
                               hands the companion key to the running blumo; what a
                               Wayland desktop's key bindings run (see setup-keys)
  jar list [--json]            the ideas in the jar, newest first
  jar add TEXT                 keeps TEXT as a typed idea; says so on standard error, and
                               exits with 1, when the jar could not write it
  jar show ID [--json] [--history]
                               one idea; ID is its id or the start of it; --history
                               lists values another computer's later change replaced
  jar edit ID [--title T] [--words W] [--note N]
                               changes an idea's title, words or note
  jar used|later|rest|letgo ID the card's actions: used, not here for two weeks, let it
                               rest, let it go
  jar check                    checks the jar's file for damage, reading only
  jar export [--format json|markdown]
                               every idea in the jar: JSON another computer can import
                               as its ideas file, or Markdown by day
  cloud status [--json]        whether ideas are copied to your own server (the setting
                               cloud.url), when they last were, and what waits to go
  cloud sync                   one export and import now, a line per batch
  setup-keys [--print] [--key NAME] [--tap SHORTCUT]
                               binds the companion key (hotkey.key, or NAME) to blumo
                               key in a Wayland desktop's settings (sway, Hyprland;
                               GNOME binds SHORTCUT, <Super>space, to a tap); --print
                               only shows what would be added
  setup-context                enables what tells blumo the window in front where the
                               desktop needs it (the GNOME Shell extension)
  transcribe FILE [--json]     the words spoken in an audio file (any format FFmpeg
                               reads), recognised on this computer; --json also lists
                               each attempt with its language, pass and length
  transcribe --retry-all       transcribes again every spoken idea still waiting for its
                               words, those left alone after three launches without any
                               included
  speech list [--json]         the speech models blumo knows: languages, size, speed,
                               whether installed, and which one transcribes
  speech get NAME              downloads a model (resumable, checked against its
                               checksum) into the Models folder of blumo's data
  speech use NAME|pocketsphinx transcribes with that model from now on
  speech remove NAME           deletes a downloaded model
  --version                    the version
  --help                       this text
)";

// The first failed write to standard output (its errno), so that a full disk or a closed pipe
// is reported at the end instead of passing for success.
int outputError = 0;

void write(FILE* stream, const QByteArray& bytes)
{
    const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size())
        && std::fflush(stream) == 0;
    if (!ok && stream == stdout && outputError == 0)
        outputError = errno != 0 ? errno : EIO;
}

bool isControl(char16_t c)
{
    return (c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7f && c <= 0x9f);
}

// Everything written reaches its file, the last flush included; a failure turns a success into 1.
int checkedExit(int code)
{
    if (std::fflush(stdout) != 0 && outputError == 0)
        outputError = errno != 0 ? errno : EIO;
    if (outputError == 0 && std::ferror(stdout))
        outputError = EIO;
    if (outputError == 0)
        return code;
    err(QStringLiteral("cannot write to standard output: %1").arg(QString::fromLocal8Bit(std::strerror(outputError))));
    return code == 0 ? 1 : code;
}

int runCommand(int argc, char** argv);

} // namespace

QString terminalSafe(const QString& text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString safe;
    safe.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (isControl(c.unicode()))
            safe += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            safe += c;
    }
    return safe;
}

void out(const QString& line)
{
    write(stdout, terminalSafe(line).toUtf8().append('\n'));
}

void err(const QString& line)
{
    write(stderr, ("blumo: " + terminalSafe(line)).toUtf8().append('\n'));
}

void print(const QString& text)
{
    write(stdout, terminalSafe(text).toUtf8());
}

Arguments::Arguments(QStringList args)
{
    const qsizetype end = args.indexOf(QStringLiteral("--"));
    if (end < 0) {
        options_ = std::move(args);
        return;
    }
    options_ = args.mid(0, end);
    operands_ = args.mid(end + 1);
}

bool Arguments::flag(const QString& name)
{
    return options_.removeAll(name) > 0;
}

std::optional<QString> Arguments::value(const QString& name)
{
    const qsizetype at = options_.indexOf(name);
    if (at < 0 || at + 1 >= options_.size())
        return std::nullopt;
    const QString v = options_.at(at + 1);
    options_.remove(at, 2);
    return v;
}

QString Arguments::takeFirst()
{
    if (!options_.isEmpty())
        return options_.takeFirst();
    return operands_.isEmpty() ? QString() : operands_.takeFirst();
}

int run(int argc, char** argv)
{
    return checkedExit(runCommand(argc, argv));
}

namespace {

int runCommand(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();

    if (command == QLatin1String("--version")) {
        out(QStringLiteral("blumo %1").arg(QString::fromLatin1(build::version)));
        return 0;
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        print(QString::fromUtf8(usage));
        // Where there is a desktop, a companion key that would do nothing on it is said here too.
        if (const QString keys = qEnvironmentVariableIsEmpty("DISPLAY") ? QString() : companionKeyProblem();
            !keys.isEmpty())
            out(QLatin1Char('\n') + keys);
        return 0;
    }
    if (command.isEmpty())
        return companionCommand(argc, argv);
    // The companion's log tells its day; a command's call is one line of it.
    const RunLogAsOneLine oneLine(QStringLiteral("blumo %1: ").arg(command));
    if (command == QLatin1String("context"))
        return contextCommand(argc, argv, Arguments(args));
    if (command == QLatin1String("jar"))
        return jarCommand(argc, argv, Arguments(args));
    if (command == QLatin1String("sees"))
        return seesCommand(argc, argv, Arguments(args));
    if (command == QLatin1String("cloud"))
        return cloudCommand(argc, argv, Arguments(args));
    if (command == QLatin1String("draw"))
        return drawCommand(Arguments(args));
    if (command == QLatin1String("transcribe"))
        return transcribeCommand(argc, argv, Arguments(args));
    if (command == QLatin1String("key"))
        return keyCommand(argc, argv, Arguments(args));
    if (command == QLatin1String("setup-keys"))
        return setupKeysCommand(argc, argv, Arguments(args));
    if (command == QLatin1String("setup-context"))
        return setupContextCommand(argc, argv, Arguments(args));
    if (command == QLatin1String("speech"))
        return speechCommand(argc, argv, Arguments(args));
    if (command == QLatin1String("autostart"))
        return autostartCommand(argc, argv, Arguments(args));

    err(QStringLiteral("unknown command \"%1\"; see blumo --help").arg(command));
    return 2;
}

} // namespace

} // namespace blumo::cli
