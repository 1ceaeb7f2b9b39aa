#pragma once

#include "platform/postgres/MirrorLedger.h"
#include "platform/postgres/PgConnection.h"
#include "platform/postgres/ServerTables.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What the files of the mirror's conversation (MirrorSession*.cpp) share to read the server's
// answers.
namespace blumo::mirror {

// A prepared statement's name: its kind, and the entity it is prepared for.
inline QByteArray statementName(const char* kind, int entity)
{
    return QByteArray(kind) + QByteArray::number(entity);
}

inline QString text(const PgResult& r, int row, int column)
{
    return QString::fromUtf8(r.value(row, column).data(), r.value(row, column).size());
}

// The parameters of insertHistory() and insertHistoryOnce() for one entry.
inline QList<PgParam> historyParameters(const MirrorLedger::HistoryEntry& h)
{
    return {PgParam::text(h.entity), PgParam::text(h.recordName),  PgParam::text(h.attribute),
            PgParam::text(h.value),  PgParam::number(h.writtenAt), PgParam::number(h.replacedAt)};
}

// Row `i` of a result whose columns are those of selectAfter().
inline std::optional<ServerRow> decodeAt(const PgResult& r, int i, const persist::Entity& entity,
                                         const RowLimits& limits, QString* why = nullptr)
{
    return decodeRow(
        entity,
        [&](int c) -> std::optional<QByteArrayView> {
            if (c >= r.columns() || r.isNull(i, c))
                return std::nullopt;
            return r.value(i, c);
        },
        limits, why);
}

} // namespace blumo::mirror
