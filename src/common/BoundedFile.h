#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace blumo {

// A file that comes from outside (the settings, the legacy ideas file and its recordings), opened
// only when it is a regular file: a symbolic link is followed only to a regular file in the same
// folder, never to a device, a FIFO or a file elsewhere, so that nothing can make a read hang,
// run forever or pull in a file the user did not put there. Reads stop at a byte limit counted
// while reading, since a device or a growing file says nothing true about its size beforehand.
class BoundedFile {
public:
    enum class Status { open, missing, refused, tooLarge, unreadable };

    explicit BoundedFile(const QString& path);
    ~BoundedFile();
    BoundedFile(const BoundedFile&) = delete;
    BoundedFile& operator=(const BoundedFile&) = delete;

    Status status() const { return status_; }
    bool isOpen() const { return status_ == Status::open; }
    // Why it was not opened or read, in words for the run log; empty while all is well.
    QString problem() const { return problem_; }
    // Device, inode, size and modification time: it changes whenever the file does.
    QString identity() const { return identity_; }

    // Hands the content to `sink` chunk by chunk; false when the file holds more than `limit`
    // bytes (status tooLarge), could not be read (unreadable) or `sink` said stop.
    bool readChunks(qint64 limit, const std::function<bool(const char* data, qint64 size)>& sink);
    // The whole content, or nothing (see readChunks).
    std::optional<QByteArray> readAll(qint64 limit);

private:
    void fail(Status status, const QString& problem);

    QString path_;
    int fd_ = -1;
    Status status_ = Status::missing;
    QString problem_;
    QString identity_;
};

// A byte count in the words of a message: "64 MB".
QString byteSize(qint64 bytes);

} // namespace blumo
