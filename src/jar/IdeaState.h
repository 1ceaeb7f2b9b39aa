#pragma once

#include "common/MacIdea.h"
#include "platform/Settings.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

namespace blumo {

struct Idea;

// Where an idea stands for the user: neither used nor resting, used (made), or resting.
enum class Standing { active, made, resting };
Standing standing(const MacIdea& idea);

// Whether the idea may be offered on this computer at `now`: active, and its "next" date (if any)
// not later than now. The offer policy calls this; keep the signature stable.
bool isOfferable(const MacIdea& idea, const QDateTime& now);

// Calendar days in the user's time zone, so a comeback lands at the same wall-clock time even
// across a daylight-saving change.
QDateTime addCalendarDays(const QDateTime& moment, int days);
// An idea kept here first comes back a week after it was said (or imported).
QDateTime firstComebackAt(const QDateTime& from);
// "Later" on an offer: not offered on this computer again for two weeks.
QDateTime laterNextAt(const QDateTime& now);

// This computer's own state of one idea: when it may be offered again, when it was last offered.
struct MacState {
    std::optional<QDateTime> next;
    std::optional<QDateTime> offered;
    friend bool operator==(const MacState&, const MacState&) = default;
};
// Keyed by the canonical upper-case identifier text.
using MacStateMap = QHash<QString, MacState>;

// Map from identifier text to a map with the optional dates "next" and "offered".
inline const SettingKey<QVariantMap> macIdeaStateKey{"mac.ideaState", {}};

// "0F1E…" in the 36-character upper-case form with hyphens that keys the per-computer map.
QString ideaKey(const QUuid& id);

// The whole map, or an empty one when the stored value (or any entry of it) has another shape.
MacStateMap readMacState(const Settings& settings);
// Replaces the idea's entry as a whole; no dates at all removes the entry.
void saveMacState(Settings& settings, const QUuid& id, const std::optional<QDateTime>& next,
                  const std::optional<QDateTime>& offered);

// Writes an edited snapshot into its record; `previous` is the snapshot before the edit, none
// for a new idea. Only the attributes a snapshot owns change, and the comeback date follows the
// transition between active and made-or-resting.
void apply(const MacIdea& snapshot, Idea& record, const std::optional<MacIdea>& previous);

} // namespace blumo
