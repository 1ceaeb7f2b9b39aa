#include "platform/ffmpeg/AacEncoder.h"

#include <QFile>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace blumo {

namespace {

class AacFileWriter : public AudioFileWriter {
public:
    ~AacFileWriter() override
    {
        if (opened_ && !finished_)
            finish();
        release();
    }

    // Whether open() got as far as creating the file.
    bool createdFile() const { return createdFile_; }

    bool open(const QString& path, int sampleRate)
    {
        path_ = QFile::encodeName(path);
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec)
            return false;
        // "ipod" is FFmpeg's name for the MPEG-4 audio (.m4a) flavour of the container.
        if (avformat_alloc_output_context2(&format_, nullptr, "ipod", path_.constData()) < 0 || !format_)
            return false;
        codec_ = avcodec_alloc_context3(codec);
        if (!codec_)
            return false;
        codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec_->sample_rate = sampleRate;
        av_channel_layout_default(&codec_->ch_layout, 1);
        codec_->bit_rate = AacEncoder::bitRate;
        codec_->time_base = AVRational{1, sampleRate};
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(codec_, codec, nullptr) < 0)
            return false;
        stream_ = avformat_new_stream(format_, nullptr);
        if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, codec_) < 0)
            return false;
        stream_->time_base = codec_->time_base;
        if (avio_open(&format_->pb, path_.constData(), AVIO_FLAG_WRITE) < 0)
            return false;
        createdFile_ = true;
        if (avformat_write_header(format_, nullptr) < 0)
            return false;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!frame_ || !packet_)
            return false;
        frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : 1024;
        pending_.reserve(size_t(frameSize_));
        opened_ = true;
        return true;
    }

    bool write(std::span<const float> samples) override
    {
        if (!opened_ || finished_ || failed_)
            return false;
        for (const float s : samples) {
            pending_.push_back(s);
            if (int(pending_.size()) == frameSize_ && !encodePending())
                return false;
        }
        return true;
    }

    bool finish() override
    {
        if (!opened_)
            return false;
        if (finished_)
            return !failed_;
        finished_ = true;
        // After a failed write the file is still closed properly where it can be: what was
        // written before the failure is worth keeping. The last frame may be short; then the
        // encoder is drained.
        failed_ = false;
        if (!pending_.empty())
            encodePending();
        if (!failed_)
            failed_ = !encode(nullptr);
        if (!failed_)
            failed_ = av_write_trailer(format_) < 0 || format_->pb->error < 0;
        if (format_ && format_->pb)
            failed_ = avio_closep(&format_->pb) < 0 || failed_;
        if (!failed_)
            failed_ = !syncToDisk();
        return !failed_;
    }

private:
    bool encodePending()
    {
        frame_->nb_samples = int(pending_.size());
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 || av_frame_get_buffer(frame_, 0) < 0) {
            failed_ = true;
            return false;
        }
        std::copy(pending_.begin(), pending_.end(), reinterpret_cast<float*>(frame_->data[0]));
        frame_->pts = nextPts_;
        nextPts_ += frame_->nb_samples;
        pending_.clear();
        const bool ok = encode(frame_);
        av_frame_unref(frame_);
        failed_ = failed_ || !ok;
        return ok;
    }

    bool encode(AVFrame* frame)
    {
        if (avcodec_send_frame(codec_, frame) < 0)
            return false;
        for (;;) {
            const int got = avcodec_receive_packet(codec_, packet_);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            const int written = av_interleaved_write_frame(format_, packet_);
            av_packet_unref(packet_);
            if (written < 0)
                return false;
        }
    }

    // A kept recording must survive a crash or a power cut the moment it is reported kept: the
    // file, then the folder that names it.
    bool syncToDisk() const
    {
        if (!syncPath(path_, O_RDONLY))
            return false;
        const qsizetype slash = path_.lastIndexOf('/');
        return syncPath(slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path_.left(slash), O_RDONLY | O_DIRECTORY);
    }

    static bool syncPath(const QByteArray& path, int flags)
    {
        const int fd = ::open(path.constData(), flags | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }

    void release()
    {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&codec_);
        if (format_) {
            if (format_->pb)
                avio_closep(&format_->pb);
            avformat_free_context(format_);
            format_ = nullptr;
        }
    }

    QByteArray path_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int frameSize_ = 1024;
    std::vector<float> pending_;
    int64_t nextPts_ = 0;
    bool opened_ = false;
    bool createdFile_ = false;
    bool finished_ = false;
    bool failed_ = false;
};

} // namespace

std::unique_ptr<AudioFileWriter> AacEncoder::create(const QString& path, int sampleRate)
{
    // FFmpeg's notes on standard error are for its own tools, not for blumo's users.
    av_log_set_level(AV_LOG_QUIET);
    if (sampleRate <= 0)
        return nullptr;
    auto writer = std::make_unique<AacFileWriter>();
    if (!writer->open(path, sampleRate)) {
        // Nothing useful was written; leave no half-made file behind.
        const bool created = writer->createdFile();
        writer.reset();
        if (created)
            QFile::remove(path);
        return nullptr;
    }
    return writer;
}

} // namespace blumo
