#pragma once

#include "platform/DesktopLook.h"

#include <vector>

namespace blumo::test {

// A desktop whose look the test switches, telling the observers as the real one does.
class FakeDesktopLook : public DesktopLook {
public:
    Scheme scheme() const override { return scheme_; }
    bool reduceMotion() const override { return reduceMotion_; }
    void onChange(std::function<void()> fn) override { observers_.push_back(std::move(fn)); }

    void set(Scheme scheme, bool reduceMotion)
    {
        scheme_ = scheme;
        reduceMotion_ = reduceMotion;
        for (auto& fn : observers_)
            fn();
    }

private:
    Scheme scheme_ = Scheme::noPreference;
    bool reduceMotion_ = false;
    std::vector<std::function<void()>> observers_;
};

} // namespace blumo::test
