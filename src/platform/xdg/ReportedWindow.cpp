#include "platform/xdg/ReportedWindow.h"

#include "platform/xdg/AppIdentity.h"
#include "platform/xdg/DesktopEntries.h"

namespace blumo {

QString boundedText(QString text, qsizetype most)
{
    if (text.size() > most)
        text.truncate(text[most - 1].isHighSurrogate() ? most - 1 : most);
    return text;
}

ReportedWindow::ReportedWindow() = default;
ReportedWindow::~ReportedWindow() = default;

void ReportedWindow::report(std::optional<Window> window)
{
    if (window) {
        window->appId = boundedText(window->appId, maxAppIdLength);
        window->windowClass = boundedText(window->windowClass, maxAppIdLength);
        window->title = boundedText(window->title, maxTitleLength);
        if (window->appId.isEmpty() && window->windowClass.isEmpty())
            window.reset();
    }
    window_ = std::move(window);
    ++serial_;
    for (const auto& fn : observers_)
        fn();
}

std::optional<FrontApplication> ReportedWindow::frontApplication()
{
    if (!window_)
        return std::nullopt;
    if (!entries_)
        entries_ = std::make_unique<DesktopEntries>();
    FrontApplication app = applicationFor(*entries_, window_->appId, window_->windowClass, window_->processID);
    app.window = serial_;
    return app;
}

std::optional<QString> ReportedWindow::focusedWindowTitle(const FrontApplication& app) const
{
    if (!window_ || app.window != serial_)
        return std::nullopt;
    return window_->title;
}

} // namespace blumo
