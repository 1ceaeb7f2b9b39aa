#pragma once

#include "platform/FileWatch.h"

namespace blumo {

// The kernel's file notifications (inotify on Linux) through Qt: a write wakes the main loop,
// nothing else does.
class QtFileWatch : public FileWatch {
public:
    ObserverToken watch(const QStringList& files, std::function<void()> written) override;
};

} // namespace blumo
