#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace blumo {

namespace {
constexpr int connectMs = 1000;
constexpr qint64 maxMessage = 256;
} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base = QStringLiteral("blumo-%1.sock").arg(getuid());
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QLatin1Char('/') + base;
    return base;
}

namespace {

bool sendTo(const QString& name, const QString& message)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(connectMs))
        return false;
    socket.write(message.toUtf8() + '\n');
    socket.waitForBytesWritten(connectMs);
    socket.disconnectFromServer();
    return true;
}

// The socket's file is private to the user where it lives in the runtime folder, but not
// elsewhere: the kernel's word on who connected is what counts.
bool sameUser(const QLocalSocket* peer)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && credentials.uid == getuid();
}

} // namespace

bool SingleInstance::send(const QString& message, const QString& name)
{
    return sendTo(name, message);
}

bool SingleInstance::claim(const QString& messageIfSecond)
{
    if (sendTo(name_, messageIfSecond))
        return false;
    // Nobody answered: a socket file left by a companion that died is ours to replace.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_))
        return true; // cannot listen: still run, just without the hand-over
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            if (!sameUser(peer)) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                // Only short lines from our own processes are expected; anything else is dropped.
                while (peer->canReadLine()) {
                    const QString line = QString::fromUtf8(peer->readLine(maxMessage)).trimmed();
                    if (onMessage && !line.isEmpty())
                        onMessage(line);
                }
                if (peer->bytesAvailable() > maxMessage)
                    peer->abort();
            });
        }
    });
    return true;
}

} // namespace blumo
