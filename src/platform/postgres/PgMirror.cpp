/*
 * Runs one background thread that moves records between the jar's file and the server, and lets
 * the main thread steer it. Requests set flags under a mutex and write to an eventfd; the thread
 * sleeps in poll() on that descriptor and the server's socket until a request, an announcement or
 * a deadline wakes it. Each round then exports and imports until nothing is wanted. A failure sets
 * a retry time and marks both directions as wanted again. Results go back as calls queued on the
 * PgMirror object, so its callbacks run in that object's thread. Stopping sets a flag, wakes the
 * thread and joins it.
 */
#include "platform/postgres/PgMirror.h"

#include "platform/postgres/MirrorLedger.h"

#include <QCoreApplication>
#include <QDateTime>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace blumo {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration after(double seconds)
{
    // Negative settings count as zero, so a deadline never lies in the past by design of the
    // options. The cast is needed because the clock counts in whole ticks while the options are
    // fractions of a second.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

persist::CloudEvent finished(int type, bool ok, const QString& error)
{
    persist::CloudEvent event;
    event.type = type;
    event.endDate = QDateTime::currentDateTimeUtc();
    event.succeeded = ok;
    if (!ok)
        event.error = error;
    return event;
}

} // namespace

// The mirror's thread. Requests come in through `ask` from the main thread; everything else is
// the thread's own.
class MirrorWorker {
public:
    // Members are initialised in the order they are declared: identity_ comes before schemaName_,
    // so it reads the schema name before that is moved away. The owner's server_ must already be
    // built, since url_ and identity_ are taken from it here.
    MirrorWorker(PgMirror* owner, QString schemaName, persist::Schema schema, QString file, PgMirror::Options options)
        : owner_(owner), url_(owner->server().url), identity_(owner->server().display + QLatin1Char('/') + schemaName),
          schemaName_(std::move(schemaName)), schema_(std::move(schema)), file_(std::move(file)), options_(options),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~MirrorWorker()
    {
        if (wake_ >= 0)
            ::close(wake_);
    }

    // Main thread.
    void ask(bool exportWanted, bool importWanted, std::function<void(bool)> done = {})
    {
        {
            // Flags are only ever raised here, so a burst of calls melts into one round. The lock
            // is released before wake(), which keeps the woken thread from running straight into a
            // held mutex.
            const std::lock_guard lock(mutex_);
            askedExport_ |= exportWanted;
            askedImport_ |= importWanted;
            if (done)
                asked_.push_back(std::move(done));
        }
        wake();
    }
    void stop()
    {
        stopping_.store(true);
        wake();
    }
    // A connection attempt under way gives up at once.
    void abandon() { abandon_.store(true); }

    void run()
    {
        while (!stopping_.load()) {
            waitForSomething();
            if (stopping_.load())
                break;
            // The eventfd has been drained by now and ask() raises its flags before it writes, so
            // a request arriving after this line leaves the descriptor readable and the next
            // poll() returns at once.
            takeRequests();
            // A waiting callback means syncNow() was called, which cuts the retry delay short. A
            // plain exportSoon() leaves no callback, so its flag stays up until the retry is due.
            const bool forced = !waiting_.empty();
            if (retryAt_ && Clock::now() < *retryAt_ && !forced)
                continue; // waiting out a failure: the retry does what is wanted meanwhile
            retryAt_.reset();
            // With no connection, a round runs even if nothing is wanted, because work() is also
            // what connects.
            const bool ok = (wantExport_ || wantImport_ || !isSetUp()) ? work() : true;
            for (auto& done : std::exchange(waiting_, {}))
                owner_->deliver([done = std::move(done), ok] { done(ok); });
        }
        // What was asked for last still goes out when the connection is there.
        takeRequests();
        // The last round uses a connection that is already up and never opens a new one, so
        // quitting does not start a connection attempt.
        if (session_ && session_->isConnected() && (wantExport_ || wantImport_))
            work();
        for (auto& done : std::exchange(waiting_, {}))
            owner_->deliver([done = std::move(done)] { done(false); });
    }

private:
    bool isSetUp() const { return session_ && session_->isConnected(); }

    void wake()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }

    void waitForSomething()
    {
        // The earlier of the retry and the catch-up ends the sleep. With neither set, the timeout
        // stays -1 and only a descriptor can wake the thread.
        std::optional<Clock::time_point> until = retryAt_;
        if (isSetUp() && (!until || catchUpAt_ < *until))
            until = catchUpAt_;
        // poll() skips a negative descriptor, so without a connection only the eventfd is watched.
        pollfd fds[2] = {{wake_, POLLIN, 0}, {isSetUp() ? session_->socket() : -1, POLLIN, 0}};
        int timeout = -1;
        // Rounding up matters: 0.4 ms left becomes 1 ms. Rounded down it would be 0, and the loop
        // would spin until the deadline passed.
        if (until)
            timeout =
                int(std::max<qint64>(0, std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count()));
        if (::poll(fds, 2, timeout) < 0)
            return;
        if (fds[0].revents & POLLIN) {
            quint64 count = 0;
            // One read resets the whole eventfd counter, however many wakes were written, so many
            // requests cost one pass.
            [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const int announced = session_->poll();
            if (announced < 0)
                failed();
            else if (announced > 0)
                wantImport_ = true;
        }
        // The next catch-up counts from now and not from the missed deadline, so a long round is
        // followed by one catch-up rather than several in a row.
        if (isSetUp() && Clock::now() >= catchUpAt_) {
            wantImport_ = wantExport_ = true;
            catchUpAt_ = Clock::now() + after(options_.catchUpSeconds);
        }
    }

    void takeRequests()
    {
        const std::lock_guard lock(mutex_);
        wantExport_ |= std::exchange(askedExport_, false);
        wantImport_ |= std::exchange(askedImport_, false);
        for (auto& done : asked_)
            waiting_.push_back(std::move(done));
        asked_.clear();
    }

    // Does the wanted work; false when any step failed.
    bool work()
    {
        // The ledger is opened on this thread at the first round and kept across reconnects. If
        // opening fails it stays empty, and the retry tries again.
        if (!ledger_) {
            QString error;
            ledger_ = MirrorLedger::open(schema_, file_, identity_, &error);
            if (!ledger_)
                return setupFailed(error);
            session_ = std::make_unique<MirrorSession>(url_, schemaName_, *ledger_, options_.limits, &abandon_);
        }
        if (!session_->isConnected()) {
            const MirrorSession::Outcome setup = session_->setUp();
            if (!setup.ok)
                return setupFailed(setup.error);
            lastSetupError_.clear();
            // The next failure starts again at firstRetrySeconds.
            retryDelay_ = 0;
            event(finished(persist::CloudEvent::setup, true, {}));
            startedOver(setup);
            // Announcements are missed while there is no connection, so each new one begins with a
            // full pass both ways.
            wantImport_ = wantExport_ = true;
            catchUpAt_ = Clock::now() + after(options_.catchUpSeconds);
        }
        const MirrorSession::Progress progress = [this](const QString& line) { note(line); };
        // Each flag is lowered before its step runs, so anything that raises it during the step
        // causes another pass instead of being lost.
        while (wantExport_ || wantImport_) {
            if (std::exchange(wantExport_, false)) {
                const MirrorSession::Outcome out = session_->exportPending(progress);
                startedOver(out);
                if (!out.ok || out.records > 0)
                    event(finished(persist::CloudEvent::export_, out.ok, out.error));
                if (out.changed > 0)
                    remoteChanged(); // the server's fields merged in here
                if (!out.ok)
                    return failed();
            }
            if (std::exchange(wantImport_, false)) {
                const MirrorSession::Outcome in = session_->importNew(progress);
                startedOver(in);
                if (in.refused > 0)
                    note(QStringLiteral(
                             "cloud import: %1 on the server %2 not fit the jar; listed by \"blumo cloud status\" "
                             "and read again at the next connection")
                             .arg(in.refused == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(in.refused),
                                  in.refused == 1 ? QStringLiteral("does") : QStringLiteral("do")));
                if (!in.ok || in.records > 0)
                    event(finished(persist::CloudEvent::import, in.ok, in.error));
                if (in.changed > 0)
                    remoteChanged();
                if (!in.ok)
                    return failed();
                // Records the import wants sent again go out in another pass of this loop.
                if (in.resend > 0)
                    wantExport_ = true;
            }
            // Announcements that arrived while a statement ran wait in the connection.
            const int announced = session_->poll();
            if (announced < 0)
                return failed();
            if (announced > 0)
                wantImport_ = true;
            // Saves made here meanwhile go out in the same round.
            takeRequests();
        }
        return true;
    }

    void startedOver(const MirrorSession::Outcome& outcome)
    {
        if (outcome.startedOver.isEmpty())
            return;
        note(QStringLiteral(
                 "cloud: %1; sending every idea and recording here again (%2 records) and reading everything from it")
                 .arg(outcome.startedOver)
                 .arg(outcome.resend));
        // Both directions are raised again even when the step that reported the fresh start had
        // just lowered its own flag.
        wantExport_ = wantImport_ = true;
    }

    bool setupFailed(const QString& error)
    {
        // Retries that fail the same way say nothing new.
        if (error != lastSetupError_)
            event(finished(persist::CloudEvent::setup, false, error));
        // A successful setup clears this text, so the same error is reported again if it returns
        // after a working connection.
        lastSetupError_ = error;
        return failed();
    }

    bool failed()
    {
        wantImport_ = wantExport_ = true;
        // The delay doubles up to the cap: with the default options 2, 4, 8, 16, 32, then 60
        // seconds, since 64 is over the limit.
        retryDelay_ =
            retryDelay_ <= 0 ? options_.firstRetrySeconds : std::min(retryDelay_ * 2, options_.longestRetrySeconds);
        retryAt_ = Clock::now() + after(retryDelay_);
        return false;
    }

    void event(const persist::CloudEvent& e)
    {
        // The callback is looked up when the queued call runs, not here, so this thread never
        // touches the owner's std::function members.
        owner_->deliver([owner = owner_, e] {
            if (owner->onEvent)
                owner->onEvent(e);
        });
    }

    void remoteChanged()
    {
        owner_->deliver([owner = owner_] {
            if (owner->onRemoteChange)
                owner->onRemoteChange();
        });
    }

    void note(const QString& line)
    {
        owner_->deliver([owner = owner_, line] {
            if (owner->onNote)
                owner->onNote(line);
        });
    }

    PgMirror* owner_;
    QString url_;
    QString identity_;
    QString schemaName_;
    persist::Schema schema_;
    QString file_;
    PgMirror::Options options_;
    // The eventfd that wakes the thread; owned here and closed in the destructor.
    int wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> abandon_{false};

    std::mutex mutex_; // guards the asked fields
    bool askedExport_ = false;
    bool askedImport_ = false;
    std::vector<std::function<void(bool)>> asked_;

    std::vector<std::function<void(bool)>> waiting_; // explicit syncs to answer after this round
    // Declared before session_, which is built from it, so the session is destroyed first.
    std::unique_ptr<MirrorLedger> ledger_;
    std::unique_ptr<MirrorSession> session_;
    std::optional<Clock::time_point> retryAt_;
    Clock::time_point catchUpAt_;
    double retryDelay_ = 0;
    QString lastSetupError_;
    bool wantImport_ = false;
    bool wantExport_ = false;
};

// The worker's constructor reads server() through `this`, which works because server_ is declared
// before worker_.
PgMirror::PgMirror(CloudServer server, QString schemaName, persist::Schema schema, QString file, Options options)
    : server_(std::move(server)),
      worker_(std::make_unique<MirrorWorker>(this, std::move(schemaName), std::move(schema), std::move(file), options))
{
    // The direct connection runs stop() inside the signal, so the thread has been joined before
    // the application object's destruction goes on.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(
            app, &QObject::destroyed, this, [this] { stop(); }, Qt::DirectConnection);
}

// The thread works on worker_ through a bare pointer, so it must be joined before the members go.
PgMirror::~PgMirror()
{
    stop();
}

void PgMirror::run()
{
    // The thread starts once. Later calls find it joinable, and after stop() it is not started
    // again.
    if (thread_.joinable() || stopped_)
        return;
    std::promise<void> done;
    finished_ = done.get_future();
    // The promise is fulfilled after the worker's loop returns; stop() waits on it because
    // std::thread has no join with a time limit.
    thread_ = std::thread([w = worker_.get(), done = std::move(done)]() mutable {
        w->run();
        done.set_value();
    });
}

void PgMirror::stop()
{
    // May run twice, from the application's end and from the destructor; the second call finds no
    // joinable thread and returns.
    stopped_ = true;
    worker_->stop();
    if (!thread_.joinable())
        return;
    // A short command that saved an idea and quits still gets it out, unless the server keeps
    // it waiting: then every wait on the network gives up within a tenth of a second, so the
    // join below never waits on the server and quitting takes well under three seconds.
    if (finished_.wait_for(std::chrono::milliseconds(1500)) != std::future_status::ready)
        worker_->abandon();
    thread_.join();
}

void PgMirror::deliver(std::function<void()> fn)
{
    // Qt drops calls still queued for an object that is destroyed, so the owner pointer captured
    // in them is valid whenever they run.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void PgMirror::start()
{
    // Asking before the thread exists is fine: the flags and the eventfd's count wait for it.
    worker_->ask(true, true);
    run();
}

void PgMirror::exportSoon()
{
    // Does not start the thread; before start() the request just stays in the flags.
    worker_->ask(true, false);
}

void PgMirror::syncNow(std::function<void(bool)> done)
{
    worker_->ask(true, true, std::move(done));
    run();
}

} // namespace blumo
