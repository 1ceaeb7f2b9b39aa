#include "platform/x11/X11FloatingWindows.h"

#include "platform/x11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

namespace blumo {

// Without a display the panels simply stay as the toolkit made them.
struct X11FloatingWindows::Panels {
    explicit Panels(const QString& display) : x(display) {}

    x11::Connection x;
    bool shapes = false;

    // Null once the display is gone: no request may be made then.
    Display* dpy() const { return x.isAlive() ? x.display() : nullptr; }
};

X11FloatingWindows::X11FloatingWindows(const QString& display) : x_(std::make_unique<Panels>(display))
{
    int event = 0;
    int error = 0;
    // Without the extension the panels take every click in their box, as before.
    x_->shapes = x_->dpy() && XShapeQueryExtension(x_->dpy(), &event, &error);
}

void X11FloatingWindows::setInputArea(quintptr id, const QList<QRect>& area)
{
    Display* dpy = x_->dpy();
    if (!dpy || !id || !x_->shapes)
        return;
    std::vector<XRectangle> rects;
    rects.reserve(size_t(area.size()));
    for (const QRect& r : area)
        if (!r.isEmpty())
            rects.push_back({short(r.x()), short(r.y()), static_cast<unsigned short>(r.width()),
                             static_cast<unsigned short>(r.height())});
    x11::ErrorTrap trap(dpy);
    XShapeCombineRectangles(dpy, Window(id), ShapeInput, 0, 0, rects.data(), int(rects.size()), ShapeSet, Unsorted);
    // A window manager that frames the panel (even without decorations) takes the clicks on its
    // frame unless the frame is shaped too; not every one copies an input shape to its frame, so
    // we shape the frame ourselves, in its own coordinates.
    const Window root = x_->x.root();
    Window frame = Window(id);
    for (;;) {
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, frame, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == None || parent == root)
            break;
        frame = parent;
    }
    int dx = 0;
    int dy = 0;
    Window child = None;
    if (frame != Window(id) && XTranslateCoordinates(dpy, Window(id), frame, 0, 0, &dx, &dy, &child))
        XShapeCombineRectangles(dpy, frame, ShapeInput, dx, dy, rects.data(), int(rects.size()), ShapeSet, Unsorted);
    XSync(dpy, False);
}

X11FloatingWindows::~X11FloatingWindows() = default;

quintptr X11FloatingWindows::activeWindow()
{
    Display* dpy = x_->dpy();
    if (!dpy)
        return 0;
    x11::ErrorTrap trap(dpy);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    quintptr window = 0;
    if (XGetWindowProperty(dpy, x_->x.root(), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data)
            == Success
        && type == XA_WINDOW && format == 32 && count == 1)
        window = quintptr(*reinterpret_cast<const unsigned long*>(data));
    if (data)
        XFree(data);
    return trap.failed() ? 0 : window;
}

QRect X11FloatingWindows::frameOf(quintptr id)
{
    Display* dpy = x_->dpy();
    if (!dpy || !id)
        return {};
    x11::ErrorTrap trap(dpy);
    XWindowAttributes attributes;
    int x = 0;
    int y = 0;
    Window child = None;
    if (!XGetWindowAttributes(dpy, Window(id), &attributes)
        || !XTranslateCoordinates(dpy, Window(id), x_->x.root(), 0, 0, &x, &y, &child) || trap.failed())
        return {};
    return {x, y, attributes.width, attributes.height};
}

void X11FloatingWindows::activate(quintptr id, quint32 userTime)
{
    Display* dpy = x_->dpy();
    if (!dpy || !id)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(id);
    event.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // from an application, on the user's behalf
    event.xclient.data.l[1] = long(userTime ? userTime : CurrentTime);
    x11::ErrorTrap trap(dpy);
    XSendEvent(dpy, x_->x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(dpy, False);
}

void X11FloatingWindows::makeFloating(quintptr id)
{
    Display* dpy = x_->dpy();
    if (!dpy || !id)
        return;
    const Window window = Window(id);
    const Window root = x_->x.root();
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom desktop = XInternAtom(dpy, "_NET_WM_DESKTOP", False);
    const Atom wanted[] = {
        XInternAtom(dpy, "_NET_WM_STATE_STICKY", False), XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False),
        XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False), XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False)};
    constexpr long allDesktops = 0xFFFFFFFF;

    x11::ErrorTrap trap(dpy);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes) || trap.failed())
        return;
    if (attributes.map_state == IsUnmapped) {
        // Before mapping, the window's own properties are what the window manager reads.
        XChangeProperty(dpy, window, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<const unsigned char*>(wanted),
                        int(std::size(wanted)));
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
