#include "platform/sqlite/SqliteVectorStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace blumo {

namespace {

// Prepared for one use; finalized on every path.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

bool bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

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
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqliteVectorStore> store(new SqliteVectorStore(db));
    // The jar's own connection may be writing: wait for it rather than fail.
    sqlite3_busy_timeout(db, 5000);
    const bool ok = store->exec("PRAGMA journal_mode=WAL") && store->exec("PRAGMA synchronous=NORMAL")
        && store->exec("CREATE TABLE IF NOT EXISTS \"_meaningVector\" (\"model\" TEXT NOT NULL, "
                       "\"text\" TEXT NOT NULL, \"width\" INTEGER NOT NULL, \"vector\" BLOB NOT NULL, "
                       "PRIMARY KEY (\"model\", \"text\")) WITHOUT ROWID");
    if (!ok) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        return nullptr;
    }
    return store;
}

SqliteVectorStore::~SqliteVectorStore()
{
    sqlite3_close(db_);
}

bool SqliteVectorStore::exec(const char* sql)
{
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteVectorStore::forEach(const QString& model, const std::function<void(QString, std::vector<double>)>& each)
{
    Statement select(db_, "SELECT \"text\", \"width\", \"vector\" FROM \"_meaningVector\" WHERE \"model\" = ?");
    if (!select || !bindText(select.get(), 1, model))
        return false;
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char16_t*>(sqlite3_column_text16(select.get(), 0));
        const int textBytes = sqlite3_column_bytes16(select.get(), 0);
        const int width = sqlite3_column_int(select.get(), 1);
        const void* blob = sqlite3_column_blob(select.get(), 2);
        const int bytes = sqlite3_column_bytes(select.get(), 2);
        std::vector<double> values = decode(blob, bytes, width);
        if (!values.empty())
            each(QString(reinterpret_cast<const QChar*>(text), textBytes / 2), std::move(values));
    }
    return rc == SQLITE_DONE;
}

bool SqliteVectorStore::put(const QString& model, const std::vector<Entry>& vectors)
{
    if (vectors.empty())
        return true;
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    {
        Statement insert(db_, "INSERT OR REPLACE INTO \"_meaningVector\" VALUES (?, ?, ?, ?)");
        ok = bool(insert);
        for (const auto& [text, values] : vectors) {
            if (!ok)
                break;
            const QByteArray blob = encode(values);
            const int width = values.empty() ? 0 : int(blob.size() / qsizetype(values.size()));
            ok = bindText(insert.get(), 1, model) && bindText(insert.get(), 2, text)
                && sqlite3_bind_int(insert.get(), 3, width) == SQLITE_OK
                && sqlite3_bind_blob(insert.get(), 4, blob.constData(), int(blob.size()), SQLITE_TRANSIENT) == SQLITE_OK
                && sqlite3_step(insert.get()) == SQLITE_DONE;
            sqlite3_reset(insert.get());
        }
    }
    if (ok && exec("COMMIT"))
        return true;
    exec("ROLLBACK");
    return false;
}

bool SqliteVectorStore::keepOnly(const QString& model, const QSet<QString>& texts)
{
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = exec("CREATE TEMP TABLE IF NOT EXISTS \"_keep\" (\"text\" TEXT PRIMARY KEY)")
        && exec("DELETE FROM temp.\"_keep\"");
    {
        Statement insert(db_, "INSERT OR IGNORE INTO temp.\"_keep\" VALUES (?)");
        ok = ok && bool(insert);
        for (auto it = texts.cbegin(); ok && it != texts.cend(); ++it) {
            ok = bindText(insert.get(), 1, *it) && sqlite3_step(insert.get()) == SQLITE_DONE;
            sqlite3_reset(insert.get());
        }
    }
    {
        Statement remove(db_,
                         "DELETE FROM \"_meaningVector\" WHERE \"model\" != ?1 OR \"text\" NOT IN "
                         "(SELECT \"text\" FROM temp.\"_keep\")");
        ok = ok && remove && bindText(remove.get(), 1, model) && sqlite3_step(remove.get()) == SQLITE_DONE;
    }
    ok = ok && exec("DELETE FROM temp.\"_keep\"");
    if (ok && exec("COMMIT"))
        return true;
    exec("ROLLBACK");
    return false;
}

} // namespace blumo
