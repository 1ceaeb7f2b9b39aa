#include "audio/Recorder.h"

#include "common/AppFolder.h"
#include "common/RunLog.h"

#include <QFile>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace blumo {

namespace {

QString recordingPath(const QString& name)
{
    return recordingsFolder() + QLatin1Char('/') + name;
}

} // namespace

Recorder::Recorder(MicrophonePermission& permission, AudioCapture& capture, AudioEncoder& encoder, Scheduler& scheduler,
                   QObject* parent)
    : QObject(parent), permission_(permission), capture_(capture), encoder_(encoder), scheduler_(scheduler)
{
}

Recorder::~Recorder() = default;

void Recorder::microphoneAllowed(std::function<void(bool)> answer)
{
    switch (permission_.status()) {
    case MicrophonePermission::Status::authorized: answer(true); return;
    case MicrophonePermission::Status::notDetermined: permission_.request(std::move(answer)); return;
    case MicrophonePermission::Status::denied: answer(false); return;
    }
}

void Recorder::start(std::function<void(bool)> done)
{
    QPointer<Recorder> self(this);
    microphoneAllowed([self, done = std::move(done)](bool allowed) {
        if (!self)
            return;
        // Where the desktop grants the microphone to whoever has an input device, a refusal
        // means there is none.
        self->startTrouble_ = allowed ? self->begin() : RecordingTrouble::noMicrophone;
        const bool began = self->startTrouble_ == RecordingTrouble::none;
        self->scheduler_.post([self, done, began] {
            if (self && done)
                done(began);
        });
    });
}

RecordingTrouble Recorder::begin()
{
    // One recording at a time: a second start while one runs leaves it running and says so,
    // rather than abandoning a file half written.
    if (recorder_)
        return RecordingTrouble::none;
    const InputState input = capture_.inputState();
    if (!input.present)
        return RecordingTrouble::noMicrophone;
    // A muted input hands over silence: a take of it would be lost words the user believes kept.
    if (input.muted)
        return RecordingTrouble::muted;
    // Opening an input another program holds would wait for it without end.
    if (input.held)
        return RecordingTrouble::busy;
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
    const QString path = recordingPath(name);
    RecordingTrouble trouble = RecordingTrouble::busy;
    std::unique_ptr<FileRecorder> recorder = FileRecorder::create(capture_, encoder_, path, sampleRate, &trouble);
    if (!recorder)
        return trouble;
    if (!recorder->record()) {
        recorder.reset();
        // Creating the writer made the file; nothing will ever name it.
        QFile::remove(path);
        return RecordingTrouble::busy;
    }
    recorder_ = std::move(recorder);
    fileName_ = name;
    setElapsed(0);
    setPaused(false);
    timer_ = scheduler_.every(meterPeriod, [this] { tick(); });
    return RecordingTrouble::none;
}

void Recorder::tick()
{
    if (!recorder_)
        return;
    recorder_->updateMeters();
    const double power = recorder_->averagePower();
    const double target = paused_ ? 0.0 : std::clamp((power - levelFloor) / levelSpan, 0.0, 1.0);
    setLevel(level_ + smoothing * (target - level_));
    setElapsed(recorder_->currentTime());
}

void Recorder::togglePause()
{
    if (!recorder_)
        return;
    if (paused_)
        recorder_->record();
    else
        recorder_->pause();
    setPaused(!paused_);
}

std::optional<QString> Recorder::stop()
{
    const bool tooShort = !recorder_ || recorder_->currentTime() < shortestKept;
    bool complete = true;
    if (recorder_) {
        complete = recorder_->stop();
        recorder_.reset();
    }
    timer_.cancel();
    setLevel(0);
    lastTakeLost_ = false;
    if (!fileName_)
        return std::nullopt;
    const QString name = *fileName_;
    fileName_.reset();
    if (tooShort) {
        QFile::remove(recordingPath(name));
        return std::nullopt;
    }
    if (!complete) {
        // A file that cannot be played is no recording: nothing may point at it.
        runLog(QStringLiteral("recording: could not complete %1; the take is lost").arg(name));
        QFile::remove(recordingPath(name));
        lastTakeLost_ = true;
        return std::nullopt;
    }
    return name;
}

void Recorder::discard()
{
    if (const std::optional<QString> name = stop())
        QFile::remove(recordingPath(*name));
}

void Recorder::setLevel(double level)
{
    if (level == level_)
        return;
    level_ = level;
    emit levelChanged();
}

void Recorder::setElapsed(double elapsed)
{
    if (elapsed == elapsed_)
        return;
    elapsed_ = elapsed;
    emit elapsedChanged();
}

void Recorder::setPaused(bool paused)
{
    if (paused == paused_)
        return;
    paused_ = paused;
    emit pausedChanged();
}

} // namespace blumo
