#pragma once

#include "platform/CloudAccount.h"

#include <vector>

namespace blumo::test {

// Holds each status question until the test answers it.
class FakeCloudAccount : public CloudAccount {
public:
    void status(const QString& container, std::function<void(std::optional<int>)> done) override
    {
        askedFor.push_back(container);
        waiting_.push_back(std::move(done));
    }

    // Answers the oldest question: a status, or nothing for a failed check.
    void answer(std::optional<int> status)
    {
        auto done = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        done(status);
    }
    size_t waiting() const { return waiting_.size(); }

    std::vector<QString> askedFor;

private:
    std::vector<std::function<void(std::optional<int>)>> waiting_;
};

} // namespace blumo::test
