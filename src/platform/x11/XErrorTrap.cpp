#include "platform/x11/XErrorTrap.h"

#include <X11/Xlib.h>

namespace blumo::x11 {

namespace {

int trappedErrors = 0;

int countError(Display*, XErrorEvent*)
{
    ++trappedErrors;
    return 0;
}

} // namespace

ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy), previous_(reinterpret_cast<std::uintptr_t>(XSetErrorHandler(countError)))
{
    trappedErrors = 0;
}

ErrorTrap::~ErrorTrap()
{
    XSync(dpy_, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
}

bool ErrorTrap::failed()
{
    XSync(dpy_, False);
    return trappedErrors > 0;
}

Display* openDisplay(const QString& display, QString& problem)
{
    const QByteArray name = display.toLocal8Bit();
    Display* dpy = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!dpy)
        problem = QStringLiteral("cannot open the X display %1")
                      .arg(name.isEmpty() ? qEnvironmentVariable("DISPLAY", QStringLiteral("(DISPLAY is not set)")) : display);
    return dpy;
}

} // namespace blumo::x11
