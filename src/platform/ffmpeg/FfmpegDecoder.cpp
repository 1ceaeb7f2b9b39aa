#include "platform/ffmpeg/FfmpegDecoder.h"

#include <QFile>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace blumo {

namespace {

// The FFmpeg objects of one decoding, freed together whatever happens.
struct Decoding {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;

    ~Decoding()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool open(const QByteArray& path, int sampleRate)
    {
        if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0)
            return false;
        if (avformat_find_stream_info(format, nullptr) < 0)
            return false;
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder)
            return false;
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0)
            return false;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            return false;
        if (codec->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&codec->ch_layout, 1);
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_S16, sampleRate, &codec->ch_layout, codec->sample_fmt,
                                codec->sample_rate, 0, nullptr)
                < 0
            || swr_init(resampler) < 0)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet && frame;
    }

    // Resamples one decoded frame (or, with none, what the resampler still holds) into sink.
    bool resample(const AVFrame* decoded, const std::function<void(std::span<const qint16>)>& sink,
                  std::vector<qint16>& buffer)
    {
        const int inCount = decoded ? decoded->nb_samples : 0;
        const int room = swr_get_out_samples(resampler, inCount);
        if (room < 0)
            return false;
        buffer.resize(size_t(room) + 16);
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(buffer.data())};
        const int made = swr_convert(resampler, out, int(buffer.size()),
                                     decoded ? const_cast<const uint8_t**>(decoded->extended_data) : nullptr, inCount);
        if (made < 0)
            return false;
        if (made > 0)
            sink(std::span<const qint16>(buffer.data(), size_t(made)));
        return true;
    }

    // Sends everything the decoder has ready to sink; false when a frame could not be decoded.
    bool drain(const std::function<void(std::span<const qint16>)>& sink, std::vector<qint16>& buffer)
    {
        for (;;) {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            const bool ok = resample(frame, sink, buffer);
            av_frame_unref(frame);
            if (!ok)
                return false;
        }
    }
};

} // namespace

bool FfmpegDecoder::decodeMono16(const QString& path, int sampleRate,
                                 const std::function<void(std::span<const qint16>)>& sink)
{
    // FFmpeg's notes on standard error are for its own tools, not for blumo's users.
    av_log_set_level(AV_LOG_QUIET);
    if (sampleRate <= 0)
        return false;
    Decoding d;
    if (!d.open(QFile::encodeName(path), sampleRate))
        return false;
    std::vector<qint16> buffer;
    size_t produced = 0;
    const auto counted = [&](std::span<const qint16> samples) {
        produced += samples.size();
        sink(samples);
    };
    // Damaged packets are skipped, as players do; a file that is damage only is not audio.
    bool damaged = false;
    while (av_read_frame(d.format, d.packet) >= 0) {
        if (d.packet->stream_index == d.stream
            && (avcodec_send_packet(d.codec, d.packet) < 0 || !d.drain(counted, buffer)))
            damaged = true;
        av_packet_unref(d.packet);
    }
    if (avcodec_send_packet(d.codec, nullptr) >= 0 && !d.drain(counted, buffer))
        damaged = true;
    d.resample(nullptr, counted, buffer);
    return produced > 0 || !damaged;
}

} // namespace blumo
