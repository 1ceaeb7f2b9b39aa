#pragma once

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace blumo {

// The window in front under KDE Plasma's Wayland session: KWin runs a small script of ours
// (loaded through its scripting service on the session bus) that calls back on every change of
// the active window or of its caption, with the window's resource class, desktop file and
// caption. Questions to KWin wait a second at most; when it does not answer there is no window
// in front and problem() says why.
class KWinContext : public Workspace, public Accessibility {
public:
    static inline const QString kwinService = QStringLiteral("org.kde.KWin");
    static inline const QString scriptName = QStringLiteral("blumo-context");
    // Where KWin's script calls back.
    static inline const QString path = QStringLiteral("/app/blumo/KWinContext");
    static inline const QString interface = QStringLiteral("app.blumo.KWinContext");

    explicit KWinContext(QDBusConnection bus = QDBusConnection::sessionBus());
    ~KWinContext() override;

    QString problem() const;

    std::optional<FrontApplication> frontApplication() override;
    void onActivate(std::function<void()> fn) override;
    bool isTrusted() override { return true; }
    bool isTrustedWithPrompt() override { return true; }
    std::optional<QString> focusedWindowTitle(const FrontApplication& app) override;

    // The script KWin runs, calling back to the bus name given.
    static QString script(const QString& busName);

    class Link;

private:
    std::unique_ptr<Link> link_;
};

} // namespace blumo
