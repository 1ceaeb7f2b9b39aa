#pragma once

#include "common/RecordingTrouble.h"
#include "platform/AudioCapture.h"
#include "platform/AudioEncoder.h"

#include <QString>

#include <memory>
#include <span>
#include <vector>

namespace blumo {

// Records one file: the microphone's samples go to the encoder while recording, with a meter of
// the loudness of the latest samples and a count of the seconds recorded.
class FileRecorder {
public:
    static constexpr double meterPeriod = 1.0 / 30.0;
    // What the meter reads with no sound at all.
    static constexpr double silencePower = -160.0;

    // Null when the microphone cannot be opened (trouble: busy) or the file cannot be created
    // (trouble: noFile).
    static std::unique_ptr<FileRecorder> create(AudioCapture& capture, AudioEncoder& encoder, const QString& path,
                                                int sampleRate, RecordingTrouble* trouble = nullptr);
    ~FileRecorder();
    FileRecorder(const FileRecorder&) = delete;
    FileRecorder& operator=(const FileRecorder&) = delete;

    // Starts, or resumes after pause(), into the same file; false when the microphone will not start.
    bool record();
    void pause();
    // Ends the recording, with what the device still held, and completes the file; false when
    // the file could not be completed (it is then not playable).
    bool stop();

    // Takes a new reading: the average power of the latest meter period of samples, in dBFS.
    void updateMeters();
    double averagePower() const { return power_; }
    // Seconds of audio in the file so far.
    double currentTime() const { return double(written_) / sampleRate_; }

private:
    explicit FileRecorder(int sampleRate);
    void take(std::span<const float> samples);

    int sampleRate_;
    std::unique_ptr<AudioStream> stream_;
    std::unique_ptr<AudioFileWriter> writer_;
    bool started_ = false;
    bool recording_ = false;
    bool writable_ = true;
    bool finished_ = false;
    bool complete_ = false;
    qint64 written_ = 0;
    // The latest samples, one meter period of them, as a ring.
    std::vector<float> recent_;
    size_t recentNext_ = 0;
    size_t recentCount_ = 0;
    double power_ = silencePower;
};

} // namespace blumo
