#pragma once

#include "platform/Accessibility.h"

#include <QHash>

namespace blumo::test {

// Titles by window handle; trust is a switch the test flips.
class FakeAccessibility : public Accessibility {
public:
    bool isTrusted() override { return trusted; }
    bool isTrustedWithPrompt() override
    {
        ++prompts;
        return trusted;
    }
    std::optional<QString> focusedWindowTitle(const FrontApplication& app) override
    {
        ++titleReads;
        if (!titles.contains(app.window))
            return std::nullopt;
        return titles.value(app.window);
    }

    bool trusted = true;
    QHash<quint64, QString> titles;
    int prompts = 0;
    int titleReads = 0;
};

} // namespace blumo::test
