#pragma once

#include "platform/Workspace.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace blumo {

class DesktopEntries;

// Titles from a desktop are kept up to this many characters, as on X11; the watcher cuts further.
inline constexpr qsizetype maxTitleLength = 16 * 1024;
// text cut to most characters, never inside a surrogate pair.
QString boundedText(QString text, qsizetype most);

// The window in front as a desktop service reports it (KWin's script, GNOME Shell's extension):
// kept until the next report, which tells the observers.
class ReportedWindow {
public:
    struct Window {
        QString appId;
        QString windowClass;
        QString title;
        qint64 processID = 0;
    };

    ReportedWindow();
    ~ReportedWindow();

    // A window without any identifier counts as none (the desktop itself, an overview).
    void report(std::optional<Window> window);
    void onChange(std::function<void()> fn) { observers_.push_back(std::move(fn)); }

    std::optional<FrontApplication> frontApplication();
    std::optional<QString> focusedWindowTitle(const FrontApplication& app) const;

private:
    std::optional<Window> window_;
    // Names each report, so a title is only read for the window it belongs to.
    quint64 serial_ = 1;
    std::vector<std::function<void()>> observers_;
    std::unique_ptr<DesktopEntries> entries_;
};

} // namespace blumo
