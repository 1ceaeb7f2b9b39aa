#pragma once

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace blumo {

// The window in front under GNOME Shell, which tells no program of its own accord: blumo's small
// Shell extension (blumo-context@app.blumo, enabled by `blumo setup-context`) reports the focused
// window's app id, class and title on the session bus, and every change as a signal. Questions
// to the Shell wait a second at most; without the extension there is no window in front and
// problem() says why.
class GnomeShellContext : public Workspace, public Accessibility {
public:
    static inline const QString service = QStringLiteral("app.blumo.ShellContext");
    static inline const QString path = QStringLiteral("/app/blumo/ShellContext");
    static inline const QString interface = QStringLiteral("app.blumo.ShellContext1");
    // The extension's interface as this blumo speaks it; an older extension is not used.
    static constexpr uint wantedVersion = 1;

    explicit GnomeShellContext(QDBusConnection bus = QDBusConnection::sessionBus());
    ~GnomeShellContext() override;

    QString problem() const;

    std::optional<FrontApplication> frontApplication() override;
    void onActivate(std::function<void()> fn) override;
    bool isTrusted() override { return true; }
    bool isTrustedWithPrompt() override { return true; }
    std::optional<QString> focusedWindowTitle(const FrontApplication& app) override;

    class Link;

private:
    std::unique_ptr<Link> link_;
};

} // namespace blumo
