/*
 * Counts launches without words per file name in one settings map, each count stored beside the
 * size and change time of the audio it belongs to. failures accepts a count only while those still
 * match the file; failed and succeeded rewrite the map.
 */
#include "audio/TranscriptionRetries.h"

#include <QFileInfo>

namespace blumo {

namespace {

const QString countKey = QStringLiteral("launches");
const QString sizeKey = QStringLiteral("size");
const QString changedKey = QStringLiteral("changed");

} // namespace

TranscriptionRetries::TranscriptionRetries(Settings& settings, QString folder)
    : settings_(settings), folder_(std::move(folder))
{
}

QVariantMap TranscriptionRetries::fingerprint(const QString& fileName) const
{
    // A missing file gets size -1 and no time, so it matches neither an existing file nor an
    // absent entry.
    const QFileInfo file(folder_ + QLatin1Char('/') + fileName);
    return {{sizeKey, QVariant::fromValue<qint64>(file.exists() ? file.size() : -1)},
            {changedKey, file.exists() ? QVariant(file.lastModified().toUTC()) : QVariant()}};
}

qint64 TranscriptionRetries::failures(const QString& fileName) const
{
    const QVariantMap entry = failedTranscriptionsSetting.read(settings_).value(fileName).toMap();
    const QVariantMap now = fingerprint(fileName);
    // Another recording under the same name, or the same one changed: its count starts over.
    if (entry.value(sizeKey) != now.value(sizeKey) || entry.value(changedKey) != now.value(changedKey))
        return 0;
    return entry.value(countKey).toLongLong();
}

bool TranscriptionRetries::shouldRetry(const QString& fileName) const
{
    return failures(fileName) < launchesBeforeRest;
}

void TranscriptionRetries::failed(const QString& fileName)
{
    QVariantMap all = failedTranscriptionsSetting.read(settings_);
    QVariantMap entry = fingerprint(fileName);
    // failures reads the stored entry, so it runs before the write below. A stored 2 becomes 3 and
    // shouldRetry turns false (3 < 3); after a change of audio the count becomes 1.
    entry.insert(countKey, QVariant::fromValue<qint64>(failures(fileName) + 1));
    all.insert(fileName, entry);
    failedTranscriptionsSetting.write(settings_, all);
}

void TranscriptionRetries::succeeded(const QString& fileName)
{
    QVariantMap all = failedTranscriptionsSetting.read(settings_);
    if (all.remove(fileName) > 0)
        failedTranscriptionsSetting.write(settings_, all);
}

} // namespace blumo
