#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace blumo {

// One companion per user session: the first process listens on a socket of the user's own; a
// later one hands it a message and steps aside.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first. Otherwise the message went to the first one.
    bool claim(const QString& messageIfSecond);
    // Hands a message to the running companion without ever becoming one; false when none runs.
    static bool send(const QString& message, const QString& name = defaultName());

    // Each message a later process of the same user sent, on the main thread.
    std::function<void(const QString&)> onMessage;

    // In $XDG_RUNTIME_DIR when there is one (private to the user), with the user id in the name.
    static QString defaultName();

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace blumo
