#pragma once

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sqlite3.h>

// What the mirror's bookkeeping in the jar's SQLite file is written with; for the ledger's own
// sources only.
namespace blumo::ledger {

// The time of each field's last change in the version the record last agreed with the server
// (a JSON object of milliseconds by name, as the jar's own field changes): when the server has
// to be filled again, each field goes up with the time it really changed.
inline constexpr const char* agreedFieldsColumn = "_agreedFields";

// The server's row this computer last saw at the top of its sequence (see MirrorLedger::landmark).
inline constexpr const char* landmarkKey = "mirror.landmark";

inline QString quoted(const QString& identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

inline QString quoted(const char* identifier)
{
    return quoted(QString::fromLatin1(identifier));
}

inline bool bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8)
        == SQLITE_OK;
}

inline QString columnText(sqlite3_stmt* stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

// Field times as the jar keeps them: {"note": 1767000000000, ...}.
inline QHash<QString, qint64> timesOf(const QString& json)
{
    QHash<QString, qint64> times;
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        times.insert(it.key(), qint64(it.value().toDouble()));
    return times;
}

inline QString timesText(const QHash<QString, qint64>& times)
{
    QJsonObject o;
    for (auto it = times.begin(); it != times.end(); ++it)
        o.insert(it.key(), double(it.value()));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace blumo::ledger
