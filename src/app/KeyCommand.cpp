/*
 * Turns one command-line word into a stamped line and hands it to the running companion through
 * SingleInstance. The exit code is 0 when sent, 1 when nobody took it and 2 for wrong usage.
 */
#include "app/KeyCommand.h"

#include "app/SingleInstance.h"
#include "platform/compositor/CompositorKeys.h"
#include "platform/qt/QtClock.h"

#include <QCoreApplication>

namespace blumo::cli {

int keyCommand(int argc, char** argv, Arguments args)
{
    // Stamped first: the companion orders words by when their commands started.
    const double stamp = QtClock().monotonic();
    const QStringList rest = args.rest();
    // Exactly one argument is accepted; none, several or an unknown word all end in the usage
    // line.
    const std::optional<CompositorKeys::Word> word =
        rest.size() == 1 ? CompositorKeys::wordFromString(rest.first()) : std::nullopt;
    if (!word) {
        err(QStringLiteral("key: usage: blumo key press|release|tap|hold|escape"));
        return 2;
    }
    QCoreApplication app(argc, argv);
    if (!SingleInstance::send(CompositorKeys::line(*word, stamp))) {
        err(QStringLiteral("key: blumo is not running, so the key does nothing; start it with: blumo"));
        return 1;
    }
    return 0;
}

} // namespace blumo::cli
