#include "app/AutostartCommand.h"

#include "app/Autostart.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace blumo::cli {

namespace {

void report()
{
    const std::optional<QString> program = autostart::current();
    if (!program) {
        out(QStringLiteral("off: blumo does not start when you log in"));
        return;
    }
    const QFileInfo file(*program);
    if (file.isFile() && file.isExecutable())
        out(QStringLiteral("on: %1 starts when you log in").arg(*program));
    else
        out(QStringLiteral("on, but %1 is no longer there; blumo autostart on points it at this blumo").arg(*program));
}

} // namespace

int autostartCommand(int argc, char** argv, Arguments args)
{
    const QStringList rest = args.rest();
    const QString choice = rest.value(0);
    if (rest.size() > 1 || (!choice.isEmpty() && choice != QLatin1String("on") && choice != QLatin1String("off"))) {
        err(QStringLiteral("autostart: usage: blumo autostart [on|off]"));
        return 2;
    }
    if (choice == QLatin1String("on")) {
        const QCoreApplication application(argc, argv);
        const QString program = QCoreApplication::applicationFilePath();
        if (!autostart::turnOn(program)) {
            err(QStringLiteral("autostart: could not write %1 for %2").arg(autostart::entryPath(), program));
            return 1;
        }
    } else if (choice == QLatin1String("off") && !autostart::turnOff()) {
        err(QStringLiteral("autostart: could not remove %1").arg(autostart::entryPath()));
        return 1;
    }
    report();
    return 0;
}

} // namespace blumo::cli
