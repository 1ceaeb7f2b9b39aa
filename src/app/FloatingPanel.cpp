#include "app/FloatingPanel.h"

#include "platform/FloatingWindows.h"

#include <QEventLoop>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>
#include <utility>

namespace blumo {

namespace {

// Calls back on every expose event of the window it watches, before the window handles it.
class ExposeWatch : public QObject {
public:
    explicit ExposeWatch(std::function<void()> exposed) : exposed_(std::move(exposed)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose)
            exposed_();
        return false;
    }

private:
    std::function<void()> exposed_;
};

} // namespace

FloatingPanel::FloatingPanel(FloatingWindows& desktop, QSize size, bool canTakeKeys)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint
                  | Qt::WindowDoesNotAcceptFocus
                  | (desktop.bypassesWindowManager() ? Qt::X11BypassWindowManagerHint : Qt::WindowFlags())),
      desktop_(desktop), canTakeKeys_(canTakeKeys)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ask for the floating states on the unmapped window, so the first map is already right.
    desktop_.makeFloating(quintptr(winId()));
    // The window manager frames the panel when it maps it: the input area is given again then,
    // so that the frame takes it too.
    exposed_ = std::make_unique<ExposeWatch>([this] {
        if (inputArea_)
            desktop_.setInputArea(quintptr(winId()), *inputArea_);
        if (activationTime_)
            QMetaObject::invokeMethod(
                this, [this] { activateWhenShown(); }, Qt::QueuedConnection);
    });
    windowHandle()->installEventFilter(exposed_.get());
}

FloatingPanel::~FloatingPanel() = default;

void FloatingPanel::setContent(QWidget* content)
{
    layout()->addWidget(content);
}

void FloatingPanel::setInputArea(const QList<QRect>& area)
{
    // The area follows every step of a spring: only a change reaches the window system.
    if (inputArea_ == area)
        return;
    inputArea_ = area;
    desktop_.setInputArea(quintptr(winId()), area);
}

void FloatingPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    desktop_.makeFloating(quintptr(winId()));
}

void FloatingPanel::setTakesKeys(bool takes)
{
    const bool took = takesKeys_;
    takesKeys_ = takes && canTakeKeys_;
    if (QWindow* window = windowHandle())
        window->setFlag(Qt::WindowDoesNotAcceptFocus, !takesKeys_);
    if (took && !takesKeys_) {
        activationTime_ = 0;
        giveFocusBack();
    }
}

void FloatingPanel::orderOut()
{
    activationTime_ = 0;
    giveFocusBack();
    hide();
}

void FloatingPanel::giveFocusBack()
{
    const quintptr to = std::exchange(returnFocusTo_, 0);
    // Only while the keyboard is still ours: a user who clicked elsewhere meanwhile keeps that.
    if (to && isVisible() && desktop_.activeWindow() == quintptr(winId()))
        desktop_.activate(to, 0);
}

void FloatingPanel::orderFront(bool makeKey, quint32 userTime)
{
    if (!isVisible())
        show();
    raise();
    if (makeKey && takesKeys_) {
        if (const quintptr active = desktop_.activeWindow(); active && active != quintptr(winId()))
            returnFocusTo_ = active;
        // A panel outside the window manager's care is given the keyboard by the toolkit itself.
        if (userTime && !desktop_.bypassesWindowManager()) {
            activationTime_ = userTime;
            activateWhenShown();
        } else {
            activateWindow();
        }
        // The card chose its own focus (the write card's field); the panel only takes it when
        // nothing inside asked for it.
        if (!focusWidget())
            focusNextChild();
    }
}

void FloatingPanel::activateWhenShown()
{
    // A window manager gives the keyboard only to a window it shows: a panel just shown asks
    // once its first expose says it is on screen.
    QWindow* window = windowHandle();
    if (!activationTime_ || !isVisible() || !window || !window->isExposed())
        return;
    desktop_.activate(quintptr(winId()), std::exchange(activationTime_, 0));
}

void FloatingPanel::waitUntilOnScreen(int ms)
{
    QWindow* window = windowHandle();
    if (!isVisible() || !window || window->isExposed())
        return;
    // The window system answers the map with an expose, and the panel paints as it handles it:
    // the wait ends on the turn after the expose that shows it.
    QEventLoop loop;
    ExposeWatch watch([&] {
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                if (!isVisible() || window->isExposed())
                    loop.quit();
            },
            Qt::QueuedConnection);
    });
    window->installEventFilter(&watch);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    window->removeEventFilter(&watch);
}

} // namespace blumo
