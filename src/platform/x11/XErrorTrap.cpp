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

} // namespace blumo::x11
