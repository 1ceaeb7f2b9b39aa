#pragma once

#include "jar/Store.h"
#include "views/IdeaServices.h"

#include <functional>

namespace blumo {

// The cards' and the jar window's view of the shared store. It reaches the store when a view
// first reads the ideas, which is after the launch has opened it, and from then on passes the
// store's changes on.
class StoreIdeas : public JarIdeas {
public:
    explicit StoreIdeas(std::function<Store&()> store = &Store::shared) : store_(std::move(store)) {}

    QList<MacIdea> ideas() const override { return reach().ideas(); }
    void letGo(const QUuid& id) override { reach().letGo(id); }

private:
    Store& reach() const
    {
        Store& store = store_();
        if (!followed_) {
            followed_ = true;
            QObject::connect(&store, &Store::ideasChanged, const_cast<StoreIdeas*>(this), &JarIdeas::ideasChanged);
        }
        return store;
    }

    std::function<Store&()> store_;
    mutable bool followed_ = false;
};

} // namespace blumo
