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
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace blumo::cli {

namespace {

const char* usage =
    "usage: blumo jar list [--json] | add [--json] [--] TEXT | add [--json] - | export [--format json|markdown]\n"
    "       | show ID [--json] | edit ID [--title T] [--words W] [--note N] | used|later|rest|letgo ID | check";

QString standingWord(const MacIdea& idea)
{
    if (idea.usedAt)
        return QStringLiteral("used");
    if (idea.restAt)
        return QStringLiteral("resting");
    return QStringLiteral("active");
}

// One line of the user's text as Markdown shows it as it is: what would start a heading, a list,
// a quote, a rule or a code block at the line's start, and what would make a link, an image,
// emphasis, code or HTML anywhere, is escaped.
QString markdownLine(const QString& line)
{
    QString text = line.trimmed();
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (QStringLiteral("\\`*_[]<>!&|~").contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    static const QRegularExpression blockStart(QStringLiteral("^(#|>|[-+=]|\\d+[.)])"));
    if (const QRegularExpressionMatch m = blockStart.match(escaped); m.hasMatch())
        escaped.insert(m.capturedEnd() - 1, QLatin1Char('\\'));
    return escaped;
}

QString markdownLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = markdownLine(line);
    return lines.join(QLatin1Char('\n'));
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
        text += QStringLiteral("\n### %1\n\n")
                    .arg(markdownLine(QString(idea.title).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        text += QStringLiteral("*%1*\n").arg(locale.toString(local.time(), QLocale::ShortFormat));
        if (!idea.words.isEmpty())
            text += QLatin1Char('\n') + markdownLines(idea.words) + QLatin1Char('\n');
        if (!idea.note.isEmpty())
            text += QStringLiteral("\n> ") + markdownLines(idea.note).replace(QLatin1Char('\n'), QStringLiteral("\n> "))
                + QLatin1Char('\n');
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
    err(QStringLiteral("jar add: not kept: %1")
            .arg(store.problem().value_or(QStringLiteral("the jar cannot be written"))));
    if (const std::optional<QString> rescue = store.rescueUnsaved())
        err(QStringLiteral("jar add: the idea is kept in %1 until blumo next opens the jar").arg(*rescue));
    return 1;
}

// Reading commands still work on a jar that can only be read; they say so, on standard error.
void sayWhyReadOnly()
{
    if (Store::shared().isReadOnly())
        err(Store::readOnlyProblem);
}

// The text of `jar add -`; nothing when there is more of it than any idea could hold.
std::optional<QString> readStandardInput()
{
    constexpr qint64 largest = 16 * 1024 * 1024;
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = input.read(largest + 1);
    if (bytes.size() > largest)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

// `jar add TEXT` and `jar add -`: `given` is the text, or nothing to read it from standard input.
int addIdea(const std::optional<QString>& given, bool json, Settings& settings, Clock& clock)
{
    if (Store::shared().isReadOnly()) {
        err(QStringLiteral("jar add: nothing was kept; %1").arg(Store::readOnlyProblem));
        return 1;
    }
    const std::optional<QString> read = given ? given : readStandardInput();
    if (!read) {
        err(QStringLiteral("jar add: the text on standard input is longer than 16 MB"));
        return 2;
    }
    const QString text = read->trimmed();
    if (!hasVisibleCharacter(text)) {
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
    settings::saidOnMac.update(settings, [](qint64 said) { return said + 1; });
    if (!json) {
        out(QStringLiteral("kept \"%1\"").arg(idea.title));
        return 0;
    }
    // This idea, as the jar keeps it: another process may have added a newer one meanwhile.
    const QList<MacIdea>& ideas = Store::shared().ideas();
    const auto kept = std::find_if(ideas.begin(), ideas.end(), [&](const MacIdea& i) { return i.id == idea.id; });
    out(QString::fromUtf8(QJsonDocument(ideaJson(kept != ideas.end() ? *kept : idea)).toJson(QJsonDocument::Compact)));
    return 0;
}

} // namespace

int jarCommand(int argc, char** argv, Arguments args)
{
    const QString action = args.takeFirst();
    Arguments& options = args;
    const bool json = options.flag(QStringLiteral("--json"));
    const QString format = options.value(QStringLiteral("--format")).value_or(QStringLiteral("json"));

    QCoreApplication app(argc, argv);
    if (action == QLatin1String("check") && options.rest().isEmpty())
        return checkJar();
    JsonSettings settings;
    QtClock clock;
    QtScheduler scheduler;
    LinuxJar linuxJar(settings, clock, scheduler, SqliteStore::workerBusyMilliseconds);
    Store::setSharedFactory([&] { return linuxJar.open(); });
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
        sayWhyReadOnly();
        if (const std::optional<QString>& legacy = Store::shared().legacyProblem())
            err(*legacy);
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
                    .arg(idea.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                         toString(idea.tone).leftJustified(6), standingWord(idea).leftJustified(7), idea.title));
        return 0;
    }
    if (action == QLatin1String("add")) {
        const bool fromInput = options.flag(QStringLiteral("-"));
        if (options.rest().size() == (fromInput ? 0 : 1))
            return addIdea(fromInput ? std::nullopt : std::optional(options.rest().first()), json, settings, clock);
    }
    if (action == QLatin1String("export") && options.rest().isEmpty()
        && (format == QLatin1String("json") || format == QLatin1String("markdown"))) {
        const QList<MacIdea>& ideas = Store::shared().ideas();
        sayWhyReadOnly();
        if (format == QLatin1String("markdown")) {
            print(markdown(ideas));
            return 0;
        }
        QList<LegacyIdea> legacy;
        for (const MacIdea& idea : ideas)
            legacy.append(legacyIdea(idea));
        print(QString::fromUtf8(encodeLegacyIdeas(legacy)));
        return 0;
    }
    err(QString::fromLatin1(usage));
    return 2;
}

} // namespace blumo::cli
