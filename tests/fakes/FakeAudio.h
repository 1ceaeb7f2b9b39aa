#pragma once

#include "platform/AudioCapture.h"
#include "platform/AudioDecoder.h"
#include "platform/AudioEncoder.h"
#include "platform/AudioPlayback.h"

#include <QFile>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace blumo::test {

// A microphone the test speaks into with feed().
class FakeAudioCapture : public AudioCapture {
public:
    class Stream : public AudioStream {
    public:
        Stream(FakeAudioCapture& owner, std::function<void(std::span<const float>)> fn)
            : owner_(owner), fn_(std::move(fn))
        {
        }
        ~Stream() override
        {
            if (owner_.stream_ == this)
                owner_.stream_ = nullptr;
        }
        bool start() override
        {
            running_ = owner_.startSucceeds;
            return running_;
        }
        void stop() override
        {
            // What the device still holds comes out as it stops.
            if (running_ && owner_.heldAtStop > 0) {
                const std::vector<float> last(owner_.heldAtStop, owner_.heldValue);
                fn_(last);
            }
            running_ = false;
        }
        void deliver(std::span<const float> samples)
        {
            if (running_)
                fn_(samples);
        }

    private:
        FakeAudioCapture& owner_;
        std::function<void(std::span<const float>)> fn_;
        bool running_ = false;
    };

    bool hasInputDevice() override { return hasDevice; }
    InputState inputState() override
    {
        InputState state;
        state.present = hasDevice && !monitorOnly;
        state.muted = muted;
        state.held = heldElsewhere;
        return state;
    }
    std::unique_ptr<AudioStream> open(int sampleRate, std::function<void(std::span<const float>)> onSamples) override
    {
        if (!hasDevice)
            return nullptr;
        openedRate = sampleRate;
        auto stream = std::make_unique<Stream>(*this, std::move(onSamples));
        stream_ = stream.get();
        return stream;
    }
    // count samples of one constant value, as the device would hand them over.
    void feed(size_t count, float value)
    {
        const std::vector<float> samples(count, value);
        if (stream_)
            stream_->deliver(samples);
    }

    bool hasDevice = true;
    // The only input is a speaker's monitor.
    bool monitorOnly = false;
    bool muted = false;
    // Another program holds the device: the server keeps the input stopped for it.
    bool heldElsewhere = false;
    bool startSucceeds = true;
    int openedRate = 0;
    // Samples the device has taken but not yet handed over when the stream is stopped.
    size_t heldAtStop = 0;
    float heldValue = 0.5f;

private:
    Stream* stream_ = nullptr;
};

class FakeMicrophonePermission : public MicrophonePermission {
public:
    Status status() override { return current; }
    void request(std::function<void(bool)> answer) override { pending = std::move(answer); }
    // The user answers the prompt.
    void answer(bool allowed)
    {
        current = allowed ? Status::authorized : Status::denied;
        auto fn = std::move(pending);
        pending = nullptr;
        if (fn)
            fn(allowed);
    }

    Status current = Status::authorized;
    std::function<void(bool)> pending;
};

// Files named like recordings, holding nothing; what was written is kept for the test.
class FakeAudioEncoder : public AudioEncoder {
public:
    struct File {
        QString path;
        size_t samples = 0;
        bool finished = false;
    };

    std::unique_ptr<AudioFileWriter> create(const QString& path, int sampleRate) override
    {
        if (refuse)
            return nullptr;
        QFile(path).open(QIODevice::WriteOnly);
        files.push_back(std::make_shared<File>(File{path, 0, false}));
        lastRate = sampleRate;
        return std::make_unique<Writer>(files.back(), *this);
    }

    std::shared_ptr<File> last() const { return files.empty() ? nullptr : files.back(); }

    bool refuse = false;
    // The disk fills up after this many samples.
    size_t room = size_t(-1);
    // The file cannot be completed (no room left for its index, say).
    bool finishFails = false;
    int lastRate = 0;
    std::vector<std::shared_ptr<File>> files;

private:
    class Writer : public AudioFileWriter {
    public:
        Writer(std::shared_ptr<File> file, FakeAudioEncoder& owner) : file_(std::move(file)), owner_(owner) {}
        bool write(std::span<const float> samples) override
        {
            if (file_->finished || file_->samples + samples.size() > owner_.room)
                return false;
            file_->samples += samples.size();
            return true;
        }
        bool finish() override
        {
            file_->finished = true;
            return !owner_.finishFails;
        }

    private:
        std::shared_ptr<File> file_;
        FakeAudioEncoder& owner_;
    };
};

// Playbacks that know whether they are alive and playing.
class FakeAudioPlayer : public AudioPlayer {
public:
    struct State {
        QString path;
        bool playing = false;
        bool alive = true;
    };

    std::unique_ptr<AudioPlayback> open(const QString& path) override
    {
        if (unplayable.contains(path))
            return nullptr;
        opened.push_back(std::make_shared<State>(State{path}));
        return std::make_unique<Playback>(opened.back());
    }

    QSet<QString> unplayable;
    std::vector<std::shared_ptr<State>> opened;

private:
    class Playback : public AudioPlayback {
    public:
        explicit Playback(std::shared_ptr<State> state) : state_(std::move(state)) {}
        ~Playback() override
        {
            state_->alive = false;
            state_->playing = false;
        }
        void play() override { state_->playing = true; }

    private:
        std::shared_ptr<State> state_;
    };
};

// Audio files by name: each known path decodes to its seconds of quiet noise; any other path
// cannot be read as audio.
class FakeAudioDecoder : public AudioDecoder {
public:
    bool decodeMono16(const QString& path, int sampleRate,
                      const std::function<void(std::span<const qint16>)>& sink) override
    {
        const auto seconds = files.find(path);
        if (seconds == files.end())
            return false;
        std::mt19937 random(7);
        std::uniform_int_distribution<int> noise(-300, 300);
        std::vector<qint16> second(size_t(sampleRate), 0);
        for (double left = seconds->second; left > 0; left -= 1.0) {
            const size_t count = left >= 1.0 ? second.size() : size_t(left * sampleRate);
            for (size_t i = 0; i < count; ++i)
                second[i] = qint16(noise(random));
            sink(std::span<const qint16>(second.data(), count));
        }
        return true;
    }

    std::map<QString, double> files;
};

} // namespace blumo::test
