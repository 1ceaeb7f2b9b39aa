#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>

namespace blumo {

class FloatingWindows;

// A borderless, transparent panel that floats above every window on every workspace without
// taking focus, out of the taskbar and window cycling. The card panel takes keys only while a
// card that types is open (takesKeys); the creature panel never does.
class FloatingPanel : public QWidget {
    Q_OBJECT

public:
    FloatingPanel(FloatingWindows& desktop, QSize size, bool canTakeKeys);
    ~FloatingPanel() override;

    bool takesKeys() const { return takesKeys_; }
    // A panel that takes no keys cannot be given the focus, even by a click on it; one that
    // stops taking keys gives the keyboard back to the window that had it.
    void setTakesKeys(bool takes);

    // Brings the panel to the front; makes it the focused window only when it takes keys.
    // userTime: the X server's time of the user's action that asked for the panel (a key
    // pressed anywhere on the desktop), so that window managers that prevent focus stealing
    // grant it; 0 asks with the toolkit's own last event, right for a click in our own windows.
    void orderFront(bool makeKey, quint32 userTime = 0);
    void orderOut();
    // Runs the event loop (without user input) until the shown panel's first frame is on screen,
    // for at most ms milliseconds.
    void waitUntilOnScreen(int ms);

    // The content, filling the panel.
    void setContent(QWidget* content);
    // Where the panel takes the pointer, in its own coordinates; clicks elsewhere go through to
    // the window below.
    void setInputArea(const QList<QRect>& area);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void giveFocusBack();
    void activateWhenShown();

    FloatingWindows& desktop_;
    bool canTakeKeys_;
    bool takesKeys_ = false;
    // The window that had the keyboard before the panel took it.
    quintptr returnFocusTo_ = 0;
    // A request for the keyboard waiting for the window manager to show the panel.
    quint32 activationTime_ = 0;
    std::optional<QList<QRect>> inputArea_;
    std::unique_ptr<QObject> exposed_;
};

} // namespace blumo
