#pragma once

#include <QWidget>

namespace blumo {

class FloatingWindows;

// A borderless, transparent panel that floats above every window on every workspace without
// taking focus, out of the taskbar and window cycling. The card panel takes keys only while a
// card that types is open (takesKeys); the creature panel never does.
class FloatingPanel : public QWidget {
    Q_OBJECT

public:
    FloatingPanel(FloatingWindows& desktop, QSize size, bool canTakeKeys);

    bool takesKeys() const { return takesKeys_; }
    void setTakesKeys(bool takes) { takesKeys_ = takes && canTakeKeys_; }

    // Brings the panel to the front; makes it the focused window only when it takes keys.
    void orderFront(bool makeKey);
    void orderOut() { hide(); }
    // Runs the event loop (without user input) until the shown panel's first frame is on screen,
    // for at most ms milliseconds.
    void waitUntilOnScreen(int ms);

    // The content, filling the panel.
    void setContent(QWidget* content);

protected:
    void showEvent(QShowEvent* event) override;

private:
    FloatingWindows& desktop_;
    bool canTakeKeys_;
    bool takesKeys_ = false;
};

} // namespace blumo
