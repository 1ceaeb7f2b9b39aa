/*
 * Stores byte strings as one file each in a folder, under random names that the caller keeps as
 * references. read() and remove() check the shape of a reference before joining it to the folder;
 * removeUnnamed() instead lists the folder and compares names with those the caller still knows.
 */
#include "platform/sqlite/ExternalFiles.h"

#include "common/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>

namespace blumo {

bool ExternalFiles::isReference(const QString& reference)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{32}$"));
    return shape.match(reference).hasMatch();
}

std::optional<QByteArray> ExternalFiles::read(const QString& reference) const
{
    if (!isReference(reference))
        return std::nullopt;
    QFile file(folder_ + QLatin1Char('/') + reference);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() has no failure result of its own, so a partial read would otherwise pass for the
    // full contents.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QString> ExternalFiles::write(const QByteArray& bytes)
{
    // Id128 gives 32 lowercase hex digits without braces or hyphens, the shape isReference()
    // accepts.
    const QString reference = QUuid::createUuid().toString(QUuid::Id128);
    if (!writeFileDurably(folder_ + QLatin1Char('/') + reference, bytes)) {
        // EIO stands in when errno is 0, so a failed write never leaves 0, which means no error.
        writeErrno_ = errno ? errno : EIO;
        return std::nullopt;
    }
    return reference;
}

void ExternalFiles::remove(const QStringList& references) const
{
    for (const QString& reference : references)
        if (isReference(reference))
            QFile::remove(folder_ + QLatin1Char('/') + reference);
}

void ExternalFiles::removeUnnamed(const QSet<QString>& named, const QDateTime& cutoff) const
{
    const QFileInfoList files = QDir(folder_).entryInfoList(QDir::Files | QDir::Hidden);
    // The cutoff spares recent files, whose naming row may not have committed yet.
    for (const QFileInfo& f : files)
        if (!named.contains(f.fileName()) && f.lastModified().toUTC() < cutoff)
            QFile::remove(f.absoluteFilePath());
}

} // namespace blumo
