/*
 * Hosts the jar view in a top-level window that outlives being closed, and carries its geometry
 * across runs through the settings. showAndRaise places the window on its first call, from the
 * stored geometry or else centred; after that, moves and resizes schedule a delayed save and
 * hiding saves at once. placed_ guards both kinds of save, so events that arrive before the first
 * placement cannot overwrite the stored geometry. The toast is an optional overlay outside the
 * layout, positioned by hand when it changes and when the window is resized.
 */
#include "views/JarWindow.h"

#include "input/CompanionKey.h"
#include "views/JarView.h"
#include "views/ToastRow.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace blumo {

JarWindow::JarWindow(IdeaServices ideas, Settings& settings, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings), scheduler_(scheduler), view_(new JarView(ideas))
{
    setWindowTitle(QStringLiteral("blumo"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // Closing hides: the application keeps the window for the next time.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // The window opens ready for typing what the idea was about.
    view_->searchField()->edit()->setFocus(Qt::OtherFocusReason);
}

JarWindow::~JarWindow() = default;

void JarWindow::showToastsOf(BlumoModel& model)
{
    if (toast_)
        return;
    toast_ = new ToastRow(model, BlumoModel::ToastPlace::jarWindow, toastWidth, ui::card, this);
    connect(toast_, &ToastRow::changed, this, &JarWindow::placeToast);
    placeToast();
}

void JarWindow::placeToast()
{
    if (!toast_ || toast_->isHidden())
        return;
    toast_->adjustSize();
    // The margin is kept on both sides: at the first size of 520 by 640 the toast may take at most
    // 484 by 604.
    QRect frame(QPoint(), toast_->sizeHint().boundedTo(size() - QSize(2 * toastMargin, 2 * toastMargin)));
    frame.moveCenter(rect().center());
    frame.moveBottom(rect().bottom() - toastMargin);
    toast_->setGeometry(frame);
    toast_->raise();
}

void JarWindow::placeFirstTime()
{
    if (placed_)
        return;
    placed_ = true;
    const QString saved = settings::jarWindowGeometry.read(settings_);
    // restoreGeometry returns false for data it cannot read, so a damaged setting falls through to
    // the centred placement just as an absent one does.
    if (!saved.isEmpty() && restoreGeometry(QByteArray::fromBase64(saved.toLatin1())))
        return;
    resize(firstSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), firstSize);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void JarWindow::showAndRaise()
{
    placeFirstTime();
    view_->setKeyLabel(companionKeyWords(companionKeySetting.read(settings_)).label);
    // Only the minimized bit is cleared, so a window that was maximized before comes back
    // maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void JarWindow::saveSoon()
{
    if (!placed_ || !isVisible())
        return;
    // A drag moves the window many times a second; the place is written once it rests.
    pendingSave_ = scheduler_.after(saveDelay, [this] { save(); });
}

void JarWindow::save()
{
    // A save from hideEvent may come while a delayed one is waiting; cancelling it avoids a second
    // run for the same geometry.
    pendingSave_.cancel();
    const QString geometry = QString::fromLatin1(saveGeometry().toBase64());
    if (geometry != settings::jarWindowGeometry.read(settings_))
        settings::jarWindowGeometry.write(settings_, geometry);
}

void JarWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    saveSoon();
}

void JarWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeToast();
    saveSoon();
}

void JarWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (placed_)
        save();
}

} // namespace blumo
