#pragma once

#include "common/MacIdea.h"
#include "context/Matcher.h"
#include "context/WorkContext.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QList>
#include <QString>

namespace blumo {

// Lowest score offered automatically; any stored number counts (a whole number as a real).
inline const SettingKey<double> forThisThresholdKey{"forThis.threshold", 0.42};
// Most windows offered automatically in one UTC day.
inline const SettingKey<qint64> forThisPerDayKey{"forThis.perDay", 3};
// "<UTC day>|<count>": automatic offers made on that day.
inline const OptionalSettingKey<QString> forThisCountKey{"forThis.count"};
// Window key -> the UTC day it was last offered.
inline const SettingKey<QVariantMap> forThisOfferedKey{"forThis.offered", {}};

// Whether the blumo may offer ideas for the window just moved to, and which: a few windows a day,
// each at most once a day, only ideas free to come back, only above the threshold, three at most.
// Its memory is the settings above, so a restart keeps the day; days are UTC days.
class OfferPolicy {
public:
    static constexpr int maxOffers = 3;

    OfferPolicy(Settings& settings, const Clock& clock);

    double threshold() const;
    qint64 perDay() const;
    // Automatic offers made today; a count of another day reads as 0.
    qint64 countToday() const;

    // What to offer on its own for this context, best first; writes nothing. `final` is false
    // while vectors the ranking needs are still being computed: nothing is offered from such a
    // ranking, whatever it holds, so that only the final one can spend an offer.
    QList<Match> offers(const QList<MacIdea>& ideas, const WorkContext& context, bool* final = nullptr) const;
    // What to show when the user asks: the best offerable ideas, no day rules, no threshold.
    // `final` as for offers(); the list of a ranking that is not final is the best known so far.
    QList<Match> offersOnRequest(const QList<MacIdea>& ideas, const WorkContext& context, bool* final = nullptr) const;
    // Notes an automatic offer for the window now; forgets windows offered on earlier days.
    void recordOffer(const QString& bundleID, const QString& window);
    // Forgets today's offers.
    void resetToday();

    // Today's date in UTC, "2025-03-07".
    QString today() const;
    // "<bundle id>|<cleaned title>".
    static QString windowKey(const WorkContext& context);

private:
    QList<Match> bestOfferable(const QList<MacIdea>& ideas, const WorkContext& context, bool* final) const;
    // The stored map when every value is a day string, else empty.
    QVariantMap offeredWindows() const;

    Settings& settings_;
    const Clock& clock_;
};

} // namespace blumo
