#include "context/Sees.h"

namespace blumo::sees {

QList<Match> bestMatches(const QList<MacIdea>& ideas, const std::optional<WorkContext>& context)
{
    if (!context)
        return {};
    return matcher::rank(ideas, *context).mid(0, shownMatches);
}

QString appLine(const std::optional<WorkContext>& context)
{
    return QStringLiteral("app: ") + (context ? context->app : QStringLiteral("nothing (blumo itself or a skipped app)"));
}

QString windowLine(const std::optional<WorkContext>& context, bool titlesReadable)
{
    if (context && !context->window.isEmpty())
        return QStringLiteral("window: ") + context->window;
    return QStringLiteral("window: ") + (titlesReadable ? QStringLiteral("no name") : QStringLiteral("needs accessibility"));
}

QString scoreText(double score)
{
    return QString::asprintf("%.2f", score);
}

} // namespace blumo::sees
