#pragma once

#include <QString>

#include <functional>
#include <span>

namespace blumo {

// Reads audio files of any common format.
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    // Streams the file's audio, mixed to mono, as 16-bit samples at sampleRate, chunk by chunk
    // into sink. False when the file cannot be read as audio; a damaged file gives what could be
    // read before the damage and true.
    virtual bool decodeMono16(const QString& path, int sampleRate,
                              const std::function<void(std::span<const qint16>)>& sink) = 0;
};

} // namespace blumo
