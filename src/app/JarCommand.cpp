#include "app/JarCommand.h"

#include "app/JarEditCommand.h"
#include "app/JarWiring.h"
#include "common/AppFolder.h"
#include "common/Characters.h"
#include "jar/LegacyImport.h"
#include "jar/Phrases.h"
#include "jar/Store.h"
#include "model/BlumoModel.h"
#include "model/ModelSettings.h"
#include "platform/qt/JsonSettings.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sqlite/SqliteRecovery.h"
#include "platform/sqlite/SqliteStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace blumo::cli {

namespace {

const char* usage = "usage: blumo jar list [--json] | add TEXT | export [--format json|markdown] | show ID [--json]\n"
                    "       | edit ID [--title T] [--words W] [--note N] | used|later|rest|letgo ID | check";

QString standingWord(const MacIdea& idea)
{
    if (idea.usedAt)
        return QStringLiteral("used");
    if (idea.restAt)
        return QStringLiteral("resting");
    return QStringLiteral("active");
}

// One paragraph per day of the user's calendar, newest first, as the jar's journal shows them.
QString markdown(const QList<MacIdea>& ideas)
{
    const QLocale locale = QLocale::system();
    QString text = QStringLiteral("# ideas\n");
    QDate day;
    for (const MacIdea& idea : ideas) {
        const QDateTime local = idea.createdAt.toLocalTime();
        if (local.date() != day) {
            day = local.date();
            text += QStringLiteral("\n## %1\n").arg(locale.toString(day, QLocale::LongFormat).toLower());
        }
        text += QStringLiteral("\n### %1\n\n").arg(idea.title);
        text += QStringLiteral("*%1*\n").arg(locale.toString(local.time(), QLocale::ShortFormat));
        if (!idea.words.isEmpty())
            text += QLatin1Char('\n') + idea.words + QLatin1Char('\n');
        if (!idea.note.isEmpty())
            text += QStringLiteral("\n> ") + QString(idea.note).replace(QLatin1Char('\n'), QStringLiteral("\n> ")) + QLatin1Char('\n');
    }
    return text;
}

// The check that opening runs, on demand and reading only, so it can run beside the companion.
int checkJar()
{
    const QString file = appFolder() + QStringLiteral("/jar.store");
    const StoreCheck check = checkStoreFile(file);
    if (check.sound) {
        out(QStringLiteral("the jar is sound: %1").arg(file));
        return 0;
    }
    out(QStringLiteral("the jar is damaged: %1").arg(check.detail));
    out(QStringLiteral("blumo mends it the next time it opens the jar, keeping the damaged file beside it"));
    return 1;
}

// An idea the jar could not write is never reported kept.
int notKept(Store& store)
{
    err(QStringLiteral("jar add: not kept: %1").arg(store.problem().value_or(QStringLiteral("the jar cannot be written"))));
    if (const std::optional<QString> rescue = store.rescueUnsaved())
        err(QStringLiteral("jar add: the idea is kept in %1 until blumo next opens the jar").arg(*rescue));
    return 1;
}

} // namespace

int jarCommand(int argc, char** argv, Arguments args)
{
    QStringList rest = args.rest();
    const QString action = rest.isEmpty() ? QString() : rest.takeFirst();
    Arguments options(rest);
    const bool json = options.flag(QStringLiteral("--json"));
    const QString format = options.value(QStringLiteral("--format")).value_or(QStringLiteral("json"));

    QCoreApplication app(argc, argv);
    if (action == QLatin1String("check") && options.rest().isEmpty())
        return checkJar();
    JsonSettings settings;
    QtClock clock;
    QtScheduler scheduler;
    Store::setSharedFactory([&] {
        return Store::open(linuxStoreServices(settings, clock, scheduler, SqliteStore::workerBusyMilliseconds));
    });
    // Whatever the jar could not take goes to its rescue file while the services are still here.
    const struct RescueAtEnd {
        ~RescueAtEnd()
        {
            if (Store* store = Store::sharedIfOpen())
                store->rescueUnsaved();
        }
    } rescueAtEnd;

    if (std::optional<int> edited = jarEditCommand(action, options, json, Store::shared(), clock))
        return *edited;

    if (action == QLatin1String("list") && options.rest().isEmpty()) {
        const QList<MacIdea>& ideas = Store::shared().ideas();
        if (json) {
            QJsonArray array;
            for (const MacIdea& idea : ideas)
                array.append(ideaJson(idea));
            out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed());
            return 0;
        }
        if (ideas.isEmpty())
            out(QStringLiteral("the jar is empty"));
        for (const MacIdea& idea : ideas)
            out(QStringLiteral("%1  %2  %3  %4")
                    .arg(idea.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), toString(idea.tone).leftJustified(6),
                         standingWord(idea).leftJustified(7), idea.title));
        return 0;
    }
    if (action == QLatin1String("add") && options.rest().size() == 1) {
        const QString text = options.rest().first().trimmed();
        if (text.isEmpty()) {
            err(QStringLiteral("jar add: nothing to keep"));
            return 2;
        }
        MacIdea idea;
        idea.id = QUuid::createUuid();
        idea.title = autoTitle(text);
        idea.words = leftCharacters(text, BlumoModel::maxWrittenCharacters);
        idea.createdAt = clock.now();
        idea.tone = Tone::orange;
        if (!Store::shared().add(idea))
            return notKept(Store::shared());
        settings::saidOnMac.write(settings, settings::saidOnMac.read(settings) + 1);
        out(json ? QString::fromUtf8(QJsonDocument(ideaJson(Store::shared().ideas().value(0))).toJson(QJsonDocument::Compact))
                 : QStringLiteral("kept \"%1\"").arg(idea.title));
        return 0;
    }
    if (action == QLatin1String("export") && options.rest().isEmpty()
        && (format == QLatin1String("json") || format == QLatin1String("markdown"))) {
        const QList<MacIdea>& ideas = Store::shared().ideas();
        if (format == QLatin1String("markdown")) {
            std::fputs(markdown(ideas).toUtf8().constData(), stdout);
            return 0;
        }
        QList<LegacyIdea> legacy;
        for (const MacIdea& idea : ideas)
            legacy.append(legacyIdea(idea));
        std::fputs(encodeLegacyIdeas(legacy).constData(), stdout);
        return 0;
    }
    err(QString::fromLatin1(usage));
    return 2;
}

} // namespace blumo::cli
