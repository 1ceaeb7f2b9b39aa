// The row this computer last saw at the top of the server's sequence.
#include "platform/postgres/MirrorLedger.h"

#include "platform/postgres/LedgerColumns.h"

namespace blumo {

// Kept as "sequence/entity/record name"; a record name may hold any character.
std::optional<MirrorLedger::Landmark> MirrorLedger::landmark()
{
    const std::optional<QVariant> noted = meta(QString::fromLatin1(ledger::landmarkKey));
    if (!noted || noted->typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = noted->toString();
    // Only the first two slashes divide the text: "57/Note/a/b" gives sequence 57, entity "Note"
    // and record name "a/b".
    const qsizetype first = text.indexOf(QLatin1Char('/'));
    const qsizetype second = first < 0 ? -1 : text.indexOf(QLatin1Char('/'), first + 1);
    if (second < 0)
        return std::nullopt;
    Landmark seen;
    bool ok = false;
    seen.sequence = text.left(first).toLongLong(&ok);
    seen.entity = -1;
    const QString entity = text.mid(first + 1, second - first - 1);
    for (int e = 0; e < schema().entities.size(); ++e)
        if (schema().entities[e].name == entity)
            seen.entity = e;
    seen.recordName = text.mid(second + 1);
    // An entity name the schema does not have leaves -1, and the landmark then reads as none.
    if (!ok || seen.entity < 0 || seen.recordName.isEmpty())
        return std::nullopt;
    return seen;
}

bool MirrorLedger::noteLandmark(const Landmark& seen)
{
    // The landmark only moves forward: with 57 noted, 52 or 57 changes nothing and still counts as
    // success.
    const std::optional<Landmark> before = landmark();
    if (before && before->sequence >= seen.sequence)
        return true;
    // Both names go into one arg call, which fills its markers in a single pass, so a "%3" inside
    // the entity name stays as it is.
    return setMeta(
        QString::fromLatin1(ledger::landmarkKey),
        QStringLiteral("%1/%2/%3").arg(seen.sequence).arg(schema().entities.at(seen.entity).name, seen.recordName));
}

bool MirrorLedger::forgetLandmark()
{
    return setMeta(QString::fromLatin1(ledger::landmarkKey), QVariant());
}

} // namespace blumo
