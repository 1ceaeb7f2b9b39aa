#include "platform/x11/X11Desktop.h"

#include "common/BuildConfig.h"
#include "platform/x11/X11Connection.h"
#include "platform/xdg/DesktopEntries.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <unistd.h>

namespace blumo {

namespace {

// Titles are read up to this many bytes; the cleaning keeps a few thousand characters anyway.
constexpr long maxTitleBytes = 16 * 1024;

struct Property {
    Atom type = None;
    int format = 0;
    QByteArray bytes;
    unsigned long items = 0;
};

} // namespace

struct X11Desktop::Ewmh {
    explicit Ewmh(const QString& display) : x(display) {}

    x11::Connection x;
    Window lastActive = None;
    Atom netActiveWindow = None;
    Atom netWmName = None;
    Atom netWmPid = None;
    Atom netSupportingWmCheck = None;
    Atom utf8String = None;

    Display* dpy() const { return x.display(); }
    bool dead() const { return !x.isAlive(); }

    // One property of a window; absent when it is missing or the window is gone.
    std::optional<Property> property(Window window, Atom name, Atom type, long maxLongs)
    {
        if (dead())
            return std::nullopt;
        // Only requests that wait for a reply are made under these traps, so their errors have
        // arrived by the time they return.
        x11::ErrorTrap trap(dpy(), x11::ErrorTrap::Sync::no);
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(dpy(), window, name, 0, maxLongs, False, type, &actualType, &actualFormat,
                                              &items, &after, &data);
        std::optional<Property> result;
        if (status == Success && !trap.failed() && actualType != None && !dead()) {
            Property p;
            p.type = actualType;
            p.format = actualFormat;
            p.items = items;
            // Format 32 items are longs in memory, whatever their size on the wire.
            const size_t unit = actualFormat == 32 ? sizeof(long) : size_t(actualFormat / 8);
            if (data)
                p.bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(items * unit));
            result = p;
        }
        if (data)
            XFree(data);
        return result;
    }

    std::optional<unsigned long> cardinal(Window window, Atom name, Atom type)
    {
        const auto p = property(window, name, type, 1);
        if (!p || p->format != 32 || p->items < 1)
            return std::nullopt;
        unsigned long value = 0;
        std::memcpy(&value, p->bytes.constData(), sizeof(long));
        return value;
    }

    bool hasWindowManager()
    {
        const auto check = cardinal(x.root(), netSupportingWmCheck, XA_WINDOW);
        return check && *check != None;
    }

    std::optional<Window> activeWindow()
    {
        const auto active = cardinal(x.root(), netActiveWindow, XA_WINDOW);
        if (!active || *active == None)
            return std::nullopt;
        return Window(*active);
    }
};

X11Desktop::X11Desktop(const QString& display) : x_(std::make_unique<Ewmh>(display))
{
    Display* dpy = x_->dpy();
    if (!x_->x.isAlive())
        return;
    x_->netActiveWindow = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    x_->netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    x_->netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    x_->netSupportingWmCheck = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    x_->utf8String = XInternAtom(dpy, "UTF8_STRING", False);
    XSelectInput(dpy, x_->x.root(), PropertyChangeMask);
    x_->x.watch([this] { readEvents(); });
}

X11Desktop::~X11Desktop() = default;

bool x11DisplayReachable()
{
    return x11::Connection(QString()).isAlive();
}

bool X11Desktop::isConnected() const
{
    return x_->x.isAlive();
}

QString X11Desktop::problem() const
{
    if (x_->dead())
        return x_->x.problem();
    if (!x_->hasWindowManager())
        return QStringLiteral("no EWMH window manager is running, so no window is in front");
    return {};
}

void X11Desktop::onLost(std::function<void()> fn)
{
    x_->x.onLost(std::move(fn));
}

void X11Desktop::onActivate(std::function<void()> fn)
{
    observers_.push_back(std::move(fn));
}

void X11Desktop::readEvents()
{
    bool activated = false;
    while (!x_->dead() && XPending(x_->dpy()) > 0) {
        XEvent event;
        XNextEvent(x_->dpy(), &event);
        if (event.type == PropertyNotify && event.xproperty.window == x_->x.root()
            && event.xproperty.atom == x_->netActiveWindow)
            activated = true;
    }
    if (!activated || x_->dead())
        return;
    // The window manager sets the property to None while focus moves; only a real window counts.
    const std::optional<Window> active = x_->activeWindow();
    if (!active || *active == x_->lastActive)
        return;
    x_->lastActive = *active;
    for (const auto& fn : observers_)
        fn();
}

std::optional<FrontApplication> X11Desktop::frontApplication()
{
    if (x_->dead() || !x_->hasWindowManager())
        return std::nullopt;
    const std::optional<Window> window = x_->activeWindow();
    if (!window)
        return std::nullopt;

    FrontApplication app;
    app.window = *window;
    if (const auto pid = x_->cardinal(*window, x_->netWmPid, XA_CARDINAL))
        app.processID = qint64(*pid);

    QString instance;
    QString windowClass;
    {
        x11::ErrorTrap trap(x_->dpy(), x11::ErrorTrap::Sync::no);
        XClassHint hint{nullptr, nullptr};
        const Status ok = XGetClassHint(x_->dpy(), *window, &hint);
        if (ok && !trap.failed()) {
            instance = QString::fromUtf8(hint.res_name ? hint.res_name : "");
            windowClass = QString::fromUtf8(hint.res_class ? hint.res_class : "");
        }
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }
    if (x_->dead())
        return std::nullopt;

    // Our own windows carry our own identifier, so that the filter leaves blumo out; another
    // blumo process (the command line beside the companion) is known by its window class.
    const bool ours = app.processID == qint64(getpid())
        || windowClass.compare(QLatin1String("blumo"), Qt::CaseInsensitive) == 0
        || instance.compare(QLatin1String("blumo"), Qt::CaseInsensitive) == 0;
    if (ours) {
        app.bundleID = QString::fromUtf8(build::appID);
        app.localizedName = QStringLiteral("blumo");
        return app;
    }
    if (windowClass.isEmpty() && instance.isEmpty())
        return app; // no identifier: the watcher treats it like a skipped application

    if (!entries_)
        entries_ = std::make_unique<DesktopEntries>();
    if (const auto entry = entries_->find(instance, windowClass)) {
        app.bundleID = entry->id;
        app.localizedName = entry->name.isEmpty() ? windowClass : entry->name;
    } else {
        app.bundleID = windowClass.isEmpty() ? instance : windowClass;
        app.localizedName = app.bundleID;
    }
    return app;
}

std::optional<QString> X11Desktop::focusedWindowTitle(const FrontApplication& app)
{
    if (x_->dead() || app.window == 0)
        return std::nullopt;
    const Window window = Window(app.window);
    const long maxLongs = maxTitleBytes / 4;
    if (const auto name = x_->property(window, x_->netWmName, x_->utf8String, maxLongs);
        name && name->type == x_->utf8String && name->format == 8)
        return QString::fromUtf8(name->bytes);

    const auto legacy = x_->property(window, XA_WM_NAME, AnyPropertyType, maxLongs);
    if (!legacy) {
        // Missing property on a live window: a window without a title.
        x11::ErrorTrap trap(x_->dpy(), x11::ErrorTrap::Sync::no);
        XWindowAttributes attributes;
        const bool alive = XGetWindowAttributes(x_->dpy(), window, &attributes) && !trap.failed();
        return alive && !x_->dead() ? std::optional<QString>(QString()) : std::nullopt;
    }
    if (legacy->format != 8)
        return QString();
    if (legacy->type == XA_STRING)
        return QString::fromLatin1(legacy->bytes);
    if (legacy->type == x_->utf8String)
        return QString::fromUtf8(legacy->bytes);
    // COMPOUND_TEXT and friends: let Xlib turn it into UTF-8.
    QByteArray bytes = legacy->bytes;
    XTextProperty text;
    text.value = reinterpret_cast<unsigned char*>(bytes.data());
    text.encoding = legacy->type;
    text.format = 8;
    text.nitems = legacy->items;
    char** list = nullptr;
    int count = 0;
    QString title;
    if (Xutf8TextPropertyToTextList(x_->dpy(), &text, &list, &count) >= Success && list) {
        for (int i = 0; i < count; ++i)
            title += QString::fromUtf8(list[i]);
        XFreeStringList(list);
    }
    return title;
}

} // namespace blumo
