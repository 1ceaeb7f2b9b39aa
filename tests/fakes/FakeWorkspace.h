#pragma once

#include "platform/Workspace.h"

#include <vector>

namespace blumo::test {

class FakeWorkspace : public Workspace {
public:
    std::optional<FrontApplication> frontApplication() override
    {
        ++reads;
        return front;
    }
    void onActivate(std::function<void()> fn) override { observers_.push_back(std::move(fn)); }

    // Brings app to the front and sends the activation notification.
    void activate(std::optional<FrontApplication> app)
    {
        front = std::move(app);
        for (auto& fn : observers_)
            fn();
    }

    std::optional<FrontApplication> front;
    int reads = 0;

private:
    std::vector<std::function<void()>> observers_;
};

inline FrontApplication app(const QString& bundleID, std::optional<QString> name, quint64 window = 1)
{
    FrontApplication a;
    a.bundleID = bundleID;
    a.localizedName = std::move(name);
    a.processID = 100;
    a.window = window;
    return a;
}

} // namespace blumo::test
