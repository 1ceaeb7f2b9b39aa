// The store's tables: made at opening, or brought up to date when an earlier schema made them,
// and the files of external data no row names any more.
#include "platform/sqlite/SqliteStore.h"

#include "platform/sqlite/SqliteValues.h"

#include <QDir>
#include <QSet>

namespace blumo {

using persist::Attribute;
using persist::Entity;
using persist::Type;
using sqlite::quoted;
using sqlite::Step;

namespace {

// Files of external data that no row names are removed at opening, but only once they are old
// enough that no other process can still be about to commit the row naming them.
constexpr qint64 orphanAgeSeconds = 3600;

// The SQL literal of a fixed default; defaults come from the schema, never from outside.
QString defaultLiteral(const Attribute& a)
{
    const QVariant& v = a.fallback;
    switch (a.type) {
    case Type::text:
        return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    case Type::real: return QString::number(v.toDouble(), 'g', 17);
    case Type::integer: return QString::number(v.toLongLong());
    case Type::boolean: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Type::bytes:
    case Type::realList: return QStringLiteral("X''");
    case Type::uuid:
    case Type::date: break;
    }
    return {};
}

QString columnDefinition(const Attribute& a, bool addedLater)
{
    QString sql = quoted(a.name) + QLatin1Char(' ') + sqlite::columnType(a);
    const bool hasDefault = !a.optional && a.fallback.isValid() && !a.external;
    if (hasDefault)
        sql += QStringLiteral(" NOT NULL DEFAULT ") + defaultLiteral(a);
    else if (!a.optional && !addedLater)
        sql += QStringLiteral(" NOT NULL");
    return sql;
}

QString indexName(const Entity& entity, const QString& column)
{
    return quoted(entity.name + QLatin1Char('_') + column);
}

} // namespace

bool SqliteStore::setUp(QString* error)
{
    auto fail = [&](const QString& what) {
        if (error)
            *error = what + QStringLiteral(": ") + db_->error().message;
        return false;
    };
    // WAL keeps readers and the writer apart; FULL syncs the log at every commit, so a save that
    // returned is on the disk.
    {
        sqlite::Statement mode = db_->cached(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (mode.step() != Step::row || qstricmp(mode.utf8(0).toByteArray().constData(), "wal") != 0)
            return fail(QStringLiteral("cannot use a write-ahead log"));
    }
    if (!db_->exec("PRAGMA synchronous=FULL"))
        return fail(QStringLiteral("cannot turn on full sync"));
    // The jar is read whole after every write: keep all of it in memory rather than re-reading
    // pages each time (up to 64 MiB, taken only as the file grows).
    db_->exec("PRAGMA cache_size=-65536");
    // A jar already set up needs no write lock to open, so it opens while another program
    // holds that lock.
    if (isUpToDate()) {
        sweepExternalFiles();
        return true;
    }
    sqlite::Transaction tx(*db_);
    if (!tx.isOpen())
        return fail(QStringLiteral("cannot write"));
    if (!makeTables() || !tx.commit())
        return fail(QStringLiteral("cannot set up the tables"));
    QDir().mkpath(externalFolder());
    sweepExternalFiles();
    return true;
}

bool SqliteStore::makeTables()
{
    bool ok = db_->exec("CREATE TABLE IF NOT EXISTS \"_meta\" (\"name\" TEXT PRIMARY KEY, \"value\")")
        && db_->exec("INSERT OR IGNORE INTO \"_meta\" VALUES ('change', 0)")
        // Every removal, so readers that keep what they read (and the cloud mirror) learn of it.
        && db_->exec("CREATE TABLE IF NOT EXISTS \"_deleted\" (\"entity\" TEXT NOT NULL, \"_key\" INTEGER NOT NULL, "
                     "\"recordName\" TEXT, \"_change\" INTEGER NOT NULL)")
        && db_->exec("CREATE INDEX IF NOT EXISTS \"_deleted_change\" ON \"_deleted\" (\"_change\")")
        && db_->exec("CREATE TABLE IF NOT EXISTS \"_marks\" (\"name\" TEXT PRIMARY KEY, \"value\" TEXT NOT NULL)");
    for (const Entity& entity : std::as_const(schema_.entities))
        ok = ok && makeEntityTable(entity);
    if (!ok)
        return false;
    sqlite::Statement version =
        db_->cached(QStringLiteral("INSERT OR REPLACE INTO \"_meta\" VALUES ('schemaVersion', ?)"));
    return version.bind(schema_.version) && version.run();
}

bool SqliteStore::makeEntityTable(const Entity& entity)
{
    // AUTOINCREMENT: a key is never given to a second record, even after the first is removed.
    QStringList columns{quoted(keyColumn) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT"),
                        quoted(recordNameColumn) + QStringLiteral(" TEXT"),
                        quoted(changeColumn) + QStringLiteral(" INTEGER NOT NULL DEFAULT 0"),
                        quoted(fieldChangesColumn) + QStringLiteral(" TEXT")};
    for (const Attribute& a : entity.attributes)
        columns << columnDefinition(a, false);
    if (!db_->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                       .arg(quoted(entity.name), columns.join(QStringLiteral(", ")))))
        return false;
    // A file written by an earlier schema gains the attributes it lacks, at their defaults.
    const std::optional<QStringList> present = db_->columnsOf(entity.name);
    bool ok = present.has_value();
    if (ok && !present->contains(QLatin1String(fieldChangesColumn)))
        ok = db_->exec(
            QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(quoted(entity.name), quoted(fieldChangesColumn)));
    for (const Attribute& a : entity.attributes)
        if (ok && !present->contains(a.name))
            ok = db_->exec(
                QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(entity.name), columnDefinition(a, true)));
    ok = ok
        && db_->exec(
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                .arg(indexName(entity, QLatin1String(changeColumn)), quoted(entity.name), quoted(changeColumn)));
    for (int index : entity.indexed)
        ok = ok
            && db_->exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                             .arg(indexName(entity, entity.attributes[index].name), quoted(entity.name),
                                  quoted(entity.attributes[index].name)));
    return ok;
}

bool SqliteStore::isUpToDate()
{
    QSet<QString> names;
    {
        sqlite::Statement master = db_->cached(QStringLiteral("SELECT name FROM sqlite_master"));
        if (!master)
            return false;
        while (master.step() == Step::row)
            names.insert(master.text(0));
    }
    for (const char* own : {"_meta", "_deleted", "_deleted_change"})
        if (!names.contains(QLatin1String(own)))
            return false;
    for (const Entity& entity : std::as_const(schema_.entities)) {
        if (!names.contains(entity.name)
            || !names.contains(entity.name + QLatin1Char('_') + QLatin1String(changeColumn)))
            return false;
        for (int index : entity.indexed)
            if (!names.contains(entity.name + QLatin1Char('_') + entity.attributes[index].name))
                return false;
        const std::optional<QStringList> columns = db_->columnsOf(entity.name);
        if (!columns || !columns->contains(QLatin1String(fieldChangesColumn)))
            return false;
        for (const Attribute& a : entity.attributes)
            if (!columns->contains(a.name))
                return false;
    }
    return db_->cached(QStringLiteral("SELECT \"value\" FROM \"_meta\" WHERE \"name\" = 'schemaVersion'")).oneText()
        == schema_.version;
}

void SqliteStore::sweepExternalFiles()
{
    QSet<QString> named;
    for (const Entity& entity : std::as_const(schema_.entities))
        for (const Attribute& a : entity.attributes) {
            if (!a.external)
                continue;
            sqlite::Statement refs = db_->cached(
                QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL").arg(quoted(a.name), quoted(entity.name)));
            if (!refs)
                return; // better to keep a stray file than to lose one that is named
            Step step;
            while ((step = refs.step()) == Step::row)
                named.insert(refs.text(0));
            if (step != Step::done)
                return;
        }
    external_.removeUnnamed(named, QDateTime::currentDateTimeUtc().addSecs(-orphanAgeSeconds));
}

} // namespace blumo
