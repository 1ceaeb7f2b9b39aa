#include "platform/x11/X11Connection.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <X11/Xlib.h>

namespace blumo::x11 {

namespace {

int trappedErrors = 0;

int countError(Display*, XErrorEvent*)
{
    ++trappedErrors;
    return 0;
}

// Xlib's own handler prints a line before the exit handler runs; the loss is reported as a
// problem in words instead.
int quietIOError(Display*)
{
    return 0;
}

Display* openDisplay(const QString& display, QString& problem)
{
    const QByteArray name = display.toLocal8Bit();
    Display* dpy = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!dpy)
        problem = QStringLiteral("cannot open the X display %1")
                      .arg(name.isEmpty() ? qEnvironmentVariable("DISPLAY", QStringLiteral("(DISPLAY is not set)"))
                                          : display);
    return dpy;
}

} // namespace

ErrorTrap::ErrorTrap(Display* dpy, Sync sync)
    : dpy_(dpy), sync_(sync), previous_(reinterpret_cast<std::uintptr_t>(XSetErrorHandler(countError)))
{
    trappedErrors = 0;
}

ErrorTrap::~ErrorTrap()
{
    if (sync_ == Sync::yes)
        XSync(dpy_, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
}

bool ErrorTrap::failed()
{
    if (sync_ == Sync::yes)
        XSync(dpy_, False);
    return trappedErrors > 0;
}

Connection::Connection(const QString& display)
{
    XSetIOErrorHandler(quietIOError);
    dpy_ = openDisplay(display, problem_);
    if (!dpy_)
        return;
    XSetIOErrorExitHandler(dpy_, &Connection::lost, this);
    root_ = DefaultRootWindow(dpy_);
}

Connection::~Connection()
{
    notifier_.reset();
    // A display that went away is closed already, as far as the server is concerned; Xlib's
    // memory for it is let go with the process.
    if (isAlive())
        XCloseDisplay(dpy_);
}

void Connection::watch(std::function<void()> readEvents)
{
    readEvents_ = std::move(readEvents);
    if (!isAlive())
        return;
    // What the owner asked for on the way here goes out before the first wait for events.
    XFlush(dpy_);
    if (!QCoreApplication::instance() || notifier_)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        if (readEvents_)
            readEvents_();
    });
}

void Connection::readQueuedSoon()
{
    if (notifier_ && isAlive() && XQLength(dpy_) > 0)
        QMetaObject::invokeMethod(
            notifier_.get(),
            [this] {
                if (readEvents_)
                    readEvents_();
            },
            Qt::QueuedConnection);
}

// Called from inside Xlib instead of exiting the process: stop reading the socket, and let the
// owner know on the next turn of the loop, outside Xlib.
void Connection::lost(Display*, void* self)
{
    auto* c = static_cast<Connection*>(self);
    c->lost_ = true;
    c->problem_ = QStringLiteral("the X display went away");
    if (c->notifier_) {
        c->notifier_->setEnabled(false);
        if (c->tellLost_)
            QMetaObject::invokeMethod(c->notifier_.get(), c->tellLost_, Qt::QueuedConnection);
    }
}

} // namespace blumo::x11
