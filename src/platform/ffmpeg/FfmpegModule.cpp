#include "platform/ffmpeg/FfmpegModule.h"

#include "platform/ffmpeg/AacEncoder.h"
#include "platform/ffmpeg/AudioDuration.h"
#include "platform/ffmpeg/FfmpegDecoder.h"
#include "platform/modules/ModuleEntry.h"

namespace blumo {

namespace {

const FfmpegModule table{
    [] { return std::unique_ptr<AudioEncoder>(std::make_unique<AacEncoder>()); },
    [] { return std::unique_ptr<AudioDecoder>(std::make_unique<FfmpegDecoder>()); },
    audioFileDuration,
};

} // namespace

} // namespace blumo

BLUMO_MODULE_ENTRY(blumo::table)
