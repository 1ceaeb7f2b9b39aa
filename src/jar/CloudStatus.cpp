#include "jar/CloudStatus.h"

#include "common/RunLog.h"
#include "jar/Store.h"
#include "platform/CloudAccount.h"

#include <QPointer>

namespace blumo {

std::optional<QString> problemForAccountStatus(int status)
{
    switch (status) {
    case CloudAccount::available:
        return std::nullopt;
    case CloudAccount::restricted:
        return QStringLiteral("iCloud is turned off on this Mac, so your ideas stay here and aren't copied anywhere");
    case CloudAccount::noAccount:
        return QStringLiteral("your ideas stay on this Mac. sign in to iCloud to keep a copy, and to share them with an iPhone");
    case CloudAccount::temporarilyUnavailable:
        return QStringLiteral("iCloud needs you in System Settings before your ideas can be copied to it");
    default:
        return QStringLiteral("iCloud isn't reachable, so ideas stay on this Mac for now");
    }
}

QString cloudStatusText(const std::optional<QString>& problem)
{
    return problem.value_or(QStringLiteral("your ideas are kept in your own iCloud. only you can see them"));
}

QString accountLogLine(const std::optional<int>& status)
{
    return QStringLiteral("iCloud account: %1 (1 = signed in)")
        .arg(status ? QString::number(*status) : QStringLiteral("unknown"));
}

std::optional<QString> cloudEventLogLine(const std::optional<persist::CloudEvent>& event)
{
    if (!event || !event->endDate)
        return std::nullopt;
    QString word;
    switch (event->type) {
    case persist::CloudEvent::setup:
        word = QStringLiteral("setup");
        break;
    case persist::CloudEvent::import:
        word = QStringLiteral("import");
        break;
    case persist::CloudEvent::export_:
        word = QStringLiteral("export");
        break;
    default:
        word = QStringLiteral("other");
    }
    const QString outcome = event->succeeded ? QStringLiteral("ok") : QStringLiteral("failed ") + event->error.value_or(QString());
    return QStringLiteral("iCloud %1: %2").arg(word, outcome);
}

void checkAccount(Store& store, CloudAccount& account, const QString& container)
{
    QPointer<Store> guard(&store);
    account.status(container, [guard](std::optional<int> status) {
        runLog(accountLogLine(status));
        if (!status || !guard)
            return;
        if (std::optional<QString> problem = problemForAccountStatus(*status))
            guard->setProblem(*problem);
    });
}

} // namespace blumo
