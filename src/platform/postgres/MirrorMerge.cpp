// The export's merge: each pending record written over what the server holds of it, field by
// field, the later change of a field winning and the value it replaced kept in the history.
#include "platform/postgres/MirrorResults.h"
#include "platform/postgres/MirrorSession.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace blumo {

using mirror::decodeAt;
using mirror::statementName;
using mirror::text;
using persist::Entity;

bool MirrorSession::sendMerged(int e, const QList<MirrorLedger::Outgoing>& rows, QList<MirrorLedger::Pushed>& pushed,
                               QString& error)
{
    const Entity& entity = ledger_.schema().entities[e];
    // Still the server this computer knows, now that the writers' lock is held: one made anew
    // since the check before the export is filled again in the next round, not merged with here.
    PgResult same = conn_->exec(mirror::selectIdentity(schema_));
    const QStringList known = ledger_.identity().value_or(QString()).split(QLatin1Char('/'));
    if (!same.ok() || same.rows() != 1 || known.value(1) != text(same, 0, 0) || known.value(2) != text(same, 0, 1)) {
        error = same.ok() ? QStringLiteral("the server was made anew during the export") : same.error();
        return false;
    }
    const std::optional<QHash<QString, Held>> server = heldOnServer(e, rows, error);
    if (!server)
        return false;
    PgResult sequences =
        conn_->execPrepared("sequences", mirror::nextSequences(schema_), {PgParam::number(rows.size())});
    if (!sequences.ok() || sequences.rows() != rows.size()) {
        error = sequences.error();
        return false;
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<PgParam> params; // of every row, one after another
    params.reserve(rows.size() * mirror::upsertParameters(entity));
    for (int r = 0; r < rows.size(); ++r) {
        const MirrorLedger::Outgoing& out = rows[r];
        const qint64 sequence = QByteArray(sequences.value(r, 0).data(), sequences.value(r, 0).size()).toLongLong();
        QVariantList values = out.values;
        QJsonObject fields;
        QList<MirrorLedger::HistoryEntry> replaced;
        const auto there = server->constFind(out.recordName);
        const bool byField = there != server->constEnd() && !there->row.tombstone && there->fields && out.fieldChanges;
        if (byField) {
            values = there->row.values;
            fields = *there->fields;
            if (!mergeFields(entity, out, sequence, now, values, fields, replaced, error))
                return false;
        } else {
            // A new record, one an older blumo wrote, or one written here as a whole: the whole
            // record goes up, every field changed now.
            for (const persist::Attribute& a : entity.attributes)
                fields.insert(a.name,
                              QJsonArray{double(sequence),
                                         double(out.fieldChanges ? out.fieldChanges->value(a.name, now) : now)});
        }
        const QByteArray fieldsText = QJsonDocument(fields).toJson(QJsonDocument::Compact);
        params << PgParam::text(out.recordName) << PgParam::number(sequence) << PgParam{fieldsText, false, false};
        for (int i = 0; i < entity.attributes.size(); ++i)
            params << mirror::encode(entity.attributes[i], values.value(i));
        pushed.append({out.key, out.change, sequence, values == out.values ? QVariantList() : values,
                       mirror::fieldTimes(fieldsText), out.recordName, replaced});
    }
    return writeRows(e, params, error);
}

bool MirrorSession::writeRows(int e, const QList<PgParam>& params, QString& error)
{
    // As many rows a statement as its parameters allow (PostgreSQL takes 65,535): one round trip
    // for a batch instead of one a row.
    const Entity& entity = ledger_.schema().entities[e];
    const int each = mirror::upsertParameters(entity);
    // A statement cannot write one row twice: a name that came twice goes row by row.
    QSet<QByteArray> names;
    for (qsizetype p = 0; p < params.size(); p += each)
        names.insert(params[p].value);
    const int most = names.size() * each == params.size() ? std::max(1, 65535 / each) : 1;
    for (qsizetype from = 0; from < params.size(); from += qsizetype(most) * each) {
        const int count = int(std::min<qsizetype>(most, (params.size() - from) / each));
        const QList<PgParam> some = params.mid(from, qsizetype(count) * each);
        PgResult written = count == 1
            ? conn_->execPrepared(statementName("upsert", e), mirror::upsert(schema_, entity), some)
            : conn_->exec(mirror::upsert(schema_, entity, count), some);
        if (!written.ok()) {
            error = written.error();
            return false;
        }
    }
    return true;
}

std::optional<QHash<QString, MirrorSession::Held>>
MirrorSession::heldOnServer(int e, const QList<MirrorLedger::Outgoing>& rows, QString& error)
{
    // What the server holds of these records now: the writers' lock is held, so it stays so.
    const Entity& entity = ledger_.schema().entities[e];
    QStringList names;
    for (const MirrorLedger::Outgoing& row : rows)
        names << row.recordName;
    PgResult held =
        conn_->execPrepared(statementName("named", e), mirror::selectNamed(schema_, entity),
                            {PgParam::text(QLatin1Char('{') + names.join(QLatin1Char(',')) + QLatin1Char('}'))});
    if (!held.ok()) {
        error = held.error();
        return std::nullopt;
    }
    QHash<QString, Held> server;
    const int fieldsAt = 3 + int(entity.attributes.size());
    for (int i = 0; i < held.rows(); ++i) {
        std::optional<mirror::ServerRow> row = decodeAt(held, i, entity, limits_.rows);
        if (!row)
            continue; // a row this computer cannot read is replaced as a whole, as before
        Held h{*row, std::nullopt};
        if (!held.isNull(i, fieldsAt))
            h.fields =
                QJsonDocument::fromJson(QByteArray(held.value(i, fieldsAt).data(), held.value(i, fieldsAt).size()))
                    .object();
        server.insert(row->recordName, h);
    }
    return server;
}

bool MirrorSession::mergeFields(const Entity& entity, const MirrorLedger::Outgoing& out, qint64 sequence, qint64 now,
                                QVariantList& values, QJsonObject& fields, QList<MirrorLedger::HistoryEntry>& replaced,
                                QString& error)
{
    // Field by field: what was written here since the last agreement goes up, unless the server
    // took a later change of the same field meanwhile; everything else stays as the server has
    // it. The value that loses a real contest goes to the history.
    for (int i = 0; i < entity.attributes.size(); ++i) {
        const persist::Attribute& a = entity.attributes[i];
        const auto mine = out.fieldChanges->constFind(a.name);
        if (mine == out.fieldChanges->constEnd())
            continue;
        const QJsonArray theirs = fields.value(a.name).toArray();
        const qint64 theirSequence = qint64(theirs.at(0).toDouble());
        const qint64 theirTime = qint64(theirs.at(1).toDouble());
        const bool contested = theirSequence > out.base.value_or(0) && values.value(i) != out.values.value(i);
        const bool mineWins = !contested || *mine >= theirTime;
        if (contested) {
            const MirrorLedger::HistoryEntry lost{
                entity.name,
                out.recordName,
                a.name,
                mirror::historyText(a, mineWins ? values.value(i) : out.values.value(i)),
                mineWins ? theirTime : *mine,
                now,
                sequence};
            PgResult noted =
                conn_->execPrepared("history", mirror::insertHistory(schema_), mirror::historyParameters(lost));
            if (!noted.ok()) {
                error = noted.error();
                return false;
            }
            replaced.append(lost);
        }
        if (mineWins) {
            values[i] = out.values.value(i);
            fields.insert(a.name, QJsonArray{double(sequence), double(*mine)});
        }
    }
    return true;
}

} // namespace blumo
