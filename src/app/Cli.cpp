#include "app/Cli.h"

#include "app/AutostartCommand.h"
#include "app/CloudCommand.h"
#include "app/CompanionCommand.h"
#include "app/ContextCommand.h"
#include "app/JarCommand.h"
#include "app/KeyCommand.h"
#include "app/SeesCommand.h"
#include "app/SetupCommand.h"
#include "app/SpeechCommand.h"
#include "app/DrawCommand.h"
#include "app/TranscribeCommand.h"
#include "common/BuildConfig.h"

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

} // namespace

void out(const QString& line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

void err(const QString& line)
{
    std::fputs(("blumo: " + line).toUtf8().append('\n').constData(), stderr);
    std::fflush(stderr);
}

bool Arguments::flag(const QString& name)
{
    return args_.removeAll(name) > 0;
}

std::optional<QString> Arguments::value(const QString& name)
{
    const qsizetype at = args_.indexOf(name);
    if (at < 0 || at + 1 >= args_.size())
        return std::nullopt;
    const QString v = args_.at(at + 1);
    args_.remove(at, 2);
    return v;
}

int run(int argc, char** argv)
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
        std::fputs(usage, stdout);
        // Where there is a desktop, a companion key that would do nothing on it is said here too.
        if (const QString keys = qEnvironmentVariableIsEmpty("DISPLAY") ? QString() : companionKeyProblem(); !keys.isEmpty())
            out(QLatin1Char('\n') + keys);
        return 0;
    }
    if (command.isEmpty())
        return companionCommand(argc, argv);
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

} // namespace blumo::cli
