#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace blumo::test {

// What applications ask of the window manager on the test display, seen from the root window as
// the window manager sees it: requests to activate a window (_NET_ACTIVE_WINDOW) with the time
// they give, and the X server's time of every key press.
class DisplayWatch {
public:
    DisplayWatch();
    ~DisplayWatch();
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    bool isOpen() const;

    struct Activation {
        quint64 window = 0;
        // 1: from an application; 2: from a pager or another tool acting for the user.
        long source = 0;
        quint32 time = 0;
    };
    // Everything seen since the watch began, read up to now.
    QList<Activation> activations();
    // The times the key with this keysym name went down.
    QList<quint32> presses(const QString& keysym);

private:
    void read();

    struct Connection;
    std::unique_ptr<Connection> x_;
};

} // namespace blumo::test
