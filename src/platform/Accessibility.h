#pragma once

#include "platform/Workspace.h"

#include <QString>

#include <optional>

namespace blumo {

// What the system needs of the accessibility service: may we read window names, and the title
// of the front application's focused window.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // Never shows anything.
    virtual bool isTrusted() = 0;
    // The same answer; when not yet allowed, the desktop may show its own way to the setting.
    virtual bool isTrustedWithPrompt() = 0;
    // The title of app's focused window. Absent when there is no focused window or it cannot be
    // read; an empty text when the window has a title of another type or none.
    virtual std::optional<QString> focusedWindowTitle(const FrontApplication& app) = 0;
};

} // namespace blumo
