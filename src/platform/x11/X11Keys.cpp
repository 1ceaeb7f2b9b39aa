#include "platform/x11/X11Keys.h"

#include "platform/x11/KeyTranslator.h"
#include "platform/x11/X11Connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <vector>

namespace blumo {

using x11::ErrorTrap;

struct X11Keys::Keyboard {
    explicit Keyboard(const QString& display) : x(display) {}

    x11::Connection x;
    // Why the companion key cannot be watched on a live display; empty when it can.
    QString problem;
    int xiOpcode = -1;
    int xkbEventBase = -1;

    KeyTranslator translator{0};
    std::function<void(const KeyEvent&)> onKey;
    bool listening = false;
    // Modifier locks and the keyboard group, as XKB last told us.
    unsigned lockedMods = 0;
    int group = 0;
    // The server's 32-bit millisecond clock, widened so that its wrap every 49 days is no jump.
    Time lastTime = 0;
    quint64 timeEpoch = 0;

    std::function<void()> onEscape;
    bool escapeGrabbed = false;
    KeyCode escapeKeycode = 0;
    unsigned numLockMask = 0;
    bool escapeDown = false;

    Display* dpy() const { return x.display(); }
    Window root() const { return x.root(); }
    bool dead() const { return !x.isAlive(); }

    unsigned findNumLockMask() const
    {
        const KeyCode numLock = XKeysymToKeycode(dpy(), XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(dpy());
        unsigned mask = 0;
        if (map && numLock != 0) {
            for (int modifier = 0; modifier < 8; ++modifier)
                for (int k = 0; k < map->max_keypermod; ++k)
                    if (map->modifiermap[modifier * map->max_keypermod + k] == numLock)
                        mask = 1u << modifier;
        }
        if (map)
            XFreeModifiermap(map);
        return mask;
    }

    double seconds(Time time)
    {
        if (time < lastTime && lastTime - time > 0x80000000UL)
            timeEpoch += quint64(1) << 32;
        lastTime = time;
        return double(timeEpoch + time) / 1000.0;
    }

    // The grab must hold whatever Caps Lock and Num Lock are doing.
    std::vector<unsigned> escapeModifierVariants() const
    {
        std::vector<unsigned> variants{0, LockMask};
        if (numLockMask != 0) {
            variants.push_back(numLockMask);
            variants.push_back(numLockMask | LockMask);
        }
        return variants;
    }
};

X11Keys::X11Keys(const QString& companionKey, const QString& display) : x_(std::make_unique<Keyboard>(display))
{
    const unsigned long companion = KeyTranslator::companionKeysym(companionKey);
    x_->translator = KeyTranslator(companion);
    Display* dpy = x_->dpy();
    if (!dpy)
        return;
    if (companion == 0)
        x_->problem = QStringLiteral("the setting hotkey.key is \"%1\"; it may be Control_R, Super_R, Alt_R or Menu")
                          .arg(companionKey);
    else if (XKeysymToKeycode(dpy, companion) == 0)
        x_->problem = QStringLiteral("this keyboard has no %1 key (the setting hotkey.key)").arg(companionKey);

    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &x_->xiOpcode, &event, &error)
        || XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        x_->xiOpcode = -1;
        x_->problem = QStringLiteral("the X server has no XInput 2.2, so keys cannot be watched");
    }
    int xkbOpcode = 0;
    int xkbError = 0;
    int xkbMajor = XkbMajorVersion;
    int xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(dpy, &xkbOpcode, &x_->xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
        XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                              XkbModifierLockMask | XkbGroupStateMask);
        XkbStateRec state;
        if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) {
            x_->lockedMods = state.locked_mods;
            x_->group = state.group;
        }
        // A held Escape then repeats as presses alone, which are easy to tell from new presses.
        XkbSetDetectableAutoRepeat(dpy, True, nullptr);
    } else {
        x_->xkbEventBase = -1;
    }
    x_->x.watch([this] { readEvents(); });
}

X11Keys::~X11Keys()
{
    unregisterEscape();
}

QString X11Keys::problem() const
{
    return x_->dead() ? x_->x.problem() : x_->problem;
}

QString X11Keys::check(const QString& companionKey, const QString& display)
{
    X11Keys keys(companionKey, display);
    keys.start([](const KeyEvent&) {});
    return keys.problem();
}

bool X11Keys::start(std::function<void(const KeyEvent&)> fn)
{
    if (x_->dead() || x_->xiOpcode < 0 || !x_->problem.isEmpty())
        return false;
    x_->onKey = std::move(fn);
    if (!x_->listening) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonPress);
        // Master devices only: each physical event once, not once more per slave keyboard.
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        ErrorTrap trap(x_->dpy());
        XISelectEvents(x_->dpy(), x_->root(), &mask, 1);
        if (trap.failed() || x_->dead()) {
            x_->problem = QStringLiteral("the X server refused to report keys");
            return false;
        }
        x_->listening = true;
        x_->x.readQueuedSoon();
    }
    return true;
}

void X11Keys::deliverPending()
{
    if (x_->listening && !x_->dead())
        readEvents();
}

void X11Keys::setHandler(std::function<void()> onPressed)
{
    x_->onEscape = std::move(onPressed);
}

bool X11Keys::registerEscape()
{
    if (x_->dead())
        return false;
    if (x_->escapeGrabbed)
        return true;
    x_->escapeKeycode = XKeysymToKeycode(x_->dpy(), XK_Escape);
    if (x_->escapeKeycode == 0)
        return false;
    x_->numLockMask = x_->findNumLockMask();
    bool failed = false;
    {
        ErrorTrap trap(x_->dpy());
        for (const unsigned modifiers : x_->escapeModifierVariants())
            XGrabKey(x_->dpy(), x_->escapeKeycode, modifiers, x_->root(), False, GrabModeAsync, GrabModeAsync);
        failed = trap.failed();
        // Another client holds Escape: let go of whatever part we did get.
        if (failed)
            for (const unsigned modifiers : x_->escapeModifierVariants())
                XUngrabKey(x_->dpy(), x_->escapeKeycode, modifiers, x_->root());
    }
    x_->escapeGrabbed = !failed && !x_->dead();
    x_->escapeDown = false;
    x_->x.readQueuedSoon();
    return x_->escapeGrabbed;
}

void X11Keys::unregisterEscape()
{
    if (!x_->escapeGrabbed)
        return;
    x_->escapeGrabbed = false;
    if (x_->dead())
        return;
    ErrorTrap trap(x_->dpy());
    for (const unsigned modifiers : x_->escapeModifierVariants())
        XUngrabKey(x_->dpy(), x_->escapeKeycode, modifiers, x_->root());
}

void X11Keys::readEvents()
{
    // What to report once the queue is drained, so that a callback may grab or release Escape:
    // a key event, or (without one) a press of the Escape hot key.
    struct Step {
        std::optional<KeyEvent> key;
    };
    std::vector<Step> steps;
    Keyboard& c = *x_;
    while (!c.dead() && XPending(c.dpy()) > 0) {
        XEvent event;
        XNextEvent(c.dpy(), &event);
        if (event.type == GenericEvent && event.xcookie.extension == c.xiOpcode
            && XGetEventData(c.dpy(), &event.xcookie)) {
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            const bool capsLocked = c.lockedMods & LockMask;
            const auto keycode = unsigned(raw->detail);
            std::optional<KeyEvent> key;
            if (raw->evtype == XI_RawKeyPress) {
                const unsigned long keysym = XkbKeycodeToKeysym(c.dpy(), KeyCode(keycode), c.group, 0);
                key = c.translator.press(keycode, keysym, capsLocked);
            } else if (raw->evtype == XI_RawKeyRelease) {
                key = c.translator.release(keycode, capsLocked);
            } else if (raw->evtype == XI_RawButtonPress) {
                // Buttons 4 to 7 are the wheel; all of them make a chord with a held key.
                key = KeyEvent{KeyEvent::Type::pointer, 0, 0, {}, std::nullopt};
            }
            if (key) {
                key->time = c.seconds(raw->time);
                key->displayTime = quint32(raw->time);
            }
            XFreeEventData(c.dpy(), &event.xcookie);
            // While Escape is grabbed it belongs to the hot key alone, as a hot key's press
            // never reaches the key monitors.
            const bool grabbedEscape = c.escapeGrabbed && key && key->keyCode == escapeKeyCode;
            if (key && !grabbedEscape)
                steps.push_back({key});
        } else if (c.xkbEventBase >= 0 && event.type == c.xkbEventBase) {
            const auto* xkb = reinterpret_cast<const XkbEvent*>(&event);
            if (xkb->any.xkb_type == XkbStateNotify) {
                c.lockedMods = xkb->state.locked_mods;
                c.group = xkb->state.group;
            }
        } else if (event.type == KeyPress && c.escapeGrabbed && event.xkey.keycode == c.escapeKeycode) {
            if (!c.escapeDown)
                steps.push_back({std::nullopt});
            c.escapeDown = true;
        } else if (event.type == KeyRelease && event.xkey.keycode == c.escapeKeycode) {
            c.escapeDown = false;
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
    }
    for (const Step& step : steps) {
        if (step.key) {
            if (c.onKey)
                c.onKey(*step.key);
        } else if (c.onEscape) {
            c.onEscape();
        }
    }
}

} // namespace blumo
