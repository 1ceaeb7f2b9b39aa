// Recordings a transaction of the ledger is about to name, written before it takes the write lock.
#include "platform/postgres/MirrorLedger.h"

#include "platform/sqlite/SqliteStore.h"
#include "platform/sqlite/SqliteValues.h"

namespace blumo {

// Moves the external values of a record into files ahead of a transaction, binds their references
// while it runs, and afterwards removes the files it did not name. One Prewritten carries the
// state between the steps: prewrite() files each reference under an owner number, bindWith() must
// be given that same number to find it, and settleFiles() empties the whole at the end.
bool MirrorLedger::hasExternal(const persist::Entity& entity, const QVariantList& values)
{
    for (int i = 0; i < entity.attributes.size() && i < values.size(); ++i)
        if (entity.attributes[i].external && values[i].isValid())
            return true;
    return false;
}

// False leaves the files written so far listed in `into`, so the caller still has to call
// settleFiles() with false.
bool MirrorLedger::prewrite(const persist::Entity& entity, qint64 owner, const QVariantList& values, Prewritten& into)
{
    for (int i = 0; i < entity.attributes.size() && i < values.size(); ++i) {
        if (!entity.attributes[i].external || !values[i].isValid())
            continue;
        const std::optional<QString> reference = store_->externalFiles().write(values[i].toByteArray());
        if (!reference)
            return false;
        into.references[owner].insert(i, *reference);
        into.files << *reference;
    }
    return true;
}

bool MirrorLedger::bindWith(sqlite::Statement& stmt, int first, const persist::Entity& entity, qint64 owner,
                            const QVariantList& values, Prewritten& files, QStringList& written)
{
    const QHash<int, QString> mine = files.references.value(owner);
    for (int i = 0; i < entity.attributes.size(); ++i) {
        const auto file = mine.constFind(i);
        if (file != mine.constEnd()) {
            files.named.insert(*file);
            if (!stmt.bindText(first + i, *file))
                return false;
        } else if (!sqlite::bindValue(stmt, first + i, entity.attributes[i], values.value(i), store_->externalFiles(),
                                      written)) {
            return false;
        }
    }
    return true;
}

void MirrorLedger::settleFiles(Prewritten& files, bool committed)
{
    // After a commit the named files stay: of a and b with b named, a alone is removed. After a
    // failure both go.
    if (committed)
        files.files.removeIf([&](const QString& file) { return files.named.contains(file); });
    removeExternals(files.files);
    files = Prewritten();
}

} // namespace blumo
