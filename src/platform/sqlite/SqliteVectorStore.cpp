#include "platform/sqlite/SqliteVectorStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace blumo {

namespace {

// The model's values are single precision: kept in four bytes each when that loses nothing,
// else in eight.
QByteArray encode(const std::vector<double>& values)
{
    const bool narrow = std::all_of(values.begin(), values.end(), [](double v) { return double(float(v)) == v; });
    QByteArray bytes;
    if (narrow) {
        bytes.resize(qsizetype(values.size() * sizeof(float)));
        auto* to = reinterpret_cast<float*>(bytes.data());
        for (std::size_t i = 0; i < values.size(); ++i)
            to[i] = float(values[i]);
    } else {
        bytes.resize(qsizetype(values.size() * sizeof(double)));
        std::memcpy(bytes.data(), values.data(), values.size() * sizeof(double));
    }
    return bytes;
}

std::vector<double> decode(const void* blob, int bytes, int width)
{
    std::vector<double> values;
    if (width == int(sizeof(float))) {
        values.resize(std::size_t(bytes) / sizeof(float));
        for (std::size_t i = 0; i < values.size(); ++i) {
            float v;
            std::memcpy(&v, static_cast<const char*>(blob) + i * sizeof(float), sizeof v);
            values[i] = v;
        }
    } else if (width == int(sizeof(double))) {
        values.resize(std::size_t(bytes) / sizeof(double));
        std::memcpy(values.data(), blob, values.size() * sizeof(double));
    }
    return values;
}

} // namespace

std::unique_ptr<SqliteVectorStore> SqliteVectorStore::open(const QString& file, QString* error)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    sqlite::Error failure;
    std::unique_ptr<sqlite::Connection> db =
        sqlite::Connection::open(file, sqlite::Connection::Access::create, &failure);
    if (!db) {
        if (error)
            *error = failure.message;
        return nullptr;
    }
    // The jar's own connection may be writing: wait for it rather than fail.
    db->setBusyTimeout(5000);
    const bool ok = db->exec("PRAGMA journal_mode=WAL") && db->exec("PRAGMA synchronous=NORMAL")
        && db->exec("CREATE TABLE IF NOT EXISTS \"_meaningVector\" (\"model\" TEXT NOT NULL, "
                    "\"text\" TEXT NOT NULL, \"width\" INTEGER NOT NULL, \"vector\" BLOB NOT NULL, "
                    "PRIMARY KEY (\"model\", \"text\")) WITHOUT ROWID");
    if (!ok) {
        if (error)
            *error = db->error().message;
        return nullptr;
    }
    return std::unique_ptr<SqliteVectorStore>(new SqliteVectorStore(std::move(db)));
}

SqliteVectorStore::~SqliteVectorStore() = default;

bool SqliteVectorStore::forEach(const QString& model, const std::function<void(QString, std::vector<double>)>& each)
{
    sqlite::Statement select = db_->prepare(
        QStringLiteral("SELECT \"text\", \"width\", \"vector\" FROM \"_meaningVector\" WHERE \"model\" = ?"));
    if (!select.bind(model))
        return false;
    sqlite::Step step;
    while ((step = select.step()) == sqlite::Step::row) {
        const QByteArrayView blob = select.blob(2);
        std::vector<double> values = decode(blob.data(), int(blob.size()), int(select.integer(1)));
        if (!values.empty())
            each(select.text(0), std::move(values));
    }
    return step == sqlite::Step::done;
}

bool SqliteVectorStore::put(const QString& model, const std::vector<Entry>& vectors)
{
    if (vectors.empty())
        return true;
    sqlite::Transaction tx(*db_);
    bool ok = tx.isOpen();
    {
        sqlite::Statement insert =
            db_->prepare(QStringLiteral("INSERT OR REPLACE INTO \"_meaningVector\" VALUES (?, ?, ?, ?)"));
        ok = ok && bool(insert);
        for (const auto& [text, values] : vectors) {
            if (!ok)
                break;
            const QByteArray blob = encode(values);
            const int width = values.empty() ? 0 : int(blob.size() / qsizetype(values.size()));
            ok = insert.bind(model, text, width, blob) && insert.run();
            insert.reset();
        }
    }
    return ok && tx.commit();
}

bool SqliteVectorStore::keepOnly(const QString& model, const QSet<QString>& texts)
{
    sqlite::Transaction tx(*db_);
    bool ok = tx.isOpen() && db_->exec("CREATE TEMP TABLE IF NOT EXISTS \"_keep\" (\"text\" TEXT PRIMARY KEY)")
        && db_->exec("DELETE FROM temp.\"_keep\"");
    {
        sqlite::Statement insert = db_->prepare(QStringLiteral("INSERT OR IGNORE INTO temp.\"_keep\" VALUES (?)"));
        ok = ok && bool(insert);
        for (auto it = texts.cbegin(); ok && it != texts.cend(); ++it) {
            ok = insert.bind(*it) && insert.run();
            insert.reset();
        }
    }
    {
        sqlite::Statement remove =
            db_->prepare(QStringLiteral("DELETE FROM \"_meaningVector\" WHERE \"model\" != ?1 OR \"text\" NOT IN "
                                        "(SELECT \"text\" FROM temp.\"_keep\")"));
        ok = ok && remove.bind(model) && remove.run();
    }
    return ok && db_->exec("DELETE FROM temp.\"_keep\"") && tx.commit();
}

} // namespace blumo
