/*
 * Answers reads and writes from the local SQLite store and leaves the server to the mirror, so no
 * call here waits for a reply from the network. Control reaches the mirror after a successful
 * save; news comes back through three handlers set in the constructor, which post to this store's
 * notifications or write to the run log.
 */
#include "platform/postgres/MirroredStore.h"

#include "common/RunLog.h"
#include "platform/sqlite/SqliteStore.h"

namespace blumo {

MirroredStore::MirroredStore(std::unique_ptr<SqliteStore> local, std::unique_ptr<PgMirror> mirror)
    : local_(std::move(local)), mirror_(std::move(mirror))
{
    // The handlers hold a bare `this`, so the mirror must not outlive the store.
    mirror_->onEvent = [this](const persist::CloudEvent& event) { cloudEvent.post(event); };
    mirror_->onRemoteChange = [this] { remoteChange.post(); };
    mirror_->onNote = [](const QString& line) { runLog(line); };
}

// The mirror stops (and with it every delivery to this store) before the local file closes.
MirroredStore::~MirroredStore()
{
    mirror_.reset();
}

const persist::Schema& MirroredStore::schema() const
{
    return local_->schema();
}

std::optional<QList<persist::Row>> MirroredStore::fetch(const persist::FetchRequest& request)
{
    return local_->fetch(request);
}

bool MirroredStore::fetchEach(const persist::FetchRequest& request, const std::function<void(persist::Row&)>& each)
{
    return local_->fetchEach(request, each);
}

std::optional<QVariant> MirroredStore::fetchValue(int entity, qint64 key, int attribute)
{
    return local_->fetchValue(entity, key, attribute);
}

std::optional<persist::SaveResult> MirroredStore::save(const QList<persist::Change>& changes)
{
    std::optional<persist::SaveResult> result = local_->save(changes);
    // A failed save exports nothing. The caller gets the local result either way, whatever becomes
    // of the export.
    if (result)
        mirror_->exportSoon();
    return result;
}

std::optional<qint64> MirroredStore::lastChange()
{
    return local_->lastChange();
}

std::optional<QList<qint64>> MirroredStore::removedAfter(int entity, qint64 change)
{
    return local_->removedAfter(entity, change);
}

std::optional<persist::SaveFailure> MirroredStore::lastSaveFailure() const
{
    return local_->lastSaveFailure();
}

std::optional<persist::Recovery> MirroredStore::recovery() const
{
    return local_->recovery();
}

std::optional<QString> MirroredStore::mark(const QString& name)
{
    return local_->mark(name);
}

} // namespace blumo
