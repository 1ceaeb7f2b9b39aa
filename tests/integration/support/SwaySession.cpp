/*
 * Runs programs as another user inside a sway session described by environment variables. open()
 * must succeed first: it stores the user's ids and the home directory, from which start() and
 * run() build the command line and its environment.
 */
#include "SwaySession.h"

#include <pwd.h>
#include <unistd.h>

namespace blumo::test {

namespace {

QString var(const char* name)
{
    return qEnvironmentVariable(name);
}

} // namespace

bool SwaySession::running()
{
    // Looks at the variable only; the compositor itself is not asked.
    return !var("BLUMO_TEST_SWAYSOCK").isEmpty();
}

bool SwaySession::open(const QString& home)
{
    if (!running() || home.isEmpty())
        return false;
    // getpwnam returns storage that later calls may overwrite, so the ids are copied out at once.
    const passwd* pw = getpwnam(var("BLUMO_TEST_WAYLAND_USER").toUtf8().constData());
    if (!pw)
        return false;
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    home_ = home;
    // Changes the directory itself, not what is already in it, and needs the privilege to give
    // files away.
    return chown(home.toUtf8().constData(), uid, gid) == 0;
}

// The whole environment of the program: start() passes it to env -i, so a variable not listed here
// does not get through.
QStringList SwaySession::env() const
{
    return {QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
            QStringLiteral("HOME=") + home_,
            QStringLiteral("XDG_RUNTIME_DIR=") + runtime(),
            QStringLiteral("WAYLAND_DISPLAY=") + var("BLUMO_TEST_WAYLAND_DISPLAY"),
            QStringLiteral("SWAYSOCK=") + var("BLUMO_TEST_SWAYSOCK"),
            QStringLiteral("DISPLAY=") + var("BLUMO_TEST_WAYLAND_X_DISPLAY"),
            QStringLiteral("XDG_SESSION_TYPE=wayland"),
            QStringLiteral("XDG_CURRENT_DESKTOP=sway"),
            QStringLiteral("XDG_DATA_HOME=") + home_ + QStringLiteral("/data"),
            QStringLiteral("XDG_CONFIG_HOME=") + home_ + QStringLiteral("/config"),
            QStringLiteral("PULSE_SERVER=") + var("PULSE_SERVER")};
}

std::unique_ptr<QProcess> SwaySession::start(const QString& program, const QStringList& args,
                                             QProcess::ProcessChannelMode channels) const
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(channels);
    // setpriv and env each replace themselves with the next command, so the QProcess ends up
    // holding the program itself. Supplementary groups are cleared because a new group id alone
    // would leave the caller's in place.
    p->start(QStringLiteral("setpriv"),
             QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                         QStringLiteral("--clear-groups"), QStringLiteral("env"), QStringLiteral("-i")}
                 + env() + QStringList{program} + args);
    return p;
}

// Returns -1 when the program did not start, crashed or took over 20 s; output is left untouched
// if the wait fails.
int SwaySession::run(const QString& program, const QStringList& args, QString* output) const
{
    auto p = start(program, args, QProcess::MergedChannels);
    if (!p->waitForFinished(20000))
        return -1;
    if (output)
        *output = QString::fromUtf8(p->readAll());
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
}

QString SwaySession::runtime() const
{
    return var("BLUMO_TEST_WAYLAND_RUNTIME");
}

QString SwaySession::displayPath() const
{
    return runtime() + QLatin1Char('/') + var("BLUMO_TEST_WAYLAND_DISPLAY");
}

QString SwaySession::companionSocket() const
{
    // Uses the uid set by open(): 1001 gives "blumo-1001.sock".
    return runtime() + QStringLiteral("/blumo-%1.sock").arg(uid);
}

} // namespace blumo::test
