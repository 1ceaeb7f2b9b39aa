#pragma once

#include <functional>

namespace blumo {

// How the desktop asks applications to look: its colour scheme, and whether it wants animations
// kept to a minimum. Both may change while blumo runs.
class DesktopLook {
public:
    enum class Scheme { noPreference, dark, light };

    virtual ~DesktopLook() = default;
    virtual Scheme scheme() const = 0;
    virtual bool reduceMotion() const = 0;
    // fn runs on the main thread after either changes. The registration lasts as long as the look.
    virtual void onChange(std::function<void()> fn) = 0;
};

} // namespace blumo
