/*
 * Runs a dbus-daemon as a child process and hands out named connections to the address it prints;
 * start() has to come before connect().
 */
#include "PrivateBus.h"

namespace blumo::test {

PrivateBus::~PrivateBus()
{
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished(2000);
    }
}

bool PrivateBus::start()
{
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000))
        return false;
    // The address is the first line on standard output, as --print-address=1 asks.
    if (daemon_.waitForReadyRead(5000))
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return true;
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    // Listed once, since Qt hands back the existing connection for a known name.
    if (!names_.contains(name))
        names_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

} // namespace blumo::test
