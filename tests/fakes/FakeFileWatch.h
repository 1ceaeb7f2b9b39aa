#pragma once

#include "platform/FileWatch.h"

#include <memory>
#include <vector>

namespace blumo::test {

// A file watch the test fires by hand: write() tells every watcher still held.
class FakeFileWatch : public FileWatch {
public:
    ObserverToken watch(const QStringList& files, std::function<void()> written) override
    {
        watched += files;
        return notification_.observe(std::move(written));
    }
    void write() { notification_.post(); }

    QStringList watched;

private:
    Notification<> notification_;
};

} // namespace blumo::test
