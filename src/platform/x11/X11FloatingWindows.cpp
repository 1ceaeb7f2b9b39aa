#include "platform/x11/X11FloatingWindows.h"

#include "platform/x11/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace blumo {

struct X11FloatingWindows::Connection {
    Display* dpy = nullptr;
    ~Connection()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
};

X11FloatingWindows::X11FloatingWindows(const QString& display) : x_(std::make_unique<Connection>())
{
    QString problem; // the panels simply stay as the toolkit made them
    x_->dpy = x11::openDisplay(display, problem);
}

X11FloatingWindows::~X11FloatingWindows() = default;

void X11FloatingWindows::makeFloating(quintptr id)
{
    Display* dpy = x_->dpy;
    if (!dpy || !id)
        return;
    const Window window = Window(id);
    const Window root = DefaultRootWindow(dpy);
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom desktop = XInternAtom(dpy, "_NET_WM_DESKTOP", False);
    const Atom wanted[] = {XInternAtom(dpy, "_NET_WM_STATE_STICKY", False),
                           XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False),
                           XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False)};
    constexpr long allDesktops = 0xFFFFFFFF;

    x11::ErrorTrap trap(dpy);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes) || trap.failed())
        return;
    if (attributes.map_state == IsUnmapped) {
        // Before mapping, the window's own properties are what the window manager reads.
        XChangeProperty(dpy, window, state, XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(wanted), int(std::size(wanted)));
        XChangeProperty(dpy, window, desktop, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    } else {
        // Once mapped, only the window manager may change them: ask it.
        auto ask = [&](Atom type, long a, long b, long c) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = type;
            event.xclient.format = 32;
            event.xclient.data.l[0] = a;
            event.xclient.data.l[1] = b;
            event.xclient.data.l[2] = c;
            event.xclient.data.l[3] = 1; // from an application
            XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        };
        constexpr long add = 1;
        ask(state, add, long(wanted[0]), long(wanted[1]));
        ask(state, add, long(wanted[2]), long(wanted[3]));
        ask(desktop, allDesktops, 0, 0);
    }
    XSync(dpy, False);
}

} // namespace blumo
