#include "views/StatusItem.h"

#include "common/BuildConfig.h"
#include "creature/StatusImage.h"

#include <QCursor>
#include <QEvent>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QStandardPaths>
#include <QSystemTrayIcon>

namespace blumo {

namespace {

// The silhouette drawn at whatever size the panel asks for, so it stays sharp in any panel
// height and pixel ratio. Where the symbolic icon is installed in the icon theme the icon also
// carries its name: a panel that reads icons by name from the theme (a StatusNotifierItem host)
// recolours that one to suit itself, and only a tray that takes pictures shows the drawing.
class StatusIconEngine : public QIconEngine {
public:
    StatusIconEngine(Appearance panel, QString themeName) : panel_(panel), themeName_(std::move(themeName)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        paintStatusImage(*painter, rect, panel_);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    QIconEngine* clone() const override { return new StatusIconEngine(panel_, themeName_); }
    QString iconName() override { return themeName_; }
    QString key() const override { return QStringLiteral("blumo-status"); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }

private:
    Appearance panel_;
    QString themeName_;
};

} // namespace

QString StatusItem::installedSymbolicIcon()
{
    const QString name = QString::fromLatin1(build::appID) + QStringLiteral("-symbolic");
    const QString file = QStringLiteral("icons/hicolor/scalable/apps/") + name + QStringLiteral(".svg");
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, file).isEmpty() ? QString() : name;
}

StatusItem::StatusItem(std::function<MenuState()> state, MenuCommands commands, QObject* parent)
    : QObject(parent), menu_(std::move(state), std::move(commands)), tray_(new QSystemTrayIcon(this))
{
    updateIcon();
    tray_->setToolTip(name);
    tray_->setContextMenu(menu_.menu());
    // A status item opens its menu on the first button too.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_.menu()->isVisible())
            menu_.menu()->popup(QCursor::pos());
    });
    // Every widget hears of a new desktop palette, the menu included.
    menu_.menu()->installEventFilter(this);
    tray_->show();
}

StatusItem::~StatusItem() = default;

bool StatusItem::trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::updateIcon()
{
    // The panel's colour is not known to us; the desktop's palette says whether it is dark.
    tray_->setIcon(QIcon(new StatusIconEngine(currentAppearance(), installedSymbolicIcon())));
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == menu_.menu() && event->type() == QEvent::ApplicationPaletteChange)
        updateIcon();
    return QObject::eventFilter(watched, event);
}

} // namespace blumo
