/*
 * Records activation requests and raw key presses arriving on an X connection of its own. The
 * constructor selects the events on the root window, and Xlib queues them until read() drains the
 * queue into two lists that only grow. Both queries call read() first, so no thread or event loop
 * is involved. When the display can't be opened, the lists stay empty.
 */
#include "DisplayWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace blumo::test {

// Defined here so that Xlib's macros, such as None, stay out of the header.
struct DisplayWatch::Connection {
    Display* dpy = nullptr;
    int xiOpcode = -1;
    Atom activeWindow = None;
    QList<Activation> activations;
    QList<std::pair<unsigned, quint32>> presses; // key code, time
    ~Connection()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
};

DisplayWatch::DisplayWatch() : x_(std::make_unique<Connection>())
{
    x_->dpy = XOpenDisplay(nullptr);
    if (!x_->dpy)
        return;
    const Window root = DefaultRootWindow(x_->dpy);
    // False creates the atom if nobody has yet, so the comparison in read() works whichever
    // program starts first.
    x_->activeWindow = XInternAtom(x_->dpy, "_NET_ACTIVE_WINDOW", False);
    // Requests to the window manager are sent to the root window for redirect and notify alike.
    XSelectInput(x_->dpy, root, SubstructureNotifyMask);
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    // XInput 2 wants the version agreed before other requests. Without the extension only key
    // presses go unrecorded.
    if (XQueryExtension(x_->dpy, "XInputExtension", &x_->xiOpcode, &event, &error)
        && XIQueryVersion(x_->dpy, &major, &minor) == Success) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
        XISelectEvents(x_->dpy, root, &mask, 1);
    }
    // Waits until the server has handled the selections, so events from here on are caught.
    XSync(x_->dpy, False);
}

// Must stand where Connection is complete, as the unique_ptr deletes it.
DisplayWatch::~DisplayWatch() = default;

bool DisplayWatch::isOpen() const
{
    return x_->dpy != nullptr;
}

void DisplayWatch::read()
{
    if (!x_->dpy)
        return;
    // A round trip: events the server sent before answering are queued when the loop starts; False
    // keeps them.
    XSync(x_->dpy, False);
    while (XPending(x_->dpy)) {
        XEvent event;
        XNextEvent(x_->dpy, &event);
        if (event.type == ClientMessage && event.xclient.message_type == x_->activeWindow) {
            x_->activations.append(
                {quint64(event.xclient.window), event.xclient.data.l[0], quint32(event.xclient.data.l[1])});
        } else if (event.type == GenericEvent && event.xcookie.extension == x_->xiOpcode
                   && XGetEventData(x_->dpy, &event.xcookie)) {
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            if (raw->evtype == XI_RawKeyPress)
                x_->presses.append({unsigned(raw->detail), quint32(raw->time)});
            // Pairs with the successful XGetEventData in the condition; raw must not be used after
            // it.
            XFreeEventData(x_->dpy, &event.xcookie);
        }
    }
}

QList<DisplayWatch::Activation> DisplayWatch::activations()
{
    read();
    return x_->activations;
}

QList<quint32> DisplayWatch::presses(const QString& keysym)
{
    read();
    QList<quint32> times;
    if (!x_->dpy)
        return times;
    // Presses are stored by key code, so keysyms on one key, such as "a" and "A", give the same
    // times.
    const KeyCode code = XKeysymToKeycode(x_->dpy, XStringToKeysym(keysym.toLatin1().constData()));
    for (const auto& [key, time] : x_->presses)
        if (key == code)
            times.append(time);
    return times;
}

} // namespace blumo::test
