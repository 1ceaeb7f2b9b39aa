#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <optional>

namespace blumo::bench {

// The sentences to speak, one a line: from the file named by the first argument, else the
// fixture the benchmark was built with. None when the file cannot be read.
inline std::optional<QStringList> sentences(int argc, char** argv, const char* fixture)
{
    QFile file(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString::fromUtf8(fixture));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// 16-bit mono samples at 16 kHz as a WAV file, for the recognizer to read as it reads any file.
inline QByteArray wav(const QByteArray& pcm)
{
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    return QByteArray("RIFF") + le32(36 + quint32(pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(16000)
        + le32(32000) + le16(2) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}

} // namespace blumo::bench
