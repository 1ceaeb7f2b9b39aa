#pragma once

#include "platform/VectorStore.h"
#include "platform/sqlite/SqliteConnection.h"

#include <memory>

namespace blumo {

// Idea vectors in their own table of the jar's SQLite file, reached through a connection of
// their own so that the worker that computes them never shares one with the jar. The table is
// made when it is missing, so an older jar gains it. Vectors are a cache that can always be
// computed again: they are written without waiting for the disk at every commit.
class SqliteVectorStore : public VectorStore {
public:
    // Nothing when the file cannot be opened or the table made; `error` then says why.
    static std::unique_ptr<SqliteVectorStore> open(const QString& file, QString* error = nullptr);
    ~SqliteVectorStore() override;
    SqliteVectorStore(const SqliteVectorStore&) = delete;
    SqliteVectorStore& operator=(const SqliteVectorStore&) = delete;

    bool forEach(const QString& model, const std::function<void(QString, std::vector<double>)>& each) override;
    bool put(const QString& model, const std::vector<Entry>& vectors) override;
    bool keepOnly(const QString& model, const QSet<QString>& texts) override;

private:
    explicit SqliteVectorStore(std::unique_ptr<sqlite::Connection> db) : db_(std::move(db)) {}

    std::unique_ptr<sqlite::Connection> db_;
};

} // namespace blumo
