#include "platform/portal/PortalShortcuts.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>

namespace blumo {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal answers a question at once; only the user's confirmation may take long, and that
// comes as a signal, not as the call's reply.
constexpr int callTimeoutMs = 2000;

// A token the portal makes object paths of: letters, digits and underscores only.
QString newToken()
{
    return QStringLiteral("blumo%1").arg(QRandomGenerator::global()->generate());
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalShortcuts::PortalShortcuts(QString trigger, QString description, QDBusConnection bus, QObject* parent)
    : QObject(parent), trigger_(std::move(trigger)), description_(std::move(description)), bus_(std::move(bus))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalShortcuts::~PortalShortcuts() = default;

void PortalShortcuts::start()
{
    if (!bus_.isConnected()) {
        finish(State::absent, QStringLiteral("no session bus, so no desktop portal"));
        return;
    }
    // Matched by path and interface, the sender checked on each signal against the portal that
    // answers; subscribed before any question, outside the bus library's own callbacks.
    bus_.connect(QString(), path, shortcutsInterface, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
    bus_.connect(QString(), path, shortcutsInterface, QStringLiteral("Deactivated"), this,
                 SLOT(deactivated(QDBusMessage)));
    // Only a portal that has the interface answers for its version; any other answer means the
    // desktop's other roads stay in use.
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << shortcutsInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isValid()) {
            finish(State::absent, QStringLiteral("the desktop portal offers no global shortcuts"));
            return;
        }
        portal_ = reply.reply().service();
        createSession();
    });
}

void PortalShortcuts::createSession()
{
    const QString token = newToken();
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("session_handle_token"), newToken());
    request(Step::createSession, QStringLiteral("CreateSession"), {options}, token);
}

void PortalShortcuts::bindShortcuts()
{
    const QString token = newToken();
    QVariantMap properties;
    properties.insert(QStringLiteral("description"), description_);
    properties.insert(QStringLiteral("preferred_trigger"), trigger_);
    const QList<PortalShortcut> shortcuts{{shortcutId, properties}};
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    request(Step::bindShortcuts, QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(session_), QVariant::fromValue(shortcuts), QString(), options}, token);
}

void PortalShortcuts::request(Step step, const QString& method, QList<QVariant> arguments, const QString& token)
{
    waiting_ = step;
    // The request's path is made of our name on the bus and the token, so its answer can be
    // awaited before the call: a fast portal may answer before the call returns.
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listenTo(path + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
    QDBusMessage call = QDBusMessage::createMethodCall(portal_, path, shortcutsInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, step](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (waiting_ != step)
            return;
        if (!reply.isValid()) {
            finish(State::absent,
                   QStringLiteral("the desktop portal refused global shortcuts (%1)").arg(reply.error().message()));
            return;
        }
        // An older portal picks a path of its own.
        if (reply.value().path() != requestPath_)
            listenTo(reply.value().path());
    });
}

void PortalShortcuts::listenTo(const QString& requestPath)
{
    if (!requestPath_.isEmpty())
        bus_.disconnect(QString(), requestPath_, requestInterface, QStringLiteral("Response"), this,
                        SLOT(response(uint, QVariantMap)));
    requestPath_ = requestPath;
    bus_.connect(QString(), requestPath_, requestInterface, QStringLiteral("Response"), this,
                 SLOT(response(uint, QVariantMap)));
}

void PortalShortcuts::response(uint code, const QVariantMap& results)
{
    if (message().service() != portal_ || message().path() != requestPath_)
        return;
    const Step step = std::exchange(waiting_, Step::none);
    // 1: the user cancelled; 2: the desktop ended the question otherwise.
    if (code != 0) {
        finish(State::refused,
               code == 1 ? QStringLiteral("the companion key's shortcut was turned down in the desktop's dialog")
                         : QStringLiteral("the desktop portal ended the shortcut's question"));
        return;
    }
    if (step == Step::createSession) {
        // The handle is given as a string by the portal's own definition.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        session_ =
            QDBusObjectPath(handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>()
                                ? handle.value<QDBusObjectPath>().path()
                                : handle.toString());
        if (session_.path().isEmpty()) {
            finish(State::absent, QStringLiteral("the desktop portal opened no shortcuts session"));
            return;
        }
        bindShortcuts();
        return;
    }
    if (step == Step::bindShortcuts) {
        QList<PortalShortcut> bound;
        if (const QVariant list = results.value(QStringLiteral("shortcuts")); list.canConvert<QDBusArgument>())
            list.value<QDBusArgument>() >> bound;
        for (const PortalShortcut& s : bound)
            if (s.id == shortcutId)
                boundTrigger_ = s.properties.value(QStringLiteral("trigger_description")).toString();
        finish(State::bound);
    }
}

bool PortalShortcuts::fromPortal(const QDBusMessage& signal)
{
    // Anyone on the bus may send a signal of that name: only the portal, for our own session and
    // shortcut. The arguments are read by hand: (o session, s id, t time, a{sv} options).
    const QList<QVariant> arguments = signal.arguments();
    if (state_ != State::bound || signal.service() != portal_ || arguments.size() < 2)
        return false;
    const QVariant session = arguments[0];
    const QString sessionPath = session.userType() == qMetaTypeId<QDBusObjectPath>()
        ? session.value<QDBusObjectPath>().path()
        : session.toString();
    return sessionPath == session_.path() && arguments[1].toString() == shortcutId;
}

void PortalShortcuts::activated(const QDBusMessage& signal)
{
    if (fromPortal(signal) && onKey)
        onKey(true);
}

void PortalShortcuts::deactivated(const QDBusMessage& signal)
{
    if (fromPortal(signal) && onKey)
        onKey(false);
}

void PortalShortcuts::finish(State state, const QString& problem)
{
    state_ = state;
    problem_ = problem;
    if (onStateChanged)
        onStateChanged();
}

} // namespace blumo
