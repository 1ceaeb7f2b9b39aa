#pragma once

// The settings interface of a desktop portal (the desktop's look), on a private bus.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QObject>

namespace blumo::test {

// Read answers from the table (twice wrapped, as portals do), an unknown key is an error, and
// change() says so to everyone listening, as a desktop does when the user turns on dark mode
// or switches animations off.
class FakeLookPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

    explicit FakeLookPortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    void change(const QString& group, const QString& key, const QVariant& value)
    {
        values[group + QLatin1Char('/') + key] = value;
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        bus_.send(signal);
    }

    QMap<QString, QVariant> values;

public slots:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        const auto found = values.constFind(group + QLatin1Char('/') + key);
        if (found == values.cend()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection bus_;
};

} // namespace blumo::test
