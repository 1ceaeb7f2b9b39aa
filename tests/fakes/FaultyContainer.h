#pragma once

#include "platform/PersistentStore.h"

#include <memory>

namespace blumo::test {

// A persistent store that passes everything to a real one until told to fail: a failed fetch, a
// failed read of one value, or a refused save (which writes nothing, as a real one would).
class FaultyContainer : public persist::Container {
public:
    explicit FaultyContainer(std::unique_ptr<persist::Container> inner) : inner_(std::move(inner)) {}

    const persist::Schema& schema() const override { return inner_->schema(); }
    std::optional<QList<persist::Row>> fetch(const persist::FetchRequest& request) override
    {
        ++fetches;
        if (failFetches)
            return std::nullopt;
        return inner_->fetch(request);
    }
    std::optional<QVariant> fetchValue(int entity, qint64 key, int attribute) override
    {
        if (failValues)
            return std::nullopt;
        return inner_->fetchValue(entity, key, attribute);
    }
    std::optional<persist::SaveResult> save(const QList<persist::Change>& changes) override
    {
        ++saves;
        if (failSaves)
            return std::nullopt;
        return inner_->save(changes);
    }

    std::optional<qint64> lastChange() override
    {
        if (failFetches)
            return std::nullopt;
        return inner_->lastChange();
    }
    std::optional<QList<qint64>> removedAfter(int entity, qint64 change) override
    {
        if (failFetches)
            return std::nullopt;
        return inner_->removedAfter(entity, change);
    }

    std::optional<persist::SaveFailure> lastSaveFailure() const override
    {
        return failSaves ? std::optional(failure) : inner_->lastSaveFailure();
    }

    std::optional<persist::Recovery> recovery() const override { return inner_->recovery(); }

    std::optional<QString> mark(const QString& name) override
    {
        if (failFetches)
            return std::nullopt;
        return inner_->mark(name);
    }

    persist::Container& inner() { return *inner_; }

    bool failFetches = false;
    bool failValues = false;
    bool failSaves = false;
    persist::SaveFailure failure{persist::SaveFailure::Cause::diskFull, QStringLiteral("database or disk is full")};
    int fetches = 0;
    int saves = 0;

private:
    std::unique_ptr<persist::Container> inner_;
};

} // namespace blumo::test
