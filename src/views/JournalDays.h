#pragma once

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>

namespace blumo {

// The journal's days: ideas grouped by the day of the user's calendar they were said on, newest
// day first, each day keeping the order it was given.
struct DayGroup {
    QDate day;
    // Positions of the day's ideas, in the order given.
    QList<qsizetype> ideas;
};

// days[i] is the local day idea i was said on; `shown` lists the positions to group, in order.
QList<DayGroup> groupByDay(const QList<QDate>& days, const QList<qsizetype>& shown);

// "today", "yesterday", else the weekday, the day and the month in full, in the order of the
// locale and in lower case ("monday, march 3" in United States English).
// `format` is dayFormat(locale), when the caller has it already.
QString dayLabel(QDate day, QDate today, const QLocale& locale = QLocale(), const QString& format = {});

// The locale's long date format without its year: the weekday, the day and the month.
QString dayFormat(const QLocale& locale);

} // namespace blumo
