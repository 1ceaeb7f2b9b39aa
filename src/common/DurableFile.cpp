#include "common/DurableFile.h"

#include "common/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace blumo {

namespace {

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// `fill` writes the content into the open temporary file.
template <typename Fill>
bool replaceDurably(const QString& path, bool noClobber, Fill fill)
{
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.") + target.fileName() + QStringLiteral(".")
                                              + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp"));
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Held while the file is written, so that the sweep of leftovers (below) can tell a file in
    // the making from one that a killed process left behind.
    ::flock(fd, LOCK_EX | LOCK_NB);
    bool ok = fill(fd) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    const QByteArray final = QFile::encodeName(target.absoluteFilePath());
    if (ok) {
        // link() refuses an existing name, so "copy but never overwrite" cannot race another writer.
        ok = noClobber ? ::link(temp.constData(), final.constData()) == 0
                       : ::rename(temp.constData(), final.constData()) == 0;
    }
    const int failure = errno;
    if (!ok || noClobber)
        ::unlink(temp.constData());
    if (!ok) {
        errno = failure; // what went wrong, for the caller's message
        return false;
    }
    return syncFolder(folder);
}

} // namespace

bool writeFileDurably(const QString& path, const QByteArray& data)
{
    return replaceDurably(path, false, [&](int fd) { return writeAll(fd, data.constData(), data.size()); });
}

bool copyFileDurably(const QString& from, const QString& to, qint64 limit, QString* problem)
{
    BoundedFile source(from);
    if (!source.isOpen() || QFileInfo::exists(to)) {
        if (problem)
            *problem = source.isOpen() ? QStringLiteral("%1 already exists").arg(to) : source.problem();
        return false;
    }
    const bool copied = replaceDurably(to, true, [&](int fd) {
        return source.readChunks(limit, [&](const char* data, qint64 size) { return writeAll(fd, data, size); });
    });
    if (!copied && problem)
        *problem = source.problem().isEmpty() ? QStringLiteral("cannot write %1").arg(to) : source.problem();
    return copied;
}

int removeLeftoverTemporaryFiles(const QString& folder)
{
    static const QRegularExpression temporary(QStringLiteral("^\\..+\\.[0-9a-f]{32}\\.tmp$"));
    int removed = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!temporary.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A writer still at work holds the lock: its file is not a leftover.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace blumo
