#include "common/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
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
    bool ok = fill(fd) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    const QByteArray final = QFile::encodeName(target.absoluteFilePath());
    if (ok) {
        // link() refuses an existing name, so "copy but never overwrite" cannot race another writer.
        ok = noClobber ? ::link(temp.constData(), final.constData()) == 0
                       : ::rename(temp.constData(), final.constData()) == 0;
    }
    if (!ok || noClobber)
        ::unlink(temp.constData());
    return ok && syncFolder(folder);
}

} // namespace

bool writeFileDurably(const QString& path, const QByteArray& data)
{
    return replaceDurably(path, false, [&](int fd) { return writeAll(fd, data.constData(), data.size()); });
}

bool copyFileDurably(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly) || QFileInfo::exists(to))
        return false;
    return replaceDurably(to, true, [&](int fd) {
        QByteArray chunk;
        for (;;) {
            chunk = source.read(1 << 20);
            if (chunk.isEmpty())
                return source.error() == QFileDevice::NoError && source.atEnd();
            if (!writeAll(fd, chunk.constData(), chunk.size()))
                return false;
        }
    });
}

} // namespace blumo
