/*
 * Prints the window in front, once or with --watch at each change, as text or JSON. contextCommand
 * checks its arguments, makes the session's DesktopContext, reports what keeps it from working,
 * then lets a ContextWatcher read through that context. Windows go to out() and troubles to err().
 * The exit code is 2 for wrong usage, 1 without a display or after the desktop is lost, and 0
 * after a single look.
 */
#include "app/ContextCommand.h"

#include "app/DesktopBackends.h"
#include "context/ContextWatcher.h"
#include "context/WindowNamesConsent.h"
#include "platform/qt/JsonSettings.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11Keys.h"
#include "views/StatusMenu.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace blumo::cli {

namespace {

QString format(const std::optional<WorkContext>& context, bool json)
{
    if (json) {
        if (!context)
            return QStringLiteral("null");
        const QJsonObject object{{QStringLiteral("app"), context->app},
                                 {QStringLiteral("bundle"), context->bundleID},
                                 {QStringLiteral("window"), context->window}};
        // Compact keeps each object on one line, so --watch gives one JSON document per line.
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    return context ? describe(*context) : QStringLiteral("nothing");
}

} // namespace

QString windowNamesLine(bool allowed)
{
    // This command reads the window in front because the user asked for it; the companion only
    // once allowed.
    return allowed ? QStringLiteral("window names: allowed")
                   : QStringLiteral("window names: not allowed yet; the companion reads none until you choose "
                                    "\"allow window names…\" in its menu");
}

QString companionKeyProblem()
{
    const JsonSettings settings;
    const QString problem = X11Keys::check(companionKeySetting.read(settings));
    return problem.isEmpty() ? QString() : StatusMenu::deadKeyText(problem);
}

int contextCommand(int argc, char** argv, Arguments args)
{
    const bool watch = args.flag(QStringLiteral("--watch"));
    const bool json = args.flag(QStringLiteral("--json"));
    if (!args.rest().isEmpty()) {
        err(QStringLiteral("context: unexpected \"%1\"; usage: blumo context [--watch] [--json]")
                .arg(args.rest().first()));
        return 2;
    }

    QCoreApplication app(argc, argv);
    const Session session = Session::detect();
    const std::unique_ptr<DesktopContext> desktop = makeDesktopContext(session);
    // Left out with --json, so that what goes to out() is JSON alone.
    if (!json) {
        out(QStringLiteral("%1: window in front from %2; keys from %3")
                .arg(session.name(), desktop->name, desktopKeysName(session)));
        out(windowNamesLine(settings::windowNames.read(JsonSettings())));
    }
    // At most one trouble is told: a desktop problem hides a key problem. The key is checked only
    // outside Wayland, where X11Keys is the backend in use. Neither trouble ends the command by
    // itself.
    if (const QString problem = desktop->problem(); !problem.isEmpty())
        err(QStringLiteral("context: window names are not available on this desktop: %1").arg(problem));
    else if (const QString keys = session.isWayland() ? QString() : companionKeyProblem(); !keys.isEmpty())
        err(QStringLiteral("context: %1").arg(keys));
    // Without a display nothing can be seen at all: that is a failure, not "nothing in front".
    if (session.kind == Session::Kind::none)
        return 1;

    QtScheduler scheduler;
    ContextWatcher watcher(desktop->workspace(), desktop->accessibility(), scheduler);
    if (!watch) {
        out(format(watcher.readFrontContext(), json));
        return 0;
    }
    // The lambdas here capture locals by reference, which holds because those locals live until
    // app.exec() has returned. exit(1) ends that event loop and becomes the command's exit code.
    desktop->onLost([&] {
        err(QStringLiteral("context: %1").arg(desktop->problem()));
        QCoreApplication::exit(1);
    });
    // Set before start(), so that a window found by the first look is printed too.
    watcher.onChange = [&](const std::optional<WorkContext>& context) { out(format(context, json)); };
    watcher.start();
    if (!watcher.current())
        out(format(std::nullopt, json)); // the first look found nothing: say so once
    return app.exec();
}

} // namespace blumo::cli
