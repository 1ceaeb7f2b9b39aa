#pragma once

#include "platform/PersistentStore.h"
#include "platform/postgres/PgMirror.h"

#include <memory>

namespace blumo {

class SqliteStore;

// The jar on this computer, mirrored to the user's server: every read and write goes to the
// local file, and every save is followed by an export. The mirror's events and the changes it
// brings in are posted as this store's own notifications.
class MirroredStore : public persist::Container {
public:
    MirroredStore(std::unique_ptr<SqliteStore> local, std::unique_ptr<PgMirror> mirror);
    ~MirroredStore() override;

    const persist::Schema& schema() const override;
    std::optional<QList<persist::Row>> fetch(const persist::FetchRequest& request) override;
    bool fetchEach(const persist::FetchRequest& request, const std::function<void(persist::Row&)>& each) override;
    std::optional<QVariant> fetchValue(int entity, qint64 key, int attribute) override;
    std::optional<persist::SaveResult> save(const QList<persist::Change>& changes) override;
    std::optional<qint64> lastChange() override;
    std::optional<QList<qint64>> removedAfter(int entity, qint64 change) override;
    std::optional<persist::SaveFailure> lastSaveFailure() const override;
    std::optional<persist::Recovery> recovery() const override;
    std::optional<QString> mark(const QString& name) override;

    PgMirror& mirror() { return *mirror_; }

private:
    std::unique_ptr<SqliteStore> local_;
    std::unique_ptr<PgMirror> mirror_;
};

} // namespace blumo
