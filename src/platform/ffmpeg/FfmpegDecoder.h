#pragma once

#include "platform/AudioDecoder.h"

namespace blumo {

// Any audio FFmpeg reads, decoded and resampled with swresample.
class FfmpegDecoder : public AudioDecoder {
public:
    bool decodeMono16(const QString& path, int sampleRate,
                      const std::function<void(std::span<const qint16>)>& sink) override;
};

} // namespace blumo
