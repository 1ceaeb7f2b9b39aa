/*
 * Carries out the jar actions that name one idea: it prints the idea, changes it, or lets it go.
 * The command takes its options out of the arguments first, so that just the id may be left, then
 * looks that id up among the store's ideas and works with the full identifier from there on.
 * Changes end in one place that turns the store's answer into an exit code: 0 for done, 1 for an
 * idea not found or a failed save, 2 for a wrong command line.
 */
#include "app/JarEditCommand.h"

#include "jar/IdeaState.h"
#include "jar/Store.h"
#include "model/BlumoModel.h"
#include "platform/Clock.h"
#include "platform/postgres/MirrorLedger.h"

#include <QJsonDocument>

namespace blumo::cli {

namespace {

QJsonValue optionalJson(const std::optional<QString>& v)
{
    // An unset value is written as null, so its key is still there for a program that reads the
    // output.
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// In UTC with milliseconds, whatever the computer's time zone: 14:30 on 1 May 2024 at UTC+2 gives
// "2024-05-01T12:30:00.000Z".
QJsonValue dateJson(const std::optional<QDateTime>& d)
{
    return d ? QJsonValue(d->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

// For people, so in local time and to the minute; an unset date shows as "-".
QString dateText(const std::optional<QDateTime>& d)
{
    return d ? d->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

// The idea whose identifier is `given` or begins with it (hyphens and case as the user likes);
// nothing, with the reason on standard error, when none or several are.
std::optional<MacIdea> findIdea(const QString& command, const QString& given, const QList<MacIdea>& ideas)
{
    // Brings the id to the form it is compared with below, bare lower-case hex digits: "{3F2A-91"
    // becomes "3f2a91".
    const QString wanted =
        given.trimmed().toLower().remove(QLatin1Char('-')).remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    // Every identifier begins with the empty string: without this test, an empty id in a jar of
    // one idea would pick that idea, even for letgo.
    if (wanted.isEmpty()) {
        err(QStringLiteral("jar %1: which idea? give its id").arg(command));
        return std::nullopt;
    }
    // Gathers all the matches instead of stopping at the first, so that a prefix shared by two
    // ideas is refused and neither is changed by chance.
    QList<MacIdea> found;
    for (const MacIdea& idea : ideas)
        if (idea.id.toString(QUuid::Id128).startsWith(wanted))
            found.append(idea);
    if (found.size() == 1)
        return found.first();
    if (found.isEmpty())
        err(QStringLiteral("jar %1: no idea in the jar has the id %2").arg(command, given));
    else
        err(QStringLiteral("jar %1: %2 could be any of %3 ideas; give more of the id")
                .arg(command, given)
                .arg(found.size()));
    return std::nullopt;
}

QString standingWord(const MacIdea& idea)
{
    // `made` is printed as "used", the word of the command line; a standing without a case here
    // would print as "active".
    switch (standing(idea)) {
    case Standing::made: return QStringLiteral("used");
    case Standing::resting: return QStringLiteral("resting");
    case Standing::active: break;
    }
    return QStringLiteral("active");
}

void show(const MacIdea& idea)
{
    const auto line = [](const char* label, const QString& value) {
        out(QStringLiteral("%1 %2").arg(QString::fromLatin1(label).leftJustified(12), value));
    };
    line("id", idea.id.toString(QUuid::WithoutBraces));
    line("title", idea.title);
    line("words", idea.words);
    line("note", idea.note);
    line("said", dateText(idea.createdAt));
    // The window is named only beside its app: an idea with a window but no app gets no such line.
    if (idea.saidInApp)
        line("said in",
             idea.saidInWindow ? *idea.saidInApp + QStringLiteral(" — ") + *idea.saidInWindow : *idea.saidInApp);
    line("tone", toString(idea.tone));
    line("standing", standingWord(idea));
    line("comes back", dateText(idea.comebackAt));
    line("used", dateText(idea.usedAt));
    line("resting", dateText(idea.restAt));
    line("offered", dateText(idea.lastOfferedAt));
    line("next here", dateText(idea.nextAt));
    if (idea.audioFile)
        line("recording", *idea.audioFile);
}

// The values that lost to a later change of the same field on another computer.
void showHistory(const QList<MirrorLedger::HistoryEntry>& entries)
{
    if (entries.isEmpty()) {
        out(QStringLiteral("no earlier values: no change to this idea was replaced by another computer's"));
        return;
    }
    out(QStringLiteral("earlier values, replaced by a later change on another computer:"));
    // The stored times are milliseconds since the epoch in UTC, which dateText turns into local
    // time. All four values go into a single arg call, so a "%1" inside an old value is printed as
    // it stands and not filled in.
    for (const MirrorLedger::HistoryEntry& h : entries)
        out(QStringLiteral("  %1  %2 was \"%3\" (written %4)")
                .arg(dateText(QDateTime::fromMSecsSinceEpoch(h.replacedAt, Qt::UTC)), h.attribute, h.value,
                     dateText(QDateTime::fromMSecsSinceEpoch(h.writtenAt, Qt::UTC))));
}

// A change the jar could not write is said plainly, never passed off as done.
int written(const QString& command, bool saved, Store& store)
{
    // Success prints nothing here; the caller words its own message when it gets 0.
    if (saved)
        return 0;
    err(QStringLiteral("jar %1: not saved: %2")
            .arg(command, store.problem().value_or(QStringLiteral("the jar cannot be written"))));
    // A rescued change still ends in 1, because the jar itself does not hold it yet.
    if (const std::optional<QString> rescue = store.rescueUnsaved())
        err(QStringLiteral("jar %1: the change is kept in %2 until blumo next opens the jar").arg(command, *rescue));
    return 1;
}

} // namespace

// The object keeps its keys sorted, so the order of the lines here does not show in the output.
QJsonObject ideaJson(const MacIdea& idea)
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

std::optional<int> jarEditCommand(const QString& action, Arguments& options, bool json, Store& store,
                                  const Clock& clock)
{
    // An action added here without a branch of its own below reaches offerActionFromString, whose
    // answer is dereferenced untested, so it must be a name that function knows.
    static const QStringList actions{QStringLiteral("show"),  QStringLiteral("edit"), QStringLiteral("used"),
                                     QStringLiteral("later"), QStringLiteral("rest"), QStringLiteral("letgo")};
    // Leaves before any option is taken, so the caller can go on to its own actions with the
    // arguments untouched.
    if (!actions.contains(action))
        return std::nullopt;
    // The text options are taken for edit alone. With another action they stay among the arguments
    // and fail the count below: `used ID --title T` leaves three where one is allowed.
    const std::optional<QString> title =
        action == QLatin1String("edit") ? options.value(QStringLiteral("--title")) : std::nullopt;
    const std::optional<QString> words =
        action == QLatin1String("edit") ? options.value(QStringLiteral("--words")) : std::nullopt;
    const std::optional<QString> note =
        action == QLatin1String("edit") ? options.value(QStringLiteral("--note")) : std::nullopt;
    const bool history = action == QLatin1String("show") && options.flag(QStringLiteral("--history"));
    if (options.rest().size() != 1) {
        err(QStringLiteral("usage: blumo jar show ID [--json] [--history] | edit ID [--title T] [--words W] [--note N] "
                           "| used|later|rest|letgo ID"));
        return 2;
    }
    // A copy of the idea, so its title can still be printed after letGo has taken the idea out of
    // the store.
    const std::optional<MacIdea> idea = findIdea(action, options.rest().first(), store.ideas());
    if (!idea)
        return 1;

    if (action == QLatin1String("show")) {
        if (json)
            out(QString::fromUtf8(QJsonDocument(ideaJson(*idea)).toJson(QJsonDocument::Indented)).trimmed());
        else
            show(*idea);
        if (history)
            showHistory(MirrorLedger::historyOf(store.folder() + QStringLiteral("/jar.store"), idea->id));
        return 0;
    }
    if (action == QLatin1String("letgo")) {
        const int code = written(action, store.letGo(idea->id), store);
        if (code == 0)
            out(QStringLiteral("let go \"%1\"").arg(idea->title));
        return code;
    }
    std::function<void(MacIdea&)> edit;
    if (action == QLatin1String("edit")) {
        // Tests whether an option was given, not what it holds: a title that is present but empty
        // passes.
        if (!title && !words && !note) {
            err(QStringLiteral("jar edit: nothing to change; give --title, --words or --note"));
            return 2;
        }
        // The same fix as the idea detail's: new words bring a new made title, never over the user's.
        edit = BlumoModel::textEdit({title, words, note});
    } else {
        // The same action, and the same per-computer state, as the cards' buttons.
        edit = BlumoModel::actionEdit(*offerActionFromString(action), clock.now());
    }
    const int code = written(action, store.update(idea->id, edit), store);
    // The title is the one from before the change: renaming "Tea" to "Coffee" prints changed
    // "Tea".
    if (code == 0)
        out(QStringLiteral("%1 \"%2\"")
                .arg(action == QLatin1String("edit") ? QStringLiteral("changed") : action, idea->title));
    return code;
}

} // namespace blumo::cli
