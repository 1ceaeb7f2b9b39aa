/*
 * Turns account statuses and cloud events into the sentences the user reads and the lines the run
 * log gets. An absent problem means the ideas are being copied, while an absent status means the
 * check itself failed, so the two optionals must not be mixed up. accountText goes from status to
 * problem to sentence, and checkAccount hands the same problem text to the store once the account
 * has answered.
 */
#include "jar/CloudStatus.h"

#include "common/RunLog.h"
#include "jar/Store.h"
#include "platform/CloudAccount.h"

#include <QPointer>

namespace blumo {

std::optional<QString> problemForAccountStatus(int status)
{
    switch (status) {
    case CloudAccount::available: return std::nullopt;
    case CloudAccount::restricted:
        return QStringLiteral(
            "your server doesn't let blumo use its schema, so your ideas stay here and aren't copied anywhere");
    case CloudAccount::noAccount:
        return QStringLiteral("your ideas stay on this computer. set cloud.url to copy them to your own server");
    case CloudAccount::temporarilyUnavailable:
        return QStringLiteral(
            "your server refused the login before your ideas could be copied to it. check the user in "
            "cloud.url and its password in ~/.pgpass");
    // Any status not listed above lands here, so an unfamiliar one gets a sentence instead of
    // passing as available.
    default: return QStringLiteral("your server isn't reachable, so ideas stay on this computer for now");
    }
}

QString cloudStatusText(const std::optional<QString>& problem, const QString& server)
{
    if (problem)
        return *problem;
    if (server.isEmpty())
        return QStringLiteral("your ideas are copied to your own server. only you can see them");
    return QStringLiteral("your ideas are copied to your own server at %1. only you can see them").arg(server);
}

QString accountText(const std::optional<int>& status, const QString& server)
{
    if (!status)
        return QStringLiteral("your server could not be checked");
    return cloudStatusText(problemForAccountStatus(*status), server);
}

QString accountLogLine(const std::optional<int>& status)
{
    return QStringLiteral("server account: %1 (1 = connected)")
        .arg(status ? QString::number(*status) : QStringLiteral("unknown"));
}

std::optional<QString> cloudEventLogLine(const std::optional<persist::CloudEvent>& event)
{
    if (!event || !event->endDate)
        return std::nullopt;
    QString word;
    switch (event->type) {
    case persist::CloudEvent::setup: word = QStringLiteral("setup"); break;
    case persist::CloudEvent::import: word = QStringLiteral("import"); break;
    case persist::CloudEvent::export_: word = QStringLiteral("export"); break;
    default: word = QStringLiteral("other");
    }
    const QString outcome =
        event->succeeded ? QStringLiteral("ok") : QStringLiteral("failed ") + event->error.value_or(QString());
    return QStringLiteral("server %1: %2").arg(word, outcome);
}

void checkAccount(Store& store, CloudAccount& account, const QString& container)
{
    // The answer may arrive after the store is destroyed; the QPointer then reads as null, where a
    // plain reference would dangle.
    QPointer<Store> guard(&store);
    account.status(container, [guard](std::optional<int> status) {
        runLog(accountLogLine(status));
        // The answer is logged even when the store is gone. Without a status the store is left
        // alone, so a failed check doesn't replace the problem it already shows.
        if (!status || !guard)
            return;
        if (std::optional<QString> problem = problemForAccountStatus(*status))
            guard->setProblem(*problem);
    });
}

} // namespace blumo
