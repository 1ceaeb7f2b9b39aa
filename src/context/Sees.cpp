/*
 * Turns the matcher's ranking and the current window context into the short list and the text
 * lines that are shown, with no state kept between calls.
 */
#include "context/Sees.h"

namespace blumo::sees {

QList<Match> bestMatches(const QList<MacIdea>& ideas, const std::optional<WorkContext>& context, bool* complete)
{
    // Set before the early return, so a call without a context reports a finished, empty list.
    if (complete)
        *complete = true;
    if (!context)
        return {};
    return matcher::rank(ideas, *context, complete).mid(0, shownMatches);
}

QString progressLine(qsizetype ready, qsizetype total)
{
    return QStringLiteral("reading the meaning of your ideas: %1 of %2 ready").arg(ready).arg(total);
}

QString appLine(const std::optional<WorkContext>& context)
{
    return QStringLiteral("app: ")
        + (context ? context->app : QStringLiteral("nothing (blumo itself or a skipped app)"));
}

QString windowLine(const std::optional<WorkContext>& context, bool titlesReadable)
{
    // No context and an empty title both fall through to the text below.
    if (context && !context->window.isEmpty())
        return QStringLiteral("window: ") + context->window;
    return QStringLiteral("window: ")
        + (titlesReadable ? QStringLiteral("no name") : QStringLiteral("needs accessibility"));
}

QString scoreText(double score)
{
    return QString::asprintf("%.2f", score);
}

} // namespace blumo::sees
