#pragma once

#include "platform/DesktopLook.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <vector>

class QDBusPendingCallWatcher;

namespace blumo {

// The desktop's look as the XDG desktop portal's settings tell it: the colour scheme
// (org.freedesktop.appearance), and animations switched off in GNOME (enable-animations) or
// set to instant in KDE (AnimationDurationFactor 0). Asked once without blocking, then followed
// through the portal's SettingChanged signal. Without a portal, or before it answers, there is
// no preference and motion is allowed; a portal that starts after blumo is not heard.
class PortalLook : public QObject, public DesktopLook, protected QDBusContext {
    Q_OBJECT
public:
    explicit PortalLook(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~PortalLook() override;

    Scheme scheme() const override { return scheme_; }
    bool reduceMotion() const override { return !gnomeAnimations_ || kdeInstant_; }
    void onChange(std::function<void()> fn) override { observers_.push_back(std::move(fn)); }

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& group, const QString& key);
    void apply(const QString& group, const QString& key, const QVariant& value);

    QDBusConnection bus_;
    // The portal's unique name on the bus, once it has answered.
    QString portal_;
    Scheme scheme_ = Scheme::noPreference;
    bool gnomeAnimations_ = true;
    bool kdeInstant_ = false;
    std::vector<std::function<void()>> observers_;
};

} // namespace blumo
