#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace blumo::test {

// A session bus of the test's own: a real dbus-daemon, started by start() and stopped when this
// goes, after the connections made through it are closed.
class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon; false when dbus-daemon cannot run here. address() is empty when it
    // started but named no address.
    bool start();
    const QString& address() const { return address_; }

    // A connection of this name to the bus, closed when the bus stops.
    QDBusConnection connect(const QString& name);

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace blumo::test
