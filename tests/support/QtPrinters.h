#pragma once

// Readable Qt values in test failures; every test program includes this first.
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QDateTime& d, std::ostream* os)
{
    *os << d.toString(Qt::ISODateWithMs).toStdString();
}

inline void PrintTo(const QUuid& u, std::ostream* os)
{
    *os << u.toString(QUuid::WithoutBraces).toStdString();
}

inline void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << v.typeName() << '(' << v.toString().toStdString() << ')';
}
