#pragma once

#include "platform/KeySource.h"

#include <vector>

namespace blumo::test {

// Key events as the test sends them.
class FakeKeySource : public KeySource {
public:
    bool start(std::function<void(const KeyEvent&)> fn) override
    {
        fn_ = std::move(fn);
        return available;
    }
    void send(const KeyEvent& event)
    {
        if (fn_)
            fn_(event);
    }
    // An event that has happened but waits, unread, until the source is asked for what waits.
    void queue(const KeyEvent& event) { waiting_.push_back(event); }
    void deliverPending() override
    {
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (const KeyEvent& event : waiting)
            send(event);
    }
    QString problem() const override { return available ? QString() : unavailableBecause; }

    bool available = true;
    QString unavailableBecause = QStringLiteral("no keys on this test desk");

private:
    std::function<void(const KeyEvent&)> fn_;
    std::vector<KeyEvent> waiting_;
};

// The Escape hot key: registrations are counted, presses come from the test.
class FakeEscapeHotKey : public EscapeHotKey {
public:
    void setHandler(std::function<void()> onPressed) override
    {
        handler_ = std::move(onPressed);
        ++handlersSet;
    }
    bool registerEscape() override
    {
        ++registrations;
        registered = !heldElsewhere;
        return registered;
    }
    void unregisterEscape() override
    {
        ++unregistrations;
        registered = false;
    }
    // Escape pressed anywhere on the desktop.
    void press()
    {
        if (registered && handler_)
            handler_();
    }

    bool registered = false;
    // Another program holds Escape.
    bool heldElsewhere = false;
    int registrations = 0;
    int unregistrations = 0;
    int handlersSet = 0;

private:
    std::function<void()> handler_;
};

} // namespace blumo::test
