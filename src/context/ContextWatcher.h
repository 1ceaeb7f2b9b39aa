#pragma once

#include "context/WorkContext.h"
#include "platform/Scheduler.h"

#include <functional>
#include <memory>
#include <optional>

namespace blumo {

class Accessibility;
class Workspace;

// Knows what the user is working on: reports at once when the front application changes, and
// notices title changes at the next two-second poll. Reports only real changes, and nothing at
// all while window names may not be read.
class ContextWatcher {
public:
    static constexpr double pollInterval = 2.0;

    ContextWatcher(Workspace& workspace, Accessibility& accessibility, Scheduler& scheduler);
    ~ContextWatcher();

    // Told of every change, on the main thread, after `current` is updated. Set before start().
    std::function<void(const std::optional<WorkContext>&)> onChange;

    // Begins watching for the life of the watcher; the first context is reported at once.
    void start();
    const std::optional<WorkContext>& current() const { return current_; }

    // One look at the screen: none for no front application, a skipped one, a private window, or
    // while window names may not be read.
    std::optional<WorkContext> readFrontContext();
    // One look and, when it differs from `current`, one report.
    void poll();

private:
    void schedulePoll();

    Workspace& workspace_;
    Accessibility& accessibility_;
    Scheduler& scheduler_;
    std::optional<WorkContext> current_;
    Task timer_;
    // Posted polls hold this weakly, so a poll posted just before the watcher goes does nothing.
    std::shared_ptr<ContextWatcher*> self_;
};

} // namespace blumo
