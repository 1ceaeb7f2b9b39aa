#pragma once

#include <QString>

#include <memory>
#include <span>

namespace blumo {

// A compressed audio file being written.
class AudioFileWriter {
public:
    virtual ~AudioFileWriter() = default;
    // Appends mono samples (-1..1); false once the file cannot take more (disk full, I/O error).
    virtual bool write(std::span<const float> samples) = 0;
    // Flushes the encoder, completes the container and makes the file durable. False when the
    // file could not be completed. Writing after finish() is refused.
    virtual bool finish() = 0;
};

// Makes recordings: MPEG-4 AAC in an .m4a container.
class AudioEncoder {
public:
    virtual ~AudioEncoder() = default;
    // A writer for a new mono file at path; null when the file cannot be created.
    virtual std::unique_ptr<AudioFileWriter> create(const QString& path, int sampleRate) = 0;
};

} // namespace blumo
