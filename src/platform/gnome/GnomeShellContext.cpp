#include "platform/gnome/GnomeShellContext.h"

#include "platform/xdg/ReportedWindow.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace blumo {

namespace {

constexpr int answerMs = 1000;
using Window = ReportedWindow::Window;

} // namespace

// Receives the extension's signals and follows it coming and going on the bus.
class GnomeShellContext::Link : public QObject {
    Q_OBJECT

public:
    explicit Link(QDBusConnection bus) : bus_(std::move(bus)), watcher_(service, bus_)
    {
        if (!bus_.isConnected()) {
            problem = QStringLiteral("there is no session bus to reach GNOME Shell on");
            return;
        }
        bus_.connect(service, path, interface, QStringLiteral("FocusChanged"), this,
                     SLOT(focusChanged(QString, QString, QString, uint)));
        connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { ask(); });
        connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            window.report(std::nullopt);
            problem = notEnabled();
        });
        ask();
    }

    static QString notEnabled()
    {
        return QStringLiteral("the blumo GNOME Shell extension is not running; run: blumo setup-context");
    }

    // One look, a second at most: the version first, then the window.
    void ask()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << interface << QStringLiteral("Version");
        const QDBusMessage version = bus_.call(get, QDBus::Block, answerMs);
        if (!answered(version))
            return;
        const uint v = version.arguments().value(0).value<QDBusVariant>().variant().toUInt();
        if (v < wantedVersion) {
            problem =
                QStringLiteral("the blumo GNOME Shell extension is too old (version %1); run: blumo setup-context")
                    .arg(v);
            return;
        }
        const QDBusMessage reply =
            bus_.call(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("FocusedWindow")),
                      QDBus::Block, answerMs);
        if (!answered(reply))
            return;
        const QVariantList a = reply.arguments();
        if (a.size() != 4) {
            problem = QStringLiteral("the blumo GNOME Shell extension answered in a form this blumo does not know");
            return;
        }
        problem.clear();
        window.report(Window{a[0].toString(), a[1].toString(), a[2].toString(), a[3].toUInt()});
    }

    bool answered(const QDBusMessage& reply)
    {
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        window.report(std::nullopt);
        const QString error = reply.errorName();
        problem = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                || error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
                || error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
            ? notEnabled()
            : QStringLiteral("GNOME Shell did not answer (%1)")
                  .arg(error.isEmpty() ? QStringLiteral("no reply") : error);
        return false;
    }

    QString problem;
    ReportedWindow window;

public slots:
    void focusChanged(const QString& appId, const QString& wmClass, const QString& title, uint pid)
    {
        problem.clear();
        window.report(Window{appId, wmClass, title, pid});
    }

private:
    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
};

GnomeShellContext::GnomeShellContext(QDBusConnection bus) : link_(std::make_unique<Link>(std::move(bus)))
{
}

GnomeShellContext::~GnomeShellContext() = default;

QString GnomeShellContext::problem() const
{
    return link_->problem;
}

void GnomeShellContext::onActivate(std::function<void()> fn)
{
    link_->window.onChange(std::move(fn));
}

std::optional<FrontApplication> GnomeShellContext::frontApplication()
{
    return link_->window.frontApplication();
}

std::optional<QString> GnomeShellContext::focusedWindowTitle(const FrontApplication& app)
{
    return link_->window.focusedWindowTitle(app);
}

} // namespace blumo

#include "GnomeShellContext.moc"
