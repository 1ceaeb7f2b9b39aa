#include "jar/KeptIdeas.h"

#include "jar/JarSchema.h"
#include "jar/Snapshot.h"

#include <limits>

namespace blumo {

void KeptIdeas::clear()
{
    entries_.clear();
    byKey_.clear();
    seen_.reset();
}

bool KeptIdeas::forget(qint64 key)
{
    const auto found = byKey_.find(key);
    if (found == byKey_.end())
        return false;
    entries_.erase(found->second);
    byKey_.erase(found);
    return true;
}

std::optional<bool> KeptIdeas::refresh(persist::Container& container)
{
    // Read the change number first: everything up to it has been saved, and anything read beyond
    // it is read again next time, which does no harm.
    const std::optional<qint64> last = container.lastChange();
    persist::FetchRequest request;
    request.entity = jar::ideaEntity;
    request.properties = snapshotAttributes();
    request.properties.append(jar::idea::letGoAt);
    request.changedAfter = seen_;
    const std::optional<QList<persist::Row>> rows = last ? container.fetch(request) : std::nullopt;
    const std::optional<QList<qint64>> removed =
        rows && seen_ ? container.removedAfter(jar::ideaEntity, *seen_) : std::optional(QList<qint64>());
    if (!rows || !removed) {
        clear();
        return std::nullopt;
    }

    bool moved = false;
    for (qint64 key : *removed)
        moved = forget(key) || moved;
    Idea record; // every attribute read is overwritten for each row
    for (const persist::Row& row : *rows) {
        moved = forget(row.key) || moved;
        jar::read(record, request.properties, row.values);
        if (!record.keptAt || record.letGoAt)
            continue;
        moved = true;
        const Order order{record.createdAt.isValid() ? record.createdAt.toMSecsSinceEpoch()
                                                     : std::numeric_limits<qint64>::min(),
                          row.key};
        entries_[order] = Entry{snapshot(record, nullptr), ideaKey(record.id)};
        byKey_[row.key] = order;
    }
    seen_ = last;
    return moved;
}

QList<MacIdea> KeptIdeas::snapshots(const MacStateMap& states) const
{
    QList<MacIdea> list;
    list.reserve(qsizetype(entries_.size()));
    for (const auto& [order, entry] : entries_) {
        list.append(entry.snapshot);
        if (states.isEmpty())
            continue;
        const auto state = states.constFind(entry.stateKey);
        if (state != states.constEnd()) {
            list.last().nextAt = state->next;
            list.last().lastOfferedAt = state->offered;
        }
    }
    return list;
}

} // namespace blumo
