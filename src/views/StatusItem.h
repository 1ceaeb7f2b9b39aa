#pragma once

#include "views/StatusMenu.h"

#include <QObject>

class QSystemTrayIcon;

namespace blumo {

// The companion's one permanent place in the panel: a tray icon with the blumo's silhouette,
// named "blumo", whose menu is the status menu. Qt speaks StatusNotifierItem over D-Bus where
// the desktop hosts it, the X11 system tray otherwise.
class StatusItem : public QObject {
    Q_OBJECT
public:
    StatusItem(std::function<MenuState()> state, MenuCommands commands, QObject* parent = nullptr);
    ~StatusItem() override;

    // Shown in the panel from creation on.
    QSystemTrayIcon& trayIcon() const { return *tray_; }
    StatusMenu& statusMenu() { return menu_; }
    // The same menu for a right click on the creature where the desktop shows no tray icons.
    QMenu* menu() const { return menu_.menu(); }

    // Whether the desktop has a tray to show the icon in, now.
    static bool trayAvailable();
    // The name of the symbolic icon in the icon theme, where it is installed; empty otherwise.
    static QString installedSymbolicIcon();

    static inline const QString name = QStringLiteral("blumo");

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateIcon();

    StatusMenu menu_;
    QSystemTrayIcon* tray_;
};

} // namespace blumo
