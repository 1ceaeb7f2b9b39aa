#include "context/ContextWatcher.h"

#include "context/ContextFilter.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace blumo {

ContextWatcher::ContextWatcher(Workspace& workspace, Accessibility& accessibility, Scheduler& scheduler)
    : workspace_(workspace), accessibility_(accessibility), scheduler_(scheduler),
      self_(std::make_shared<ContextWatcher*>(this))
{
}

ContextWatcher::~ContextWatcher() = default;

void ContextWatcher::schedulePoll()
{
    // Never inline: the notification may arrive in the middle of someone else's work.
    scheduler_.post([weak = std::weak_ptr<ContextWatcher*>(self_)] {
        if (auto self = weak.lock())
            (*self)->poll();
    });
}

void ContextWatcher::start()
{
    workspace_.onActivate([weak = std::weak_ptr<ContextWatcher*>(self_)] {
        if (auto self = weak.lock())
            (*self)->schedulePoll();
    });
    timer_ = scheduler_.every(pollInterval, [this] { schedulePoll(); });
    poll();
}

std::optional<WorkContext> ContextWatcher::readFrontContext()
{
    // Until the names may be read, nothing is looked at: not even which app is in front.
    if (!accessibility_.isTrusted())
        return std::nullopt;
    const std::optional<FrontApplication> front = workspace_.frontApplication();
    if (!front || !front->bundleID)
        return std::nullopt;
    const QString bundleID = *front->bundleID;
    // A skipped application is not looked at any further, not even its window.
    if (contextFilter::isSkippedApp(bundleID))
        return std::nullopt;
    const QString app = front->localizedName.value_or(bundleID);

    QString window;
    if (const std::optional<QString> title = accessibility_.focusedWindowTitle(*front))
        window = contextFilter::cleanTitle(contextFilter::boundedTitle(*title), app);
    if (contextFilter::isPrivateWindow(window))
        return std::nullopt;
    return WorkContext{app, bundleID, window};
}

void ContextWatcher::poll()
{
    std::optional<WorkContext> next = readFrontContext();
    if (next == current_)
        return;
    current_ = std::move(next);
    if (onChange)
        onChange(current_);
}

} // namespace blumo
