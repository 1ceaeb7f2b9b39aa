/*
 * Applies the offer limits by reading the settings and the clock afresh on each call, so a new UTC
 * day needs no reset. offers() runs its cheap checks first, the day's count and then the window's
 * day, and ranks only once the context's vector is ready. The limits advance only through
 * recordOffer(), which the caller has to run after an automatic offer. offersOnRequest() shares
 * the ranking but neither reads nor spends the day's allowance.
 */
#include "context/OfferPolicy.h"

#include "jar/IdeaState.h"

#include <algorithm>

namespace blumo {

namespace {

const QString kCount = QString::fromLatin1(forThisCountKey.name);

// Optional sign and digits only, as a count is written.
std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // toLongLong() accepts surrounding whitespace, so " 2" converts; comparing with the trimmed
    // text rejects it.
    if (!ok || text.trimmed() != text)
        return std::nullopt;
    return value;
}

} // namespace

OfferPolicy::OfferPolicy(Settings& settings, const Clock& clock) : settings_(settings), clock_(clock)
{
}

double OfferPolicy::threshold() const
{
    const QVariant v = settings_.value(QString::fromLatin1(forThisThresholdKey.name));
    // Switching on the stored type keeps text such as "0.5" from being converted: it gives the
    // fallback, as a missing value does.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt: return v.toDouble();
    default: return forThisThresholdKey.fallback;
    }
}

qint64 OfferPolicy::perDay() const
{
    return forThisPerDayKey.read(settings_);
}

QString OfferPolicy::today() const
{
    return clock_.now().toUTC().date().toString(Qt::ISODate);
}

QString OfferPolicy::windowKey(const WorkContext& context)
{
    return context.bundleID + QLatin1Char('|') + context.window;
}

qint64 OfferPolicy::countToday() const
{
    const QStringList pieces =
        settings_.textValue(kCount).value_or(QString()).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // "2025-03-07|2" gives two pieces; "2025-03-07|" gives one, since empty parts are skipped, and
    // counts as 0.
    if (pieces.size() != 2 || pieces.at(0) != today())
        return 0;
    return wholeNumber(pieces.at(1)).value_or(0);
}

QVariantMap OfferPolicy::offeredWindows() const
{
    const QVariantMap offered = forThisOfferedKey.read(settings_);
    // One value of another type discards the whole map, and the next recordOffer() then stores
    // only its own window.
    const bool allDays = std::all_of(offered.cbegin(), offered.cend(),
                                     [](const QVariant& day) { return day.typeId() == QMetaType::QString; });
    return allDays ? offered : QVariantMap();
}

QList<Match> OfferPolicy::bestOfferable(const QList<MacIdea>& ideas, const WorkContext& context, bool* final) const
{
    const QDateTime now = clock_.now();
    QList<MacIdea> offerable;
    offerable.reserve(ideas.size());
    std::copy_if(ideas.cbegin(), ideas.cend(), std::back_inserter(offerable),
                 [&](const MacIdea& idea) { return isOfferable(idea, now); });
    return matcher::rank(offerable, context, final);
}

QList<Match> OfferPolicy::offers(const QList<MacIdea>& ideas, const WorkContext& context, bool* final) const
{
    // An empty list caused by the day rules is final: no vector still to come could change it.
    if (final)
        *final = true;
    if (countToday() >= perDay())
        return {};
    if (offeredWindows().value(windowKey(context)).toString() == today())
        return {};
    // Without the window's vector no ranking can be final: none is made (ten thousand ideas are
    // a while of the main thread's time), the decision waits for the vector.
    if (!matcher::contextReady(context)) {
        if (final)
            *final = false;
        return {};
    }
    bool complete = true;
    QList<Match> ranked = bestOfferable(ideas, context, &complete);
    if (!complete) {
        if (final)
            *final = false;
        return {};
    }
    const double lowest = threshold();
    // A score equal to the threshold stays; the negated comparison also drops a NaN score, which
    // "<" would let through.
    ranked.removeIf([&](const Match& m) { return !(m.score >= lowest); });
    return ranked.mid(0, maxOffers);
}

QList<Match> OfferPolicy::offersOnRequest(const QList<MacIdea>& ideas, const WorkContext& context, bool* final) const
{
    return bestOfferable(ideas, context, final).mid(0, maxOffers);
}

void OfferPolicy::recordOffer(const QString& bundleID, const QString& window)
{
    const QString day = today();
    QVariantMap offered = offeredWindows();
    offered.removeIf([&](const QVariantMap::iterator& it) { return it.value().toString() != day; });
    // The key must have the form windowKey() builds, or offers() would not find the window again.
    offered.insert(bundleID + QLatin1Char('|') + window, day);
    forThisOfferedKey.write(settings_, offered);
    // "2025-03-07|2" becomes "2025-03-07|3" that day; on the next day the old count reads as 0, so
    // 1 is written.
    settings_.setValue(kCount, day + QLatin1Char('|') + QString::number(countToday() + 1));
}

void OfferPolicy::resetToday()
{
    settings_.remove(kCount);
    settings_.remove(QString::fromLatin1(forThisOfferedKey.name));
}

} // namespace blumo
