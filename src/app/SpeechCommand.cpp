/*
 * Carries out `blumo speech`: speechCommand() checks the shape of the arguments, loads the
 * settings and the model catalog, and passes both on to the function for the verb. The choice of
 * engine lives in one setting, which list() reads, use() writes and remove() resets when the
 * chosen model goes. get() alone needs an event loop, which it runs until the download reports its
 * end. The exit status is 0 for success, 1 for a failed request and 2 for wrong usage.
 */
#include "app/SpeechCommand.h"

#include "app/ModelDownload.h"
#include "app/SpeechModels.h"
#include "platform/qt/JsonSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace blumo::cli {

namespace {

const QString usage =
    QStringLiteral("usage: blumo speech list [--json] | get NAME | use NAME|pocketsphinx | remove NAME");

// A single language is shown by its own name, any other number as a count, such as "12 languages".
QString languagesText(const QStringList& languages)
{
    return languages.size() == 1 ? languages.first() : QStringLiteral("%1 languages").arg(languages.size());
}

int list(const Settings& settings, const SpeechCatalog& catalog, bool json)
{
    const QString chosen = speechModelSetting.read(settings);
    if (json) {
        // pocketsphinx is built in, so its row is written by hand ahead of the catalog's models.
        // It has no size or speed key, which readers of the JSON must allow for.
        QJsonArray rows{QJsonObject{{QStringLiteral("name"), pocketSphinxName},
                                    {QStringLiteral("languages"), QJsonArray{QStringLiteral("en")}},
                                    {QStringLiteral("installed"), true},
                                    {QStringLiteral("chosen"), chosen == pocketSphinxName}}};
        for (const SpeechModel& m : catalog.models)
            rows.append(QJsonObject{{QStringLiteral("name"), m.name},
                                    {QStringLiteral("languages"), QJsonArray::fromStringList(m.languages)},
                                    {QStringLiteral("size"), m.size},
                                    {QStringLiteral("speed"), relativeSpeed(m)},
                                    {QStringLiteral("installed"), isInstalled(m)},
                                    {QStringLiteral("chosen"), chosen == m.name}});
        out(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
        return 0;
    }
    const auto row = [](bool isChosen, const QString& name, const QString& languages, const QString& size,
                        const QString& speed, const QString& state) {
        // leftJustified() pads but does not cut: a name longer than 20 characters pushes the rest
        // of its line to the right. The texts go into one arg() call, so a "%1" inside one of them
        // is not replaced in turn.
        QString line = QStringLiteral("%1 %2 %3 %4 %5 %6")
                           .arg(isChosen ? QStringLiteral("*") : QStringLiteral(" "), name.leftJustified(20),
                                languages.leftJustified(16), size.leftJustified(9), speed.leftJustified(6), state);
        // Empty last columns leave only padding behind, which is cut off here.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out(line);
    };
    // The heading goes through the same function as the models, so its columns line up with
    // theirs.
    row(false, QStringLiteral("name"), QStringLiteral("languages"), QStringLiteral("size"), QStringLiteral("speed"),
        QString());
    row(chosen == pocketSphinxName, pocketSphinxName, QStringLiteral("en (US only)"), QStringLiteral("built in"),
        QString(), QStringLiteral("installed"));
    for (const SpeechModel& m : catalog.models)
        row(chosen == m.name, m.name, languagesText(m.languages), diskSize(m.size), relativeSpeed(m),
            isInstalled(m) ? QStringLiteral("installed") : QString());
    out(QStringLiteral("* in use; speed is next to base.en. blumo speech get NAME installs a model."));
    return 0;
}

// "[########------------]  42 %  62/148 MB", redrawn in place on a terminal.
void drawProgress(const QString& name, qint64 have, qint64 total)
{
    constexpr int width = 24;
    // A total of 0 would divide by zero, so it draws an empty bar. The product is computed in 64
    // bits because have is a qint64. With 74 of 148 MB, 24 * 74 / 148 fills 12 of the 24 places.
    const int filled = total > 0 ? int(width * have / total) : 0;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'));
    // The carriage return takes the cursor back to the start of the line and no newline follows,
    // so the next call draws over this one; get() ends the line when the download is over.
    const QString line = QStringLiteral("\r%1 [%2] %3 %  %4/%5")
                             .arg(name, bar)
                             .arg(total > 0 ? int(100 * have / total) : 0, 3)
                             .arg(have / 1000000)
                             .arg(diskSize(total));
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

int get(int argc, char** argv, const SpeechModel& model)
{
    // The callbacks below capture these locals by reference, which holds because exec() returns
    // before they go out of scope.
    QCoreApplication app(argc, argv);
    ModelDownload download(model, speechModelsFolder());
    const bool terminal = isatty(STDERR_FILENO);
    // -1 means that no bar has been drawn yet, in which case onFinished has no line to end.
    qint64 shown = -1;
    download.onProgress = [&](qint64 have, qint64 total) {
        // A redraw for every tenth of a percent at most.
        if (terminal && (have == total || have - shown >= total / 1000)) {
            shown = have;
            drawProgress(model.name, have, total);
        }
    };
    int status = 0;
    download.onFinished = [&](const QString& problem) {
        if (terminal && shown >= 0)
            std::fputs("\n", stderr);
        if (problem.isEmpty()) {
            out(QStringLiteral("%1 is installed in %2; blumo speech use %1 transcribes with it")
                    .arg(model.name, speechModelsFolder()));
        } else {
            err(QStringLiteral("speech get: %1").arg(problem));
            status = 1;
        }
        app.exit(status);
    };
    // Queued so that start() runs inside exec(). If it failed at once when called directly,
    // app.exit() would come before the loop had begun, have no effect, and leave exec() waiting
    // for good.
    QMetaObject::invokeMethod(
        &app, [&] { download.start(); }, Qt::QueuedConnection);
    app.exec();
    return status;
}

int use(Settings& settings, const SpeechCatalog& catalog, const QString& name)
{
    // pocketsphinx needs neither a catalog entry nor an installed file, so it skips both checks.
    if (name != pocketSphinxName) {
        const SpeechModel* m = catalog.find(name);
        if (!m) {
            err(QStringLiteral("speech use: no model \"%1\"; blumo speech list shows them").arg(name));
            return 1;
        }
        if (!isInstalled(*m)) {
            err(QStringLiteral("speech use: %1 is not installed; blumo speech get %1 installs it").arg(name));
            return 1;
        }
    }
    // Written after the checks, so a refused name leaves the earlier choice as it was.
    speechModelSetting.write(settings, name);
    out(QStringLiteral("blumo transcribes with %1 from now on").arg(name));
    return 0;
}

int remove(Settings& settings, const SpeechCatalog& catalog, const QString& name)
{
    const SpeechModel* m = catalog.find(name);
    if (!m) {
        err(QStringLiteral("speech remove: no model \"%1\"; blumo speech list shows them").arg(name));
        return 1;
    }
    // Noted before the removal, since afterwards nothing tells a removed model from one that was
    // not there. A ".part" file alone counts too.
    const bool had = QFile::exists(installedPath(*m)) || QFile::exists(installedPath(*m) + QStringLiteral(".part"));
    QFile::remove(installedPath(*m));
    QFile::remove(installedPath(*m) + QStringLiteral(".part"));
    // QFile::remove() also returns false for a file that does not exist, so what counts is whether
    // the model is still there.
    if (QFile::exists(installedPath(*m))) {
        err(QStringLiteral("speech remove: cannot remove %1").arg(installedPath(*m)));
        return 1;
    }
    // Reached once the model's file is gone, so a failed removal keeps the choice. It also resets
    // a choice whose file had already vanished.
    if (speechModelSetting.read(settings) == name) {
        speechModelSetting.write(settings, pocketSphinxName);
        out(QStringLiteral("removed %1; blumo transcribes with pocketsphinx again").arg(name));
    } else {
        out(had ? QStringLiteral("removed %1").arg(name) : QStringLiteral("%1 was not installed").arg(name));
    }
    return 0;
}

} // namespace

int speechCommand(int argc, char** argv, Arguments args)
{
    const bool json = args.flag(QStringLiteral("--json"));
    QStringList rest = args.rest();
    const QString verb = rest.isEmpty() ? QString() : rest.takeFirst();
    const bool named = rest.size() == 1 && !rest.first().startsWith(QLatin1String("--"));
    // Two shapes pass: `list` alone, or another verb with exactly one name that does not begin
    // with "--". From here on rest.first() exists for every verb but `list`. An unknown verb with
    // a name passes too and is turned away at the end.
    if (!(verb == QLatin1String("list") && rest.isEmpty()) && !(verb != QLatin1String("list") && named)) {
        err(QStringLiteral("speech: %1").arg(usage));
        return 2;
    }
    JsonSettings settings;
    const SpeechCatalog catalog = SpeechCatalog::load(settings);
    // A catalog with a problem stops every command except `use pocketsphinx`, which does not look
    // into it, so the user can still go back to the built-in engine.
    if (!catalog.problem.isEmpty() && !(verb == QLatin1String("use") && rest.first() == pocketSphinxName)) {
        err(QStringLiteral("speech: %1").arg(catalog.problem));
        return 1;
    }
    if (verb == QLatin1String("list"))
        return list(settings, catalog, json);
    if (verb == QLatin1String("use"))
        return use(settings, catalog, rest.first());
    if (verb == QLatin1String("remove"))
        return remove(settings, catalog, rest.first());
    if (verb == QLatin1String("get")) {
        const SpeechModel* m = catalog.find(rest.first());
        if (!m) {
            err(QStringLiteral("speech get: no model \"%1\"; blumo speech list shows them").arg(rest.first()));
            return 1;
        }
        return get(argc, argv, *m);
    }
    // Reached by an unknown verb followed by one name, such as `fetch base.en`.
    err(QStringLiteral("speech: %1").arg(usage));
    return 2;
}

} // namespace blumo::cli
