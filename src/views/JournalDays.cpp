/*
 * Sorts idea positions into calendar days and words the label of a day. The two jobs are
 * independent: groupByDay works on dates alone, while dayLabel turns one date into text and falls
 * back on dayFormat when no format is passed. Parsing the locale's format is the costly part, so a
 * caller labelling many days can compute it once and hand it in.
 */
#include "views/JournalDays.h"

#include <QMap>

namespace blumo {

QList<DayGroup> groupByDay(const QList<QDate>& days, const QList<qsizetype>& shown)
{
    QMap<QDate, QList<qsizetype>> byDay;
    for (const qsizetype i : shown)
        byDay[days[i]] << i;
    QList<DayGroup> groups;
    groups.reserve(byDay.size());
    // QMap iterates from the oldest day, so the walk goes backwards, stepping before reading
    // because cend() holds no element. Ideas 0, 1, 2 said on March 3, 4, 3 give March 4 with {1},
    // then March 3 with {0, 2}.
    for (auto it = byDay.cend(); it != byDay.cbegin();) {
        --it;
        groups.push_back({it.key(), it.value()});
    }
    return groups;
}

QString dayFormat(const QLocale& locale)
{
    // Split the long format into fields and literal runs (quoted text is literal), then drop the
    // year with the literal that joins it to the rest: the one before it, or after it when the
    // year leads ("yyyy年M月d日").
    const QString format = locale.dateFormat(QLocale::LongFormat);
    struct Piece {
        QString text;
        bool year = false;
        bool field = false;
    };
    QList<Piece> pieces;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype stop = end < 0 ? format.size() : end + 1;
            // Adjacent literals merge into one piece, so the neighbour of a field is the whole
            // text that joins it to the next.
            if (pieces.isEmpty() || pieces.last().field)
                pieces.push_back({});
            pieces.last().text += format.mid(i, stop - i);
            i = stop;
        } else if (c.isLetter() && c.unicode() < 128) {
            qsizetype j = i;
            while (j < format.size() && format[j] == c)
                ++j;
            pieces.push_back({format.mid(i, j - i), c == QLatin1Char('y'), true});
            i = j;
        } else {
            if (pieces.isEmpty() || pieces.last().field)
                pieces.push_back({});
            pieces.last().text += c;
            ++i;
        }
    }
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].year)
            continue;
        const bool literalBefore = i > 0 && !pieces[i - 1].field;
        const bool literalAfter = i + 1 < pieces.size() && !pieces[i + 1].field;
        const bool leads = i == 0 || (i == 1 && literalBefore);
        // "dddd, MMMM d, yyyy" loses its last two pieces and leaves "dddd, MMMM d".
        if (leads && literalAfter)
            pieces.remove(i, 2);
        else if (literalBefore)
            pieces.remove(--i, 2);
        else
            pieces.remove(i, literalAfter ? 2 : 1);
        // The next piece has moved into the removed place; stepping back lets the loop's increment
        // land on it.
        --i;
    }
    QString result;
    for (const Piece& piece : pieces)
        result += piece.text;
    return result.trimmed();
}

QString dayLabel(QDate day, QDate today, const QLocale& locale, const QString& format)
{
    const qint64 back = day.daysTo(today);
    if (back == 0)
        return QStringLiteral("today");
    if (back == 1)
        return QStringLiteral("yesterday");
    return locale.toString(day, format.isEmpty() ? dayFormat(locale) : format).toLower();
}

} // namespace blumo
