#include "platform/postgres/PgCloudAccount.h"

#include "platform/postgres/PgConnection.h"

namespace blumo {

std::optional<int> accountStatus(const AccountProbe& probe)
{
    switch (probe.stage) {
    case AccountProbe::Stage::connect:
        // Class 28 is the server refusing the login: the user has something to put right.
        if (probe.needsPassword || probe.sqlstate.startsWith(QLatin1String("28")))
            return CloudAccount::temporarilyUnavailable;
        return CloudAccount::couldNotDetermine;
    case AccountProbe::Stage::check:
        if (probe.sqlstate == QLatin1String("42501"))
            return CloudAccount::restricted;
        // The connection went away (08), the server is shutting down (57), or no answer at all.
        if (probe.sqlstate.isEmpty() || probe.sqlstate.startsWith(QLatin1String("08"))
            || probe.sqlstate.startsWith(QLatin1String("57")))
            return CloudAccount::couldNotDetermine;
        return std::nullopt;
    case AccountProbe::Stage::answered: return probe.usable ? CloudAccount::available : CloudAccount::restricted;
    }
    return std::nullopt;
}

AccountProbe probeAccount(const QString& url, const QString& schemaName, const std::atomic<bool>* abandon)
{
    AccountProbe probe;
    PgConnection::Failure failure;
    std::unique_ptr<PgConnection> conn = PgConnection::open(url, &failure, 10, abandon);
    if (!conn) {
        probe.sqlstate = failure.sqlstate;
        probe.needsPassword = failure.needsPassword;
        return probe;
    }
    probe.stage = AccountProbe::Stage::check;
    // A missing schema can be made with CREATE on the database; an empty one needs CREATE on
    // it; one with tables needs reading and writing every table and using every sequence.
    PgResult r = conn->exec(R"sql(
        SELECT CASE WHEN n.oid IS NULL THEN has_database_privilege(current_database(), 'CREATE')
               ELSE has_schema_privilege(n.oid, 'USAGE')
                    AND COALESCE((SELECT bool_and(has_table_privilege(c.oid, 'SELECT, INSERT, UPDATE'))
                                  FROM pg_class c WHERE c.relnamespace = n.oid AND c.relkind = 'r'),
                                 has_schema_privilege(n.oid, 'CREATE'))
                    AND COALESCE((SELECT bool_and(has_sequence_privilege(c.oid, 'USAGE'))
                                  FROM pg_class c WHERE c.relnamespace = n.oid AND c.relkind = 'S'), true)
               END
        FROM (SELECT $1::text AS name) AS wanted LEFT JOIN pg_namespace n ON n.nspname = wanted.name)sql",
                            {PgParam::text(schemaName)});
    if (!r.ok() || r.rows() != 1) {
        probe.sqlstate = r.sqlstate();
        return probe;
    }
    probe.stage = AccountProbe::Stage::answered;
    probe.usable = r.value(0, 0) == "t";
    return probe;
}

PgCloudAccount::~PgCloudAccount()
{
    // A question still out gives up its connection attempt; its answer goes nowhere.
    closing_.store(true);
    for (const QPointer<QThread>& probe : std::as_const(probes_))
        if (probe)
            probe->wait();
}

void PgCloudAccount::status(const QString& container, std::function<void(std::optional<int>)> done)
{
    if (!server_ || !isValidSchemaName(container)) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QThread* probe = QThread::create([this, url = server_->url, container, done = std::move(done)] {
        const std::optional<int> answer = accountStatus(probeAccount(url, container, &closing_));
        QMetaObject::invokeMethod(
            this, [done, answer] { done(answer); }, Qt::QueuedConnection);
    });
    QObject::connect(probe, &QThread::finished, probe, &QObject::deleteLater);
    probes_.removeAll(nullptr);
    probes_.append(probe);
    probe->start();
}

} // namespace blumo
