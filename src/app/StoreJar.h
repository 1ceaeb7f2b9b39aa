#pragma once

#include "jar/Store.h"
#include "model/CompanionServices.h"

namespace blumo {

// The model's jar is the shared store, opened on first use (the launch's transcription retry is
// that first use).
class StoreJar : public IdeaJar {
public:
    explicit StoreJar(std::function<Store&()> store = &Store::shared) : store_(std::move(store)) {}
    QList<MacIdea> ideas() const override { return store_().ideas(); }
    void add(const MacIdea& idea) override { store_().add(idea); }
    void update(const QUuid& id, const std::function<void(MacIdea&)>& edit) override { store_().update(id, edit); }
    void letGo(const QUuid& id) override { store_().letGo(id); }
    void takeBack(const QUuid& id) override { store_().takeBack(id); }

private:
    std::function<Store&()> store_;
};

} // namespace blumo
