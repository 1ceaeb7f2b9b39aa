/*
 * Has KWin run a small script that reports the active window, and answers questions from the last
 * report. Making a Link does the whole exchange at once: it exports itself on the bus, writes the
 * script to a temporary file, then has KWin unload an old copy, load the new one and start it.
 * From then on the script calls windowChanged(), which fills the ReportedWindow that the outer
 * class reads, so no later question goes to KWin. Each step that fails leaves its reason in
 * `problem` and ends the exchange, with the object still usable.
 */
#include "platform/kde/KWinContext.h"

#include "platform/xdg/ReportedWindow.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace blumo {

namespace {

// Holds for each call by itself: load() makes up to three, one after the other.
constexpr int answerMs = 1000;

// KWin 5 names the active window a client, KWin 6 a window; the script speaks both.
const char* scriptTemplate = R"JS(// blumo: tells blumo the active window's names (never its contents).
(function () {
    var service = "%1", path = "%2", iface = "%3";
    function text(v) { return v === undefined || v === null ? "" : String(v); }
    function active() { return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient; }
    function report() {
        var w = active();
        if (!w) { callDBus(service, path, iface, "windowChanged", "", "", "", ""); return; }
        callDBus(service, path, iface, "windowChanged", text(w.resourceClass), text(w.desktopFileName), text(w.caption), text(w.pid));
    }
    var watched = [];
    function watch(w) {
        if (!w || watched.indexOf(w) >= 0 || !w.captionChanged) return;
        watched.push(w);
        w.captionChanged.connect(function () { if (active() === w) report(); });
    }
    var activated = workspace.windowActivated || workspace.clientActivated;
    activated.connect(function (w) { watch(w); report(); });
    watch(active());
    report();
})();
)JS";

} // namespace

// The object KWin's script calls; loads the script and follows KWin's answers.
class KWinContext::Link : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.blumo.KWinContext")

public:
    // The object is registered before load(), because the script reports the active window as soon
    // as it starts and would otherwise find nothing at this path.
    explicit Link(QDBusConnection bus) : bus_(std::move(bus))
    {
        if (!bus_.isConnected()) {
            problem = QStringLiteral("there is no session bus to reach KWin on");
            return;
        }
        // Of all the slots only windowChanged() is marked Q_SCRIPTABLE, so it is the only one the
        // bus can call.
        if (!bus_.registerObject(path, this, QDBusConnection::ExportScriptableSlots)) {
            problem = QStringLiteral("another blumo already follows KWin's windows on this bus");
            return;
        }
        load();
    }

    ~Link() override
    {
        // Set once KWin has taken the script, even if start failed, so such a script is unloaded
        // too.
        if (loaded_)
            call(QStringLiteral("unloadScript"), {scriptName});
        if (bus_.isConnected())
            bus_.unregisterObject(path);
    }

    void load()
    {
        // The script reaches us by our connection's own name: nothing else can answer there.
        static const QRegularExpression uniqueName(QStringLiteral("^:[0-9]+\\.[0-9]+$"));
        const QString me = bus_.baseService();
        // The name is pasted unescaped into a JavaScript string. A name like ":1.42" matches; one
        // with a quote in it would not.
        if (!uniqueName.match(me).hasMatch()) {
            problem = QStringLiteral("the session bus gave blumo no name KWin could call back");
            return;
        }
        file_.setFileTemplate(QDir::tempPath() + QStringLiteral("/blumo-kwin-XXXXXX.js"));
        // KWin opens the file by its name, so the text has to be flushed to disk before loadScript
        // is called.
        if (!file_.open() || file_.write(script(me).toUtf8()) < 0 || !file_.flush()) {
            problem = QStringLiteral("cannot write the script for KWin");
            return;
        }
        // A script left by an earlier blumo of this session goes first.
        if (const QDBusMessage unloaded = call(QStringLiteral("unloadScript"), {scriptName});
            unloaded.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || unloaded.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) {
            // Only these two errors end the attempt, as KWin is absent or silent. Any other
            // outcome, such as there being no old script, lets the loading go on.
            answered(unloaded);
            return;
        }
        const QDBusMessage loaded = call(QStringLiteral("loadScript"), {file_.fileName(), scriptName});
        if (!answered(loaded))
            return;
        // A reply can still be a refusal: KWin answers with a number for the script, negative when
        // it did not take it.
        if (loaded.arguments().value(0).toInt() < 0) {
            problem = QStringLiteral("KWin refused blumo's script");
            return;
        }
        loaded_ = true;
        if (answered(call(QStringLiteral("start"), {})))
            problem.clear();
    }

    // Blocks the calling thread without running its event loop, so a windowChanged() that arrives
    // meanwhile is handled only after control is back in the loop.
    QDBusMessage call(const QString& method, const QVariantList& args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kwinService, QStringLiteral("/Scripting"),
                                                        QStringLiteral("org.kde.kwin.Scripting"), method);
        m.setArguments(args);
        return bus_.call(m, QDBus::Block, answerMs);
    }

    // Tells whether KWin replied, and on failure puts the reason in `problem`. A good reply leaves
    // `problem` as it was, which is why load() clears it itself at the end.
    bool answered(const QDBusMessage& reply)
    {
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        const QString error = reply.errorName();
        problem = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            ? QStringLiteral("KWin is not on the session bus")
            : QStringLiteral("KWin did not answer (%1)").arg(error.isEmpty() ? QStringLiteral("no reply") : error);
        return false;
    }

    QString problem = QStringLiteral("KWin has not reported a window yet");
    ReportedWindow window;

public slots:
    Q_SCRIPTABLE void windowChanged(const QString& resourceClass, const QString& desktopFile, const QString& caption,
                                    const QString& pid)
    {
        // Only KWin may say which window is in front.
        const QString sender = message().service();
        // The sender is a unique name such as ":1.7", so KWin's well-known name is first resolved
        // to its owner. This is asked on every call, since a restarted KWin has a new one.
        const QString kwin = bus_.interface() ? bus_.interface()->serviceOwner(kwinService).value() : QString();
        // Without an owner `kwin` is empty, and an empty sender would then equal it.
        if (sender.isEmpty() || sender != kwin)
            return;
        // A report proves that the script runs, whatever went wrong before, for instance a start
        // that was answered too late.
        problem.clear();
        // The script sends the process id as text; the empty text of "no window" becomes 0.
        window.report(ReportedWindow::Window{desktopFile, resourceClass, caption, pid.toLongLong()});
    }

private:
    QDBusConnection bus_;
    // A member, so that the file stays on disk as long as the Link lives.
    QTemporaryFile file_;
    bool loaded_ = false;
};

KWinContext::KWinContext(QDBusConnection bus) : link_(std::make_unique<Link>(std::move(bus)))
{
}

KWinContext::~KWinContext() = default;

QString KWinContext::script(const QString& busName)
{
    // One arg() call with three values fills %1 to %3 in a single pass, so inserted text is not
    // searched for placeholders.
    return QString::fromUtf8(scriptTemplate).arg(busName, path, interface);
}

QString KWinContext::problem() const
{
    return link_->problem;
}

void KWinContext::onActivate(std::function<void()> fn)
{
    link_->window.onChange(std::move(fn));
}

std::optional<FrontApplication> KWinContext::frontApplication()
{
    return link_->window.frontApplication();
}

std::optional<QString> KWinContext::focusedWindowTitle(const FrontApplication& app)
{
    return link_->window.focusedWindowTitle(app);
}

} // namespace blumo

#include "KWinContext.moc"
