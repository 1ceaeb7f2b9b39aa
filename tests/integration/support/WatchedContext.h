/*
 * Feeds a ContextWatcher from one desktop object, passed as both of its first two arguments, and
 * keeps the last context reported and the number of reports.
 */
#pragma once

#include "context/ContextWatcher.h"
#include "platform/qt/QtScheduler.h"

#include <optional>

namespace blumo::test {

// The work context watcher on a desktop's backend, keeping the last context it reported.
struct WatchedContext {
    template <typename Desktop>
    explicit WatchedContext(Desktop& desktop) : watcher(desktop, desktop, scheduler)
    {
        // Set before start(), so that a report made while starting is counted too.
        watcher.onChange = [this](const std::optional<WorkContext>& c) {
            last = c;
            ++reports;
        };
        watcher.start();
    }
    bool shows(const QString& window) const { return last && last->window == window; }
    bool shows(const QString& bundleID, const QString& window) const
    {
        return last && last->bundleID == bundleID && last->window == window;
    }

    // Declared ahead of the watcher, which uses it and must be destroyed first.
    QtScheduler scheduler;
    ContextWatcher watcher;
    std::optional<WorkContext> last;
    int reports = 0;
};

} // namespace blumo::test
