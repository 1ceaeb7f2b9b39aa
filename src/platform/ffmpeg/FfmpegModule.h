#pragma once

#include "platform/AudioDecoder.h"
#include "platform/AudioEncoder.h"

#include <memory>

namespace blumo {

// FFmpeg as a module of its own (libblumo-ffmpeg.so), loaded the first time a recording is made,
// read or measured: the program starts without FFmpeg and the many libraries it pulls in.
struct FfmpegModule {
    static constexpr const char* name = "ffmpeg";
    std::unique_ptr<AudioEncoder> (*encoder)();
    std::unique_ptr<AudioDecoder> (*decoder)();
    // Seconds of audio in the file; 0 when it cannot be told.
    double (*fileDuration)(const QString& file);
};

} // namespace blumo
