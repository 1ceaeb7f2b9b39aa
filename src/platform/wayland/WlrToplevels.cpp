#include "platform/wayland/WlrToplevels.h"

#include "platform/xdg/AppIdentity.h"
#include "platform/xdg/DesktopEntries.h"
#include "platform/xdg/ReportedWindow.h"

#include "wlr-foreign-toplevel-client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <poll.h>

namespace blumo {

namespace {

// The compositor answers a round trip at once; one that does not within this time is treated as
// gone rather than waited for.
constexpr int roundtripMs = 2000;
constexpr uint32_t highestVersion = 3;

struct Toplevel {
    WlrToplevels::Connection* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    quint64 serial = 0;
    QString title;
    QString appId;
    bool activated = false;
    // Changes take effect together at the compositor's "done".
    std::optional<QString> nextTitle;
    std::optional<QString> nextAppId;
    std::optional<bool> nextActivated;
};

QString fromProtocol(const char* text, qsizetype most)
{
    return blumo::boundedText(QString::fromUtf8(text ? text : ""), most);
}

} // namespace

struct WlrToplevels::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::vector<std::unique_ptr<Toplevel>> toplevels;
    Toplevel* active = nullptr;
    quint64 nextSerial = 1;
    bool activeChanged = false;
    bool dead = false;
    QString problem;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Connection()
    {
        notifier.reset();
        for (auto& t : toplevels)
            zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
        if (manager)
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    void lose(const QString& why)
    {
        dead = true;
        problem = why;
        if (notifier)
            notifier->setEnabled(false);
        if (active)
            activeChanged = true;
        active = nullptr;
    }

    void remove(Toplevel* t)
    {
        if (active == t) {
            active = nullptr;
            activeChanged = true;
        }
        zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
        std::erase_if(toplevels, [t](const auto& p) { return p.get() == t; });
    }

    // One sync request answered, waiting at most roundtripMs; false when the compositor is gone
    // or silent.
    bool roundtrip()
    {
        bool done = false;
        wl_callback* callback = wl_display_sync(display);
        static const wl_callback_listener listener{[](void* data, wl_callback* cb, uint32_t) {
            *static_cast<bool*>(data) = true;
            wl_callback_destroy(cb);
        }};
        wl_callback_add_listener(callback, &listener, &done);
        const QDeadlineTimer deadline(roundtripMs);
        while (!done) {
            while (wl_display_prepare_read(display) != 0)
                if (wl_display_dispatch_pending(display) < 0)
                    return false;
            if (done) {
                wl_display_cancel_read(display);
                break;
            }
            if (wl_display_flush(display) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(display);
                return false;
            }
            pollfd fd{wl_display_get_fd(display), POLLIN, 0};
            const int ready = poll(&fd, 1, int(deadline.remainingTime()));
            if (ready <= 0) {
                wl_display_cancel_read(display);
                wl_callback_destroy(callback); // nothing may answer into this frame later
                return false;
            }
            if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
                return false;
        }
        return true;
    }

    // --- the protocol's events ---

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* c = static_cast<Connection*>(data);
        if (c->manager || std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0)
            return;
        c->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, highestVersion)));
        static const zwlr_foreign_toplevel_manager_v1_listener listener{&Connection::toplevel, &Connection::finished};
        zwlr_foreign_toplevel_manager_v1_add_listener(c->manager, &listener, c);
    }

    static void globalRemove(void*, wl_registry*, uint32_t) {}

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* c = static_cast<Connection*>(data);
        auto t = std::make_unique<Toplevel>();
        t->owner = c;
        t->handle = handle;
        t->serial = c->nextSerial++;
        static const zwlr_foreign_toplevel_handle_v1_listener listener{
            &Connection::title, &Connection::appId, &Connection::output, &Connection::output,
            &Connection::state, &Connection::done,  &Connection::closed, &Connection::parent};
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, t.get());
        c->toplevels.push_back(std::move(t));
    }

    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager)
    {
        auto* c = static_cast<Connection*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        c->manager = nullptr;
        c->problem = QStringLiteral("the compositor stopped reporting its windows");
    }

    static void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text)
    {
        static_cast<Toplevel*>(data)->nextTitle = fromProtocol(text, maxTitleLength);
    }

    static void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text)
    {
        static_cast<Toplevel*>(data)->nextAppId = fromProtocol(text, maxAppIdLength);
    }

    static void output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

    static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
    {
        bool activated = false;
        const auto* s = static_cast<const uint32_t*>(states->data);
        for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
            activated = activated || s[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        static_cast<Toplevel*>(data)->nextActivated = activated;
    }

    static void done(void* data, zwlr_foreign_toplevel_handle_v1*)
    {
        auto* t = static_cast<Toplevel*>(data);
        Connection* c = t->owner;
        if (t->nextTitle)
            t->title = *std::exchange(t->nextTitle, std::nullopt);
        if (t->nextAppId)
            t->appId = *std::exchange(t->nextAppId, std::nullopt);
        if (t->nextActivated) {
            t->activated = *std::exchange(t->nextActivated, std::nullopt);
            if (t->activated && c->active != t) {
                c->active = t;
                c->activeChanged = true;
            } else if (!t->activated && c->active == t) {
                c->active = nullptr;
                c->activeChanged = true;
            }
        }
    }

    static void closed(void* data, zwlr_foreign_toplevel_handle_v1*)
    {
        auto* t = static_cast<Toplevel*>(data);
        t->owner->remove(t);
    }
};

WlrToplevels::WlrToplevels(const QString& display) : wl_(std::make_unique<Connection>())
{
    const QByteArray name = display.toUtf8();
    wl_->display = wl_display_connect(display.isEmpty() ? nullptr : name.constData());
    if (!wl_->display) {
        wl_->dead = true;
        wl_->problem = QStringLiteral("cannot connect to the Wayland compositor");
        return;
    }
    wl_->registry = wl_display_get_registry(wl_->display);
    static const wl_registry_listener listener{&Connection::global, &Connection::globalRemove};
    wl_registry_add_listener(wl_->registry, &listener, wl_.get());
    // The first round trip lists the globals; the second brings the toplevels that exist.
    if (!wl_->roundtrip() || (wl_->manager && !wl_->roundtrip())) {
        wl_->lose(QStringLiteral("the Wayland compositor did not answer"));
        return;
    }
    if (!wl_->manager) {
        wl_->problem =
            QStringLiteral("the compositor does not report its windows (no wlr-foreign-toplevel-management)");
        return;
    }
    wl_->activeChanged = false;
    if (QCoreApplication::instance()) {
        wl_->notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(wl_->display), QSocketNotifier::Read);
        QObject::connect(wl_->notifier.get(), &QSocketNotifier::activated, wl_->notifier.get(),
                         [this] { readEvents(); });
    }
}

WlrToplevels::~WlrToplevels() = default;

QString WlrToplevels::problem() const
{
    return wl_->problem;
}

int WlrToplevels::toplevelCount() const
{
    return int(wl_->toplevels.size());
}

void WlrToplevels::onActivate(std::function<void()> fn)
{
    observers_.push_back(std::move(fn));
}

void WlrToplevels::readEvents()
{
    wl_display* d = wl_->display;
    if (wl_->dead)
        return;
    bool ok = true;
    while (ok && wl_display_prepare_read(d) != 0)
        ok = wl_display_dispatch_pending(d) >= 0;
    ok = ok && wl_display_read_events(d) >= 0 && wl_display_dispatch_pending(d) >= 0;
    if (!ok)
        wl_->lose(QStringLiteral("the Wayland compositor went away"));
    else
        wl_display_flush(d);
    if (!std::exchange(wl_->activeChanged, false))
        return;
    for (const auto& fn : observers_)
        fn();
}

std::optional<FrontApplication> WlrToplevels::frontApplication()
{
    if (wl_->dead || !wl_->active)
        return std::nullopt;
    if (!entries_)
        entries_ = std::make_unique<DesktopEntries>();
    FrontApplication app = applicationFor(*entries_, wl_->active->appId, {}, 0);
    app.window = wl_->active->serial;
    return app;
}

std::optional<QString> WlrToplevels::focusedWindowTitle(const FrontApplication& app)
{
    for (const auto& t : wl_->toplevels)
        if (t->serial == app.window)
            return t->title;
    return std::nullopt;
}

} // namespace blumo
