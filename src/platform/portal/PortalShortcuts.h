#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace blumo {

// One shortcut as the portal's GlobalShortcuts interface passes it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// The companion key as a global shortcut of the XDG desktop portal, where the desktop offers one
// (KDE Plasma 6, GNOME 48 and later, Hyprland's portal). blumo opens a session, binds one shortcut
// with the companion key as its preferred trigger, and the desktop lets the user confirm or change
// the key in its own dialog. The portal then reports the shortcut's press (Activated) and
// release (Deactivated), which onKey hands on. Every question is asynchronous: a portal that
// does not answer leaves the shortcut unbound, never a hang.
class PortalShortcuts : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    static inline const QString shortcutId = QStringLiteral("companion");

    enum class State {
        // Asking the portal; nothing is bound yet.
        asking,
        // The shortcut is bound: its key presses arrive.
        bound,
        // No portal, or one without global shortcuts: the desktop's other roads stay.
        absent,
        // The user, or the desktop, turned the shortcut down.
        refused,
    };

    // trigger: the companion key as the shortcuts' notation names it ("Control_R").
    PortalShortcuts(QString trigger, QString description, QDBusConnection bus = QDBusConnection::sessionBus(),
                    QObject* parent = nullptr);
    ~PortalShortcuts() override;

    // Begins asking; onStateChanged says how it ended.
    void start();
    State state() const { return state_; }
    // The key the desktop bound, in its own words ("Right Ctrl"), once bound.
    QString trigger() const { return boundTrigger_; }
    // Why the portal's shortcut is not in use, in one line; empty while asking or bound.
    QString problem() const { return problem_; }

    std::function<void(bool down)> onKey;
    std::function<void()> onStateChanged;

private slots:
    void response(uint code, const QVariantMap& results);
    void activated(const QDBusMessage& signal);
    void deactivated(const QDBusMessage& signal);

private:
    enum class Step { none, createSession, bindShortcuts };

    void createSession();
    void bindShortcuts();
    // Calls a portal method that answers through a request object: the answer's signal is
    // subscribed to before the call, at the path the portal will use.
    void request(Step step, const QString& method, QList<QVariant> arguments, const QString& token);
    void listenTo(const QString& requestPath);
    void finish(State state, const QString& problem = {});
    bool fromPortal(const QDBusMessage& signal);

    QString trigger_;
    QString description_;
    QDBusConnection bus_;
    State state_ = State::asking;
    Step waiting_ = Step::none;
    QString requestPath_;
    // The portal's unique name on the bus, once it has answered.
    QString portal_;
    QDBusObjectPath session_;
    QString boundTrigger_;
    QString problem_;
};

} // namespace blumo

Q_DECLARE_METATYPE(blumo::PortalShortcut)
