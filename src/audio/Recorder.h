#pragma once

#include "audio/FileRecorder.h"
#include "platform/AudioCapture.h"
#include "platform/AudioEncoder.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace blumo {

// Records one spoken idea at a time from the microphone into an .m4a file in the recordings
// folder, and publishes a smoothed loudness and the seconds recorded for the creature and the
// listening card. Main thread only.
class Recorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)

public:
    static constexpr int sampleRate = 44100;
    static constexpr double meterPeriod = FileRecorder::meterPeriod;
    static constexpr double levelFloor = -50.0;
    static constexpr double levelSpan = 40.0;
    static constexpr double smoothing = 0.3;
    static constexpr double shortestKept = 0.5;

    Recorder(MicrophonePermission& permission, AudioCapture& capture, AudioEncoder& encoder, Scheduler& scheduler,
             QObject* parent = nullptr);
    ~Recorder() override;

    // Asks for the microphone and starts a new file. done(true) once recording has begun; it runs
    // on the main thread, never inline. After done(false), startTrouble() says why.
    void start(std::function<void(bool)> done);
    RecordingTrouble startTrouble() const { return startTrouble_; }
    // Ends the recording: the kept file's name, or none when there was no recording, it was
    // shorter than half a second, or its file could not be completed (the file is then deleted).
    std::optional<QString> stop();
    // Whether the last stop lost a take long enough to keep, its file not completed.
    bool lastTakeLost() const { return lastTakeLost_; }
    // Ends the recording and deletes its file.
    void discard();
    void togglePause();
    // The permission step of start: answer runs once, on the main thread.
    void microphoneAllowed(std::function<void(bool)> answer);

    double level() const { return level_; }
    double elapsed() const { return elapsed_; }
    bool paused() const { return paused_; }
    const std::optional<QString>& fileName() const { return fileName_; }
    bool isRecording() const { return bool(recorder_); }

signals:
    void levelChanged();
    void elapsedChanged();
    void pausedChanged();

private:
    RecordingTrouble begin();
    void tick();
    void setLevel(double level);
    void setElapsed(double elapsed);
    void setPaused(bool paused);

    MicrophonePermission& permission_;
    AudioCapture& capture_;
    AudioEncoder& encoder_;
    Scheduler& scheduler_;

    double level_ = 0;
    double elapsed_ = 0;
    bool paused_ = false;
    std::unique_ptr<FileRecorder> recorder_;
    Task timer_;
    std::optional<QString> fileName_;
    bool lastTakeLost_ = false;
    RecordingTrouble startTrouble_ = RecordingTrouble::none;
};

} // namespace blumo
