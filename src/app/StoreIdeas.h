#pragma once

#include "jar/Store.h"
#include "model/BlumoModel.h"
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
    void letGo(const QUuid& id) override
    {
        if (letGoWith)
            letGoWith(id);
        else
            reach().letGo(id);
    }

    void edit(const QUuid& id, const IdeaTexts& texts) override
    {
        if (editWith)
            editWith(id, texts);
        else
            reach().update(id, BlumoModel::textEdit(texts));
    }

    // How "let it go" and a fix of the texts are done when the companion runs: with its toast
    // and undo.
    std::function<void(const QUuid&)> letGoWith;
    std::function<void(const QUuid&, const IdeaTexts&)> editWith;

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
