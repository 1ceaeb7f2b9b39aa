#include "platform/portal/PortalLook.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace blumo {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString enableAnimations = QStringLiteral("enable-animations");
const QString kdeGlobals = QStringLiteral("org.kde.kdeglobals.KDE");
const QString animationFactor = QStringLiteral("AnimationDurationFactor");

// A portal that does not answer must not keep a setting unknown for long, nor hold up anything.
constexpr int readTimeoutMs = 2000;

// The portal wraps a setting's value in one variant, older ones in two.
QVariant unwrapped(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

PortalLook::PortalLook(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    if (!bus_.isConnected())
        return;
    // Matched by path and interface: the sender is checked against the portal that answered.
    // The slot's argument type must be known by name before the bus can match it to the signal.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(QString(), path, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(appearance, colorScheme);
    read(gnomeInterface, enableAnimations);
    read(kdeGlobals, animationFactor);
}

PortalLook::~PortalLook() = default;

void PortalLook::read(const QString& group, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, settingsInterface, QStringLiteral("Read"));
    call << group << key;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, readTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, group, key](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // An unknown key or a missing portal leaves the default in place.
        if (reply.isValid()) {
            portal_ = reply.reply().service();
            apply(group, key, reply.value().variant());
        }
        w->deleteLater();
    });
}

void PortalLook::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // Only the portal that answered speaks for the desktop; anyone else on the bus may send a
    // signal of that name.
    if (portal_.isEmpty() || message().service() != portal_)
        return;
    apply(group, key, value.variant());
}

void PortalLook::apply(const QString& group, const QString& key, const QVariant& wrapped)
{
    const QVariant value = unwrapped(wrapped);
    const Scheme scheme = scheme_;
    const bool gnome = gnomeAnimations_;
    const bool kde = kdeInstant_;
    if (group == appearance && key == colorScheme) {
        bool ok = false;
        const uint v = value.toUInt(&ok);
        scheme_ = !ok ? Scheme::noPreference : v == 1 ? Scheme::dark : v == 2 ? Scheme::light : Scheme::noPreference;
    } else if (group == gnomeInterface && key == enableAnimations) {
        if (value.typeId() == QMetaType::Bool)
            gnomeAnimations_ = value.toBool();
    } else if (group == kdeGlobals && key == animationFactor) {
        bool ok = false;
        const double factor = value.toDouble(&ok);
        kdeInstant_ = ok && factor <= 0;
    } else {
        return;
    }
    if (scheme == scheme_ && gnome == gnomeAnimations_ && kde == kdeInstant_)
        return;
    // An observer may register another while we call it: walk a copy.
    const auto observers = observers_;
    for (const auto& fn : observers)
        fn();
}

} // namespace blumo
