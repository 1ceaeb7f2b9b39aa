#include "app/CloudCommand.h"

#include "common/AppFolder.h"
#include "common/BuildConfig.h"
#include "jar/CloudStatus.h"
#include "jar/JarSchema.h"
#include "platform/postgres/MirrorLedger.h"
#include "platform/postgres/PgCloudAccount.h"
#include "platform/postgres/PgMirror.h"
#include "platform/qt/JsonSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace blumo::cli {

namespace {

const char* usage = "usage: blumo cloud status [--json] | sync";

QString when(const std::optional<QDateTime>& at)
{
    return at ? at->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("never");
}

QJsonValue whenJson(const std::optional<QDateTime>& at)
{
    return at ? QJsonValue(at->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

QString plural(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

std::optional<int> askAccount(const std::optional<CloudServer>& server, const QString& schema)
{
    PgCloudAccount account(server);
    std::optional<int> status;
    bool answered = false;
    account.status(schema, [&](std::optional<int> s) {
        status = s;
        answered = true;
        QCoreApplication::quit();
    });
    if (!answered)
        QCoreApplication::exec();
    return status;
}

int status(const QString& url, const std::optional<CloudServer>& server, const QString& why, bool json)
{
    const QString schema = QString::fromLatin1(build::cloudContainer);
    const QString file = appFolder() + QStringLiteral("/jar.store");
    std::optional<int> account = CloudAccount::noAccount;
    QString words = accountText(account);
    if (!url.isEmpty()) {
        account = server ? askAccount(server, schema) : std::nullopt;
        words = server ? accountText(account, server->display) : QStringLiteral("cloud.url cannot be used: ") + why;
    }

    std::optional<QDateTime> lastImport, lastExport;
    std::optional<MirrorLedger::Counts> pending;
    std::optional<MirrorLedger::StartOver> startedOver;
    QList<std::pair<QString, mirror::Refusal>> refused;
    // A jar that was never opened has nothing to tell, and a status look should not make one.
    if (server && QFileInfo::exists(file)) {
        QString error;
        const std::unique_ptr<MirrorLedger> ledger =
            MirrorLedger::open(jar::schema(), file, server->display + QLatin1Char('/') + schema, &error);
        if (!ledger) {
            err(QStringLiteral("cloud status: %1").arg(error));
            return 1;
        }
        lastImport = ledger->stamped(MirrorLedger::Stamp::lastImport);
        lastExport = ledger->stamped(MirrorLedger::Stamp::lastExport);
        pending = ledger->pendingCounts();
        startedOver = ledger->startedOver();
        for (int e = 0; e < ledger->schema().entities.size(); ++e)
            for (const mirror::Refusal& r : ledger->refused(e))
                refused.append({ledger->schema().entities[e].name, r});
    }
    const qint64 ideas = pending ? pending->records.value(jar::ideaEntity) : 0;
    const qint64 recordings = pending ? pending->records.value(jar::audioEntity) : 0;
    const qint64 deletions = pending ? pending->deletions : 0;

    if (json) {
        QJsonArray refusedJson;
        for (const auto& [entity, r] : refused)
            refusedJson.append(QJsonObject{{QStringLiteral("entity"), entity},
                                           {QStringLiteral("recordName"), r.recordName},
                                           {QStringLiteral("sequence"), r.sequence},
                                           {QStringLiteral("reason"), r.reason}});
        QJsonObject o{{QStringLiteral("status"), account ? QJsonValue(*account) : QJsonValue(QJsonValue::Null)},
                      {QStringLiteral("account"), words},
                      {QStringLiteral("server"), server ? QJsonValue(server->display) : QJsonValue(QJsonValue::Null)},
                      {QStringLiteral("schema"), schema},
                      {QStringLiteral("lastImport"), whenJson(lastImport)},
                      {QStringLiteral("lastExport"), whenJson(lastExport)},
                      {QStringLiteral("pending"),
                       QJsonObject{{QStringLiteral("ideas"), ideas},
                                   {QStringLiteral("recordings"), recordings},
                                   {QStringLiteral("deletions"), deletions}}},
                      {QStringLiteral("refused"), refusedJson},
                      {QStringLiteral("filledAgain"),
                       startedOver ? QJsonValue(QJsonObject{{QStringLiteral("at"), whenJson(startedOver->at)},
                                                            {QStringLiteral("why"), startedOver->why}})
                                   : QJsonValue(QJsonValue::Null)}};
        out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)).trimmed());
        return 0;
    }
    out(QStringLiteral("account: ") + words);
    out(QStringLiteral("server: ")
        + (server ? server->display + QStringLiteral(", schema ") + schema : QStringLiteral("none")));
    out(QStringLiteral("last import: ") + when(lastImport));
    out(QStringLiteral("last export: ") + when(lastExport));
    out(QStringLiteral("pending: %1, %2, %3")
            .arg(plural(ideas, "idea", "ideas"), plural(recordings, "recording", "recordings"),
                 plural(deletions, "deletion", "deletions")));
    if (startedOver)
        out(QStringLiteral("server filled again: %1, because %2").arg(when(startedOver->at), startedOver->why));
    if (!refused.isEmpty()) {
        out(QStringLiteral(
                "refused: %1 on the server that this computer does not take (read again at every connection):")
                .arg(plural(refused.size(), "row", "rows")));
        for (const auto& [entity, r] : refused)
            out(QStringLiteral("  %1 %2 (sequence %3): %4")
                    .arg(entity, r.recordName.isEmpty() ? QStringLiteral("(no name)") : r.recordName)
                    .arg(r.sequence)
                    .arg(r.reason));
    }
    return 0;
}

QString eventWord(int type)
{
    switch (type) {
    case persist::CloudEvent::setup: return QStringLiteral("setup");
    case persist::CloudEvent::import: return QStringLiteral("import");
    case persist::CloudEvent::export_: return QStringLiteral("export");
    default: return QStringLiteral("sync");
    }
}

int sync(const QString& url, const std::optional<CloudServer>& server, const QString& why)
{
    if (url.isEmpty()) {
        err(QStringLiteral("cloud sync: no server; set cloud.url first"));
        return 1;
    }
    if (!server) {
        err(QStringLiteral("cloud sync: cloud.url cannot be used: ") + why);
        return 1;
    }
    const QString schema = QString::fromLatin1(build::cloudContainer);
    PgMirror mirror(*server, schema, jar::schema(), appFolder() + QStringLiteral("/jar.store"), MirrorOptions());
    mirror.onNote = [](const QString& line) { out(line); };
    mirror.onEvent = [](const persist::CloudEvent& event) {
        if (!event.succeeded)
            err(QStringLiteral("cloud %1 failed: %2").arg(eventWord(event.type), event.error.value_or(QString())));
    };
    bool synced = false;
    mirror.syncNow([&](bool ok) {
        synced = ok;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    // Whatever the mirror still had to say arrived before the quit.
    QCoreApplication::processEvents();
    if (synced)
        out(QStringLiteral("in step with %1, schema %2").arg(server->display, schema));
    return synced ? 0 : 1;
}

} // namespace

int cloudCommand(int argc, char** argv, Arguments args)
{
    const bool json = args.flag(QStringLiteral("--json"));
    const QStringList rest = args.rest();
    const QString action = rest.value(0);
    if (rest.size() != 1 || (action != QLatin1String("status") && action != QLatin1String("sync"))
        || (json && action != QLatin1String("status"))) {
        err(QString::fromLatin1(usage));
        return 2;
    }
    QCoreApplication app(argc, argv);
    JsonSettings settings;
    const QString url = settings.textValue(QString::fromLatin1(cloudUrlKey.name)).value_or(QString()).trimmed();
    QString why;
    const std::optional<CloudServer> server = url.isEmpty() ? std::nullopt : parseCloudUrl(url, &why);
    if (action == QLatin1String("status"))
        return status(url, server, why, json);
    return sync(url, server, why);
}

} // namespace blumo::cli
