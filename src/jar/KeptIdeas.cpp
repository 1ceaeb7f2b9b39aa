#include "jar/KeptIdeas.h"

#include "jar/JarSchema.h"
#include "jar/Snapshot.h"

#include <algorithm>
#include <limits>

namespace blumo {

void KeptIdeas::clear()
{
    snapshots_.clear();
    places_.clear();
    byKey_.clear();
    seen_.reset();
}

bool KeptIdeas::forget(qint64 key)
{
    const auto found = byKey_.find(key);
    if (found == byKey_.end())
        return false;
    const auto place = std::lower_bound(places_.begin(), places_.end(), found->second,
                                        [](const Place& p, const Order& o) { return p.order < o; });
    snapshots_.remove(place - places_.begin());
    places_.erase(place);
    byKey_.erase(found);
    return true;
}

// Read in the store's own order, each idea goes at the end: the first read of a large jar only
// appends.
void KeptIdeas::keep(const Order& order, MacIdea snapshot, QString stateKey)
{
    const auto place = places_.empty() || places_.back().order < order
        ? places_.end()
        : std::lower_bound(places_.begin(), places_.end(), order,
                           [](const Place& p, const Order& o) { return p.order < o; });
    snapshots_.insert(place - places_.begin(), std::move(snapshot));
    places_.insert(place, Place{order, std::move(stateKey)});
    byKey_[order.key] = order;
}

std::optional<bool> KeptIdeas::refresh(persist::Container& container)
{
    // Read the change number first: everything up to it has been saved, and anything read beyond
    // it is read again next time, which does no harm.
    const std::optional<qint64> last = container.lastChange();
    const std::optional<QList<qint64>> removed = !last ? std::nullopt
        : seen_                                        ? container.removedAfter(jar::ideaEntity, *seen_)
                                                       : std::optional(QList<qint64>());
    if (!removed) {
        clear();
        return std::nullopt;
    }
    bool moved = false;
    for (qint64 key : *removed)
        moved = forget(key) || moved;

    persist::FetchRequest request;
    request.entity = jar::ideaEntity;
    request.properties = snapshotAttributes();
    request.properties.append(jar::idea::letGoAt);
    request.changedAfter = seen_;
    if (!seen_) {
        // The whole jar comes in the order the snapshots stand in, so each one only appends;
        // later reads are a few records, found by their change number instead.
        request.sortBy = jar::idea::createdAt;
        request.descending = true;
    }
    // Each row becomes its snapshot as it is read: a large jar is never held twice on the way.
    Idea record; // every attribute read is overwritten for each row
    const bool read = container.fetchEach(request, [&](persist::Row& row) {
        moved = forget(row.key) || moved;
        jar::read(record, request.properties, row.values);
        if (!record.keptAt || record.letGoAt)
            return;
        moved = true;
        const Order order{record.createdAt.isValid() ? record.createdAt.toMSecsSinceEpoch()
                                                     : std::numeric_limits<qint64>::min(),
                          row.key};
        keep(order, snapshot(record, nullptr), ideaKey(record.id));
    });
    if (!read) {
        clear();
        return std::nullopt;
    }
    seen_ = last;
    return moved;
}

QList<MacIdea> KeptIdeas::snapshots(const MacStateMap& states) const
{
    // Shared with what was read, until a per-computer date is set on one of them.
    QList<MacIdea> list = snapshots_;
    if (states.isEmpty())
        return list;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto state = states.constFind(places_[size_t(i)].stateKey);
        if (state != states.constEnd()) {
            list[i].nextAt = state->next;
            list[i].lastOfferedAt = state->offered;
        }
    }
    return list;
}

} // namespace blumo
