#include "audio/FileRecorder.h"

#include <algorithm>
#include <cmath>

namespace blumo {

FileRecorder::FileRecorder(int sampleRate)
    : sampleRate_(sampleRate), recent_(size_t(std::max(1L, std::lround(sampleRate * meterPeriod))), 0.0f)
{
}

FileRecorder::~FileRecorder()
{
    // A recorder dropped without stop() still leaves a complete file behind.
    stop();
}

std::unique_ptr<FileRecorder> FileRecorder::create(AudioCapture& capture, AudioEncoder& encoder, const QString& path,
                                                   int sampleRate, RecordingTrouble* trouble)
{
    const auto fail = [trouble](RecordingTrouble why) {
        if (trouble)
            *trouble = why;
        return nullptr;
    };
    std::unique_ptr<FileRecorder> recorder(new FileRecorder(sampleRate));
    FileRecorder* self = recorder.get();
    recorder->stream_ = capture.open(sampleRate, [self](std::span<const float> samples) { self->take(samples); });
    if (!recorder->stream_)
        return fail(RecordingTrouble::busy);
    recorder->writer_ = encoder.create(path, sampleRate);
    if (!recorder->writer_) {
        recorder->stream_.reset();
        return fail(RecordingTrouble::noFile);
    }
    return recorder;
}

bool FileRecorder::record()
{
    if (finished_)
        return false;
    if (!started_) {
        if (!stream_->start())
            return false;
        started_ = true;
    }
    recording_ = true;
    return true;
}

void FileRecorder::pause()
{
    recording_ = false;
}

bool FileRecorder::stop()
{
    if (finished_)
        return complete_;
    // The device's last buffer is the end of what was said: it is read and written while the
    // take still records, and only then is the file closed.
    if (stream_)
        stream_->stop();
    finished_ = true;
    recording_ = false;
    complete_ = writer_ && writer_->finish();
    return complete_;
}

void FileRecorder::take(std::span<const float> samples)
{
    if (!recording_ || samples.empty())
        return;
    // A full disk ends the file where it is; the recording itself goes on until stopped.
    if (writable_) {
        writable_ = writer_->write(samples);
        if (writable_)
            written_ += qint64(samples.size());
    }
    for (const float s : samples) {
        recent_[recentNext_] = s;
        recentNext_ = (recentNext_ + 1) % recent_.size();
    }
    recentCount_ = std::min(recent_.size(), recentCount_ + samples.size());
}

void FileRecorder::updateMeters()
{
    if (recentCount_ == 0) {
        power_ = silencePower;
        return;
    }
    double sum = 0;
    for (size_t i = 0; i < recentCount_; ++i)
        sum += double(recent_[i]) * double(recent_[i]);
    const double meanSquare = sum / double(recentCount_);
    power_ = meanSquare > 0 ? std::max(silencePower, 10.0 * std::log10(meanSquare)) : silencePower;
}

} // namespace blumo
