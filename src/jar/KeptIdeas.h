#pragma once

#include "common/MacIdea.h"
#include "jar/IdeaState.h"
#include "platform/PersistentStore.h"

#include <QList>
#include <QString>

#include <optional>
#include <unordered_map>
#include <vector>

namespace blumo {

// The kept ideas of the store, newest first, as snapshots without this computer's own dates.
// After the first full read it reads only the records written or removed since the last look,
// so bringing a large jar up to date after one write costs what that write changed.
class KeptIdeas {
public:
    // Whether any kept idea changed, came or went; nothing when the store could not be read
    // (everything is then forgotten and read again whole next time).
    std::optional<bool> refresh(persist::Container& container);
    // The snapshots with this computer's dates, newest createdAt first.
    QList<MacIdea> snapshots(const MacStateMap& states) const;
    // The change number the snapshots have been read up to; nothing before the first read.
    std::optional<qint64> seen() const { return seen_; }

private:
    struct Order {
        qint64 createdAt; // milliseconds since 1970
        qint64 key;
        // Newest first; ties by key, newest first too, as the store orders them.
        bool operator<(const Order& o) const
        {
            return createdAt != o.createdAt ? createdAt > o.createdAt : key > o.key;
        }
    };
    struct Place {
        Order order;
        QString stateKey; // the identifier as the per-computer map keys it
    };

    bool forget(qint64 key);
    void keep(const Order& order, MacIdea snapshot, QString stateKey);
    void clear();

    // The snapshots in order, ready to hand out as they are, and beside each where it stands.
    QList<MacIdea> snapshots_;
    std::vector<Place> places_;
    std::unordered_map<qint64, Order> byKey_;
    std::optional<qint64> seen_; // the change number read up to
};

} // namespace blumo
