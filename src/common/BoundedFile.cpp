/*
 * Opens a path after checking what lies there, checks again what was opened, then reads it under a
 * byte limit. The constructor does all the opening and ends either with status open and a
 * descriptor or, through fail, with another status and none. A read that fails closes the file the
 * same way, so later reads return false at once. readAll is readChunks with a sink that gathers
 * the bytes.
 */
#include "common/BoundedFile.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace blumo {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QByteArray> realPath(const QByteArray& path)
{
    // Given no buffer, realpath allocates the result itself, so it must be freed here once copied.
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // /a/b gives /a; /a has its slash at 0 and gives the root rather than an empty path.
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QString identityOf(const struct stat& st)
{
    // The nanoseconds are padded to nine digits: 5 ns after second 12 reads 12.000000005, not
    // 12.5.
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(quint64(st.st_dev))
        .arg(quint64(st.st_ino))
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
}

} // namespace

QString byteSize(qint64 bytes)
{
    // Only whole megabytes are shortened: 67108864 gives 64 MB, 1500000 stays 1500000 bytes.
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 bytes").arg(bytes);
}

BoundedFile::BoundedFile(const QString& path) : path_(path)
{
    QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    struct stat st {};
    if (::lstat(target.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            fail(Status::missing, {});
        else
            fail(Status::unreadable, systemError(errno));
        return;
    }
    // What was found at the path, even when it is not opened: a refused entry is known again.
    identity_ = identityOf(st);
    if (S_ISLNK(st.st_mode)) {
        const std::optional<QByteArray> resolved = realPath(target);
        // The folder is resolved too: the target comes back with all its links resolved, and a
        // folder itself reached through a link would otherwise never compare equal.
        const std::optional<QByteArray> folder = realPath(folderOf(target));
        if (!resolved || !folder) {
            fail(Status::refused, QStringLiteral("it is a link to nothing"));
            return;
        }
        if (folderOf(*resolved) != *folder) {
            fail(Status::refused, QStringLiteral("it is a link to a file in another folder"));
            return;
        }
        // From here on the resolved path is used, since O_NOFOLLOW below would refuse the link
        // itself.
        target = *resolved;
        if (::stat(target.constData(), &st) != 0) {
            fail(Status::refused, QStringLiteral("it is a link to nothing"));
            return;
        }
    }
    // Checked before opening, since opening some devices already does something.
    if (!S_ISREG(st.st_mode)) {
        fail(Status::refused, QStringLiteral("it is not a regular file"));
        return;
    }
    // Non-blocking, so that a FIFO put in its place meanwhile cannot hang the open.
    fd_ = ::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        fail(errno == ELOOP ? Status::refused : Status::unreadable, systemError(errno));
        return;
    }
    // Asks the descriptor, not the path: the entry may have been replaced between the check above
    // and the open.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(Status::refused, QStringLiteral("it is not a regular file"));
        return;
    }
    status_ = Status::open;
    // For a link this replaces the link's own identity with that of the file behind it, so a
    // change of the content shows.
    identity_ = identityOf(st);
}

BoundedFile::~BoundedFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void BoundedFile::fail(Status status, const QString& problem)
{
    status_ = status;
    problem_ = problem;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool BoundedFile::readChunks(qint64 limit, const std::function<bool(const char* data, qint64 size)>& sink)
{
    if (!isOpen())
        return false;
    // A regular file that already says it is too large is not read at all; one that grows
    // while it is read is caught by the count below.
    struct stat st {};
    // A file of exactly limit bytes passes, here and in the count below.
    if (::fstat(fd_, &st) == 0 && st.st_size > limit) {
        fail(Status::tooLarge, QStringLiteral("it is larger than %1").arg(byteSize(limit)));
        return false;
    }
    std::array<char, 1 << 16> buffer{};
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before it gave any data; the same read is tried again.
            if (errno == EINTR)
                continue;
            fail(Status::unreadable, systemError(errno));
            return false;
        }
        if (n == 0)
            return true;
        // Counted before the sink is called, so the sink never gets bytes past the limit. It may
        // already hold earlier chunks when the read fails, and must then drop them itself.
        total += n;
        if (total > limit) {
            fail(Status::tooLarge, QStringLiteral("it is larger than %1").arg(byteSize(limit)));
            return false;
        }
        // A stop asked for by the sink is no failure: the status stays open and problem stays
        // empty.
        if (!sink(buffer.data(), n))
            return false;
    }
}

std::optional<QByteArray> BoundedFile::readAll(qint64 limit)
{
    QByteArray bytes;
    // On failure the bytes gathered so far are dropped, so a caller never sees part of a file.
    if (!readChunks(limit, [&](const char* data, qint64 size) {
            bytes.append(data, size);
            return true;
        }))
        return std::nullopt;
    return bytes;
}

} // namespace blumo
