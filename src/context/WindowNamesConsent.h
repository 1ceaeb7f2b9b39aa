#pragma once

#include "platform/Accessibility.h"
#include "platform/Settings.h"

namespace blumo {

namespace settings {
// The user let blumo read the names of the app and window in front. Absent until the ask card is
// answered with "allow window names"; false reads the same.
inline const SettingKey<bool> windowNames{"context.windowNames", false};
} // namespace settings

// The desktop's access to window names, behind the user's own consent. Linux desktops let any
// program read them without asking, so blumo asks first: until the user allows it, the names
// count as not readable, and the watcher reports nothing. Allowing is the answer to the ask card;
// the desktop's own answer still stands behind it.
class WindowNamesConsent : public Accessibility {
public:
    WindowNamesConsent(Accessibility& desktop, Settings& settings) : desktop_(desktop), settings_(settings) {}

    bool isTrusted() override { return allowed() && desktop_.isTrusted(); }
    // The ask card's "allow window names": the user's consent, kept at once.
    bool isTrustedWithPrompt() override
    {
        settings::windowNames.write(settings_, true);
        return desktop_.isTrustedWithPrompt();
    }
    std::optional<QString> focusedWindowTitle(const FrontApplication& app) override
    {
        if (!allowed())
            return std::nullopt;
        return desktop_.focusedWindowTitle(app);
    }

    bool allowed() const { return settings::windowNames.read(settings_); }

private:
    Accessibility& desktop_;
    Settings& settings_;
};

} // namespace blumo
