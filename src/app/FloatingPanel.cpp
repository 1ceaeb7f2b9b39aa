#include "app/FloatingPanel.h"

#include "platform/FloatingWindows.h"

#include <QEventLoop>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

namespace blumo {

FloatingPanel::FloatingPanel(FloatingWindows& desktop, QSize size, bool canTakeKeys)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint
                           | (canTakeKeys ? Qt::WindowFlags() : Qt::WindowDoesNotAcceptFocus)),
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
}

void FloatingPanel::setContent(QWidget* content)
{
    layout()->addWidget(content);
}

void FloatingPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    desktop_.makeFloating(quintptr(winId()));
}

void FloatingPanel::orderFront(bool makeKey)
{
    if (!isVisible())
        show();
    raise();
    if (makeKey && takesKeys_) {
        activateWindow();
        // The card chose its own focus (the write card's field); the panel only takes it when
        // nothing inside asked for it.
        if (!focusWidget())
            focusNextChild();
    }
}

void FloatingPanel::waitUntilOnScreen(int ms)
{
    const auto exposed = [this] { return !isVisible() || (windowHandle() && windowHandle()->isExposed()); };
    if (exposed())
        return;
    // The window system answers the map with an expose, and the panel paints as it handles it.
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (exposed())
            loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace blumo
