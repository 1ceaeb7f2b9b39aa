#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace blumo {

// Keeps an observer registered for as long as it is held.
using ObserverToken = std::shared_ptr<void>;

// One kind of notification and its observers. Posted and observed on the main thread only.
template <typename... Args>
class Notification {
public:
    [[nodiscard]] ObserverToken observe(std::function<void(Args...)> fn)
    {
        auto slot = std::make_shared<std::function<void(Args...)>>(std::move(fn));
        slots_.push_back(slot);
        return slot;
    }

    void post(const Args&... args)
    {
        std::erase_if(slots_, [](const auto& s) { return s.expired(); });
        // An observer may register or drop others while we call it: walk a copy.
        const auto current = slots_;
        for (const auto& weak : current)
            if (auto fn = weak.lock())
                (*fn)(args...);
    }

private:
    std::vector<std::weak_ptr<std::function<void(Args...)>>> slots_;
};

} // namespace blumo
