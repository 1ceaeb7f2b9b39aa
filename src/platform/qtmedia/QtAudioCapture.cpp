/*
 * Records mono float audio from an input device through Qt Multimedia, and answers the permission
 * questions from the same device lookup. open() picks the device, tests the format and returns a
 * stream; once started, that stream reads from the QIODevice that Qt fills and passes whole
 * samples to the caller's callback. Stopping drains the QIODevice first, so the callback can run
 * once more during stop() or destruction.
 */
#include "platform/qtmedia/QtAudioCapture.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>
#include <QTimer>

namespace blumo {

namespace {

QAudioDevice inputDevice()
{
    const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
    if (!preferred.isNull())
        return preferred;
    // Without a default input the first listed one serves; a null device therefore means that none
    // is listed either.
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    return inputs.isEmpty() ? QAudioDevice() : inputs.first();
}

class QtAudioStream : public AudioStream {
public:
    QtAudioStream(const QAudioDevice& device, const QAudioFormat& format,
                  std::function<void(std::span<const float>)> onSamples)
        : source_(device, format), onSamples_(std::move(onSamples))
    {
    }

    ~QtAudioStream() override { stop(); }

    bool start() override
    {
        io_ = source_.start();
        if (!io_ || source_.error() != QAudio::NoError) {
            io_ = nullptr;
            return false;
        }
        QObject::connect(io_, &QIODevice::readyRead, io_, [this] { read(); });
        return true;
    }

    void stop() override
    {
        // Makes a repeated stop do nothing, as well as the destructor after a stop or a failed
        // start.
        if (!io_)
            return;
        // What the device already handed over belongs to the recording.
        read();
        QObject::disconnect(io_, nullptr, nullptr, nullptr);
        io_ = nullptr;
        source_.stop();
    }

private:
    void read()
    {
        pending_.append(io_->readAll());
        // With 10 bytes pending, 2 samples go out and the last 2 bytes wait for the next read.
        const qsizetype whole = pending_.size() / qsizetype(sizeof(float));
        if (whole == 0)
            return;
        onSamples_(std::span<const float>(reinterpret_cast<const float*>(pending_.constData()), size_t(whole)));
        pending_.remove(0, whole * qsizetype(sizeof(float)));
    }

    QAudioSource source_;
    std::function<void(std::span<const float>)> onSamples_;
    QIODevice* io_ = nullptr;
    // A read may end inside a sample.
    QByteArray pending_;
};

} // namespace

bool QtAudioCapture::hasInputDevice()
{
    return !inputDevice().isNull();
}

InputState QtAudioCapture::inputState()
{
    // The reader's answer wins when it has one. Otherwise presence is all that is filled in, and
    // the rest keeps its defaults.
    if (reader_) {
        if (const std::optional<InputState> state = reader_->defaultInput())
            return *state;
    }
    InputState state;
    state.present = hasInputDevice();
    return state;
}

std::unique_ptr<AudioStream> QtAudioCapture::open(int sampleRate, std::function<void(std::span<const float>)> onSamples)
{
    const QAudioDevice device = inputDevice();
    if (device.isNull())
        return nullptr;
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format))
        return nullptr;
    return std::make_unique<QtAudioStream>(device, format, std::move(onSamples));
}

MicrophonePermission::Status QtAudioCapture::status()
{
    return hasInputDevice() ? Status::authorized : Status::denied;
}

void QtAudioCapture::request(std::function<void(bool)> answer)
{
    const bool allowed = hasInputDevice();
    // The answer comes from the event loop after this call has returned, with the result looked up
    // at the time of asking.
    QTimer::singleShot(0, [answer = std::move(answer), allowed] { answer(allowed); });
}

} // namespace blumo
