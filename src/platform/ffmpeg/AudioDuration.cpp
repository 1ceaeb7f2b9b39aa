#include "platform/ffmpeg/AudioDuration.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

namespace blumo {

double audioFileDuration(const QString& file)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(file).constData(), nullptr, nullptr) < 0)
        return 0;
    double seconds = 0;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream* stream = format->streams[index];
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                seconds = double(stream->duration) * av_q2d(stream->time_base);
            else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
                seconds = double(format->duration) / AV_TIME_BASE;
        }
    }
    avformat_close_input(&format);
    return seconds > 0 ? seconds : 0;
}

} // namespace blumo
