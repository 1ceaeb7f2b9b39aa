#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace blumo {

// The application that owns the window in front.
struct FrontApplication {
    // Its identifier (desktop-file id on Linux); absent when it cannot be told.
    std::optional<QString> bundleID;
    // Its display name in the user's language; absent when it has none.
    std::optional<QString> localizedName;
    qint64 processID = 0;
    // The platform's handle of the window in front, for the accessibility service.
    quint64 window = 0;
};

// Which application is in front, and a word when that changes.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual std::optional<FrontApplication> frontApplication() = 0;
    // fn runs on the main thread each time another application (or window) becomes active.
    // The registration lasts as long as the workspace.
    virtual void onActivate(std::function<void()> fn) = 0;
};

} // namespace blumo
