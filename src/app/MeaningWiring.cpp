/*
 * Supplies the two factories that MeaningWorker::Parts carries, one for the embedding and one for
 * the vector store; each object is made when its factory is called, not here.
 */
#include "app/MeaningWiring.h"

#include "common/AppFolder.h"
#include "common/RunLog.h"
#include "context/UseLiteEmbedding.h"
#include "platform/sqlite/SqliteVectorStore.h"

namespace blumo {

MeaningWorker::Parts linuxMeaningParts()
{
    MeaningWorker::Parts parts;
    parts.embedding = [] { return std::make_unique<UseLiteEmbedding>(UseLiteEmbedding::installedFolder()); };
    parts.store = []() -> std::unique_ptr<VectorStore> {
        QString error;
        std::unique_ptr<SqliteVectorStore> store =
            SqliteVectorStore::open(appFolder() + QStringLiteral("/jar.store"), &error);
        // A null store is a permitted result: the failure is logged and passed on.
        if (!store)
            runLog(QStringLiteral("idea vectors cannot be kept, they are computed at every start: ") + error);
        return store;
    };
    return parts;
}

} // namespace blumo
