#pragma once

// A desktop portal's global shortcuts, as KDE Plasma 6 and GNOME 48 serve them, on a private bus.

#include "platform/portal/PortalShortcuts.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMetaObject>
#include <QObject>

namespace blumo::test {

// Answers each question through a request object, after the call's reply as a portal does, and
// confirms the shortcuts as the user would in the desktop's dialog (or cancels, when told).
class FakeShortcutsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

    explicit FakeShortcutsPortal(QDBusConnection bus) : bus_(std::move(bus))
    {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
    }
    uint version() const { return 1; }

    // The user's answer in the desktop's dialog: 0 confirms, 1 cancels.
    uint answer = 0;
    QString triggerDescription = QStringLiteral("Right Ctrl");

    // What blumo asked.
    QVariantMap sessionOptions;
    QString sessionPath;
    QString boundSession;
    QList<PortalShortcut> shortcuts;

    // The shortcut's key goes down or up, for the session blumo made.
    void press(const QString& id) { emitKey(QStringLiteral("Activated"), id); }
    void release(const QString& id) { emitKey(QStringLiteral("Deactivated"), id); }

public slots:
    Q_SCRIPTABLE QDBusObjectPath CreateSession(const QVariantMap& options)
    {
        sessionOptions = options;
        sessionPath = path + QStringLiteral("/session/") + sender() + QLatin1Char('/')
            + options.value(QStringLiteral("session_handle_token")).toString();
        QVariantMap results;
        results.insert(QStringLiteral("session_handle"), sessionPath);
        return respond(options, 0, results);
    }
    Q_SCRIPTABLE QDBusObjectPath BindShortcuts(const QDBusObjectPath& session,
                                               const QList<blumo::PortalShortcut>& asked, const QString&,
                                               const QVariantMap& options)
    {
        boundSession = session.path();
        shortcuts = asked;
        QList<PortalShortcut> bound;
        for (const PortalShortcut& s : asked) {
            QVariantMap properties;
            properties.insert(QStringLiteral("description"), s.properties.value(QStringLiteral("description")));
            properties.insert(QStringLiteral("trigger_description"), triggerDescription);
            bound.append({s.id, properties});
        }
        QVariantMap results;
        if (answer == 0)
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
        return respond(options, answer, results);
    }

private:
    // The caller's unique name as request and session paths spell it.
    QString sender() const
    {
        QString name = message().service().mid(1);
        return name.replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    QDBusObjectPath respond(const QVariantMap& options, uint code, const QVariantMap& results)
    {
        const QString request = path + QStringLiteral("/request/") + sender() + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        QMetaObject::invokeMethod(
            this,
            [this, request, code, results] {
                QDBusMessage response = QDBusMessage::createSignal(
                    request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
                response << code << results;
                bus_.send(response);
            },
            Qt::QueuedConnection);
        return QDBusObjectPath(request);
    }

    void emitKey(const QString& name, const QString& id)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), name);
        signal << QVariant::fromValue(QDBusObjectPath(sessionPath)) << id << qulonglong(0) << QVariantMap();
        bus_.send(signal);
    }

    QDBusConnection bus_;
};

} // namespace blumo::test
