#include "app/JarCommand.h"

#include "app/JarWiring.h"
#include "common/Characters.h"
#include "jar/LegacyImport.h"
#include "jar/Phrases.h"
#include "jar/Store.h"
#include "model/BlumoModel.h"
#include "model/ModelSettings.h"
#include "platform/qt/JsonSettings.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtScheduler.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace blumo::cli {

namespace {

const char* usage = "usage: blumo jar list [--json] | add TEXT | export [--format json|markdown]";

QJsonValue optionalJson(const std::optional<QString>& v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue dateJson(const std::optional<QDateTime>& d)
{
    return d ? QJsonValue(d->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

QJsonObject toJson(const MacIdea& idea)
{
    return QJsonObject{{QStringLiteral("id"), idea.id.toString(QUuid::WithoutBraces)},
                       {QStringLiteral("title"), idea.title},
                       {QStringLiteral("words"), idea.words},
                       {QStringLiteral("note"), idea.note},
                       {QStringLiteral("createdAt"), dateJson(idea.createdAt)},
                       {QStringLiteral("saidInApp"), optionalJson(idea.saidInApp)},
                       {QStringLiteral("saidInWindow"), optionalJson(idea.saidInWindow)},
                       {QStringLiteral("audioFile"), optionalJson(idea.audioFile)},
                       {QStringLiteral("tone"), toString(idea.tone)},
                       {QStringLiteral("comebackAt"), dateJson(idea.comebackAt)},
                       {QStringLiteral("usedAt"), dateJson(idea.usedAt)},
                       {QStringLiteral("restAt"), dateJson(idea.restAt)},
                       {QStringLiteral("nextAt"), dateJson(idea.nextAt)},
                       {QStringLiteral("lastOfferedAt"), dateJson(idea.lastOfferedAt)}};
}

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

} // namespace

int jarCommand(int argc, char** argv, Arguments args)
{
    QStringList rest = args.rest();
    const QString action = rest.isEmpty() ? QString() : rest.takeFirst();
    Arguments options(rest);
    const bool json = options.flag(QStringLiteral("--json"));
    const QString format = options.value(QStringLiteral("--format")).value_or(QStringLiteral("json"));

    QCoreApplication app(argc, argv);
    JsonSettings settings;
    QtClock clock;
    QtScheduler scheduler;
    Store::setSharedFactory([&] { return Store::open(linuxStoreServices(settings, clock, scheduler)); });

    if (action == QLatin1String("list") && options.rest().isEmpty()) {
        const QList<MacIdea>& ideas = Store::shared().ideas();
        if (json) {
            QJsonArray array;
            for (const MacIdea& idea : ideas)
                array.append(toJson(idea));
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
        Store::shared().add(idea);
        settings::saidOnMac.write(settings, settings::saidOnMac.read(settings) + 1);
        out(json ? QString::fromUtf8(QJsonDocument(toJson(Store::shared().ideas().value(0))).toJson(QJsonDocument::Compact))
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
