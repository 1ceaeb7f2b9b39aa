/*
 * Prints which ideas match the window in front, or a context given by options, without making any
 * offer. The jar supplies the ideas and MeaningIndex readies their vectors on its own thread,
 * while waitForMeaning() keeps an event loop running until enough is there. Matching is done once
 * with the vectors kept on disk and again only if that result was incomplete. The progress line
 * goes to stderr, which keeps it out of what is written to stdout.
 */
#include "app/SeesCommand.h"

#include "app/ContextCommand.h"
#include "app/DesktopBackends.h"
#include "app/JarWiring.h"
#include "app/MeaningWiring.h"
#include "context/ContextWatcher.h"
#include "context/Matcher.h"
#include "context/MeaningIndex.h"
#include "context/OfferPolicy.h"
#include "context/Sees.h"
#include "context/WindowNamesConsent.h"
#include "jar/Store.h"
#include "platform/qt/JsonSettings.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtScheduler.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include <unistd.h>

namespace blumo::cli {

namespace {

// What the companion sees now: nothing until the user has allowed window names.
std::optional<WorkContext> liveContext(Settings& settings, Scheduler& scheduler, bool* titlesReadable)
{
    const std::unique_ptr<DesktopContext> desktop = makeDesktopContext(Session::detect());
    // A desktop problem is reported but does not stop the command; the watcher is still asked for
    // what it can give.
    if (const QString problem = desktop->problem(); !problem.isEmpty())
        err(QStringLiteral("sees: %1").arg(problem));
    WindowNamesConsent consent(desktop->accessibility(), settings);
    if (!consent.allowed())
        err(QStringLiteral("sees: ") + windowNamesLine(false));
    ContextWatcher watcher(desktop->workspace(), consent, scheduler);
    *titlesReadable = consent.isTrusted();
    return watcher.readFrontContext();
}

// Until `done`, with a line on a terminal that counts the ideas whose meaning is ready.
void waitForMeaning(MeaningIndex& meaning, const std::function<bool()>& done)
{
    // Asked before the loop starts: if the work is done already, there may be no further signal to
    // end the loop.
    if (done())
        return;
    // The counting line is rewritten in place, which makes sense only on a terminal; in a log or
    // pipe it is left out.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    QEventLoop loop;
    QObject::connect(&meaning, &MeaningIndex::progressed, &loop, [&] {
        if (done())
            loop.quit();
        else if (terminal)
            std::fprintf(stderr, "\r%s", qPrintable(sees::progressLine(meaning.ideasReady(), meaning.ideasTotal())));
    });
    // Settling ends the wait whatever done() says, so a condition that never comes true does not
    // hold the command after that signal.
    QObject::connect(&meaning, &MeaningIndex::settled, &loop, &QEventLoop::quit);
    loop.exec();
    // Goes back to the start of the line and erases it, so the next output does not land on
    // leftover progress text.
    if (terminal)
        std::fprintf(stderr, "\r\033[K");
}

} // namespace

int seesCommand(int argc, char** argv, Arguments args)
{
    const bool json = args.flag(QStringLiteral("--json"));
    const bool noWait = args.flag(QStringLiteral("--no-wait"));
    const std::optional<QString> app = args.value(QStringLiteral("--app"));
    const std::optional<QString> bundle = args.value(QStringLiteral("--bundle"));
    const std::optional<QString> window = args.value(QStringLiteral("--window"));
    // Wrong arguments end the command before the application, the settings or the jar are set up.
    if (!args.rest().isEmpty()) {
        err(QStringLiteral(
                "sees: unexpected \"%1\"; usage: blumo sees [--app A --bundle B --window W] [--json] [--no-wait]")
                .arg(args.rest().first()));
        return 2;
    }

    QCoreApplication application(argc, argv);
    JsonSettings settings;
    QtClock clock;
    QtScheduler scheduler;
    LinuxJar linuxJar(settings, clock, scheduler);
    // The factory refers to linuxJar on this stack, so it may be used only while this function
    // runs; it is set before the first Store::shared() below.
    Store::setSharedFactory([&] { return linuxJar.open(); });
    OfferPolicy policy(settings, clock);
    MeaningWorker::Parts parts = linuxMeaningParts();
    // The user waits for this command: its worker is not held back.
    parts.lowPriority = false;
    MeaningIndex meaning(std::move(parts), MeaningWorker::Running::onItsOwnThread);

    std::optional<WorkContext> context;
    // A given context is taken as it is, title and all.
    bool titlesReadable = true;
    // One option is enough to leave the live desktop alone. With only --bundle B, the app name
    // becomes B as well and the window title stays empty.
    if (app || bundle || window)
        context = WorkContext{app.value_or(bundle.value_or(QString())), bundle.value_or(QString()),
                              window.value_or(QString())};
    else
        context = liveContext(settings, scheduler, &titlesReadable);

    const QList<MacIdea>& ideas = Store::shared().ideas();
    meaning.start();
    meaning.prepare(ideas);
    // The vectors kept on disk take a moment to read, the window's own is one short text; the
    // ideas' vectors not computed yet are waited for unless --no-wait.
    waitForMeaning(meaning, [&] { return meaning.hasReadKept(); });
    bool complete = true;
    // complete tells whether the matcher had what it needed; when it did, the second wait is
    // skipped altogether.
    QList<Match> matches = sees::bestMatches(ideas, context, &complete);
    if (!complete) {
        const QString window = context ? matcher::contextText(*context) : QString();
        // With --no-wait only the window's own text is waited for, and ideas without a vector yet
        // may be missing from the result. Otherwise the wait lasts until the index has settled.
        waitForMeaning(meaning, [&] { return noWait ? !matcher::isWaiting(window) : meaning.isSettled(); });
        // The first list was made from fewer vectors, so it is replaced as a whole, not added to.
        matches = sees::bestMatches(ideas, context, &complete);
    }
    if (json) {
        QJsonArray list;
        for (const Match& m : matches)
            list.append(QJsonObject{{QStringLiteral("id"), m.idea.id.toString(QUuid::WithoutBraces)},
                                    {QStringLiteral("title"), m.idea.title},
                                    {QStringLiteral("score"), m.score},
                                    {QStringLiteral("summary"), m.summary()}});
        // ideas and ideasReady let a reader of the JSON see whether the matches rest on all ideas;
        // with --no-wait the second can be the smaller.
        QJsonObject object{{QStringLiteral("threshold"), policy.threshold()},
                           {QStringLiteral("today"), policy.countToday()},
                           {QStringLiteral("ideas"), meaning.ideasTotal()},
                           {QStringLiteral("ideasReady"), meaning.ideasReady()},
                           {QStringLiteral("matches"), list}};
        // Without a context the key is left out, so a reader must not count on its being there.
        if (context)
            object.insert(QStringLiteral("context"),
                          QJsonObject{{QStringLiteral("app"), context->app},
                                      {QStringLiteral("bundle"), context->bundleID},
                                      {QStringLiteral("window"), context->window}});
        // Indented JSON from Qt ends with a newline, which trimmed() takes off.
        out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)).trimmed());
        return 0;
    }
    out(sees::appLine(context) + (context ? QStringLiteral(" (%1)").arg(context->bundleID) : QString()));
    out(sees::windowLine(context, titlesReadable));
    out(QStringLiteral("threshold: %1").arg(sees::scoreText(policy.threshold())));
    out(QStringLiteral("today: %1 of %2").arg(policy.countToday()).arg(policy.perDay()));
    // Shown only when the list above may be incomplete, so that a short list is not mistaken for
    // the full result.
    if (meaning.ideasReady() < meaning.ideasTotal())
        out(sees::progressLine(meaning.ideasReady(), meaning.ideasTotal()));
    for (const Match& m : matches)
        out(QStringLiteral("%1  %2  %3").arg(sees::scoreText(m.score), m.idea.title, m.summary()));
    return 0;
}

} // namespace blumo::cli
