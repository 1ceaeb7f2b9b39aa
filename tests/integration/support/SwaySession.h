#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

namespace blumo::test {

// The test desktop's Wayland session (scripts/test-desktop start wayland): sway headless with
// XWayland, run by a user of its own. Programs are started as that user, in that session, with a
// home of the caller's that the user may write.
class SwaySession {
public:
    // Whether the test desktop runs a Wayland session.
    static bool running();

    // Makes home the session user's; false when there is no session or it cannot be used.
    bool open(const QString& home);

    // The environment a program of the session sees.
    QStringList env() const;
    // A program started as the session's user, in the session.
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& args,
                                    QProcess::ProcessChannelMode channels = QProcess::SeparateChannels) const;
    // Runs to the end (at most 20 s): the exit code, -1 when it did not end normally, and what it
    // printed on both channels.
    int run(const QString& program, const QStringList& args, QString* output = nullptr) const;

    // The session's runtime folder, and its Wayland display as a path.
    QString runtime() const;
    QString displayPath() const;
    // The socket a companion of the session's user listens on once it has started.
    QString companionSocket() const;

    uid_t uid = 0;
    gid_t gid = 0;

private:
    QString home_;
};

} // namespace blumo::test
