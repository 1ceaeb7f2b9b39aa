#pragma once

#include "platform/Settings.h"

#include <QString>

namespace blumo {

// Recordings whose words never came at launch after launch, by file name: the launches in a
// row that found no words in them, and the audio they were found in (size and time of its last
// change). Kept on this computer only.
inline const SettingKey<QVariantMap> failedTranscriptionsSetting{"transcription.failedLaunches", {}};

// Which recordings the launch still retries. A recording that gave no words at three launches
// in a row rests until its audio changes (another device sent a fuller copy, say); asked for by
// name, it is retried whatever its count.
class TranscriptionRetries {
public:
    static constexpr qint64 launchesBeforeRest = 3;

    // folder: the recordings folder.
    TranscriptionRetries(Settings& settings, QString folder);

    // Whether the launch should retry this recording.
    bool shouldRetry(const QString& fileName) const;
    // A launch's retry found no words in it.
    void failed(const QString& fileName);
    // Words came: the recording starts afresh should it ever need a retry again.
    void succeeded(const QString& fileName);
    // Launches in a row without words, for this audio.
    qint64 failures(const QString& fileName) const;

private:
    QVariantMap fingerprint(const QString& fileName) const;

    Settings& settings_;
    QString folder_;
};

} // namespace blumo
