/*
 * Makes the short lower-case texts shown for an idea: a title from its words, and a phrase for
 * where or when it was said. Both are computed from their arguments alone, apart from the system's
 * time zone and locale.
 */
#include "jar/Phrases.h"

#include <QLocale>
#include <QRegularExpression>

namespace blumo {

QString autoTitle(const QString& words)
{
    static const QRegularExpression sentenceEnd(QStringLiteral("[.\\n?!]"));
    const QStringList sentences = words.split(sentenceEnd, Qt::SkipEmptyParts);
    // Words made only of sentence marks, such as "?!", leave no sentence and are used as they
    // stand.
    const QString first = sentences.isEmpty() ? words : sentences.first();
    const QStringList pieces = first.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString title = pieces.mid(0, 6).join(QLatin1Char(' '));
    return title.isEmpty() ? QStringLiteral("an idea") : title.toLower();
}

QString saidPhrase(const MacIdea& idea, const QDateTime& now)
{
    if (idea.saidInApp) {
        const QString app = idea.saidInApp->toLower();
        const QString window = idea.saidInWindow.value_or(QString()).toLower();
        // An app whose window bears the same name is named once.
        if (!window.isEmpty() && window != app)
            return QStringLiteral("you said this while in %1, in %2").arg(app, window);
        return QStringLiteral("you said this while in %1").arg(app);
    }
    // Days in the user's calendar: from the start of the day it was said to the start of today.
    const QDate said = idea.createdAt.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    // An invalid date on either side counts as today.
    const qint64 days = said.isValid() && today.isValid() ? said.daysTo(today) : 0;
    if (days == 0)
        return QStringLiteral("you said this today");
    if (days == 1)
        return QStringLiteral("you said this yesterday");
    if (days <= 13)
        return QStringLiteral("you said this %1 days ago").arg(days);
    // Weeks start at day 14 and round down: 14 / 7 = 2, and 59 / 7 = 8, so the plural always fits.
    if (days <= 59)
        return QStringLiteral("you said this %1 weeks ago").arg(days / 7);
    return QStringLiteral("you said this in %1")
        .arg(QLocale::system().toString(idea.createdAt.toLocalTime().date(), QStringLiteral("MMMM yyyy")).toLower());
}

} // namespace blumo
