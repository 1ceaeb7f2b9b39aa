#pragma once

#include "platform/AudioEncoder.h"

namespace blumo {

// Recordings with FFmpeg's own AAC encoder (planar float, frames of 1024) in an .m4a container.
class AacEncoder : public AudioEncoder {
public:
    static constexpr long bitRate = 96000;

    std::unique_ptr<AudioFileWriter> create(const QString& path, int sampleRate) override;
};

} // namespace blumo
