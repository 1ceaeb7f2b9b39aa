#pragma once

#include "platform/AudioCapture.h"
#include "platform/AudioDecoder.h"
#include "platform/AudioEncoder.h"
#include "platform/AudioPlayback.h"
#include "platform/Settings.h"
#include "platform/SoundOutput.h"
#include "platform/SpeechRecognition.h"
#include "platform/whisper/WhisperModelFile.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace blumo {

// The backends that record, play and transcribe, each standing in for the real one of its module
// and loading that module the first time it is used: the program starts without FFmpeg, Qt
// Multimedia, PocketSphinx or the whisper engine. Where a module cannot be loaded the stand-in
// answers as the backend does when it has nothing to work with (no file, no device, no sound),
// and speech fails with the reason.

class EncoderOnFirstUse : public AudioEncoder {
public:
    std::unique_ptr<AudioFileWriter> create(const QString& path, int sampleRate) override;

private:
    std::once_flag once_;
    std::unique_ptr<AudioEncoder> real_;
};

// Any thread: the speech engines decode on their own.
class DecoderOnFirstUse : public AudioDecoder {
public:
    bool decodeMono16(const QString& path, int sampleRate,
                      const std::function<void(std::span<const qint16>)>& sink) override;

private:
    std::once_flag once_;
    std::unique_ptr<AudioDecoder> real_;
};

// Seconds of audio in a file, 0 when it cannot be told.
double audioFileDurationOnFirstUse(const QString& file);

class MicrophoneOnFirstUse : public AudioCapture, public MicrophonePermission {
public:
    explicit MicrophoneOnFirstUse(InputStateReader* reader = nullptr) : reader_(reader) {}

    bool hasInputDevice() override;
    InputState inputState() override;
    std::unique_ptr<AudioStream> open(int sampleRate, std::function<void(std::span<const float>)> onSamples) override;
    Status status() override;
    void request(std::function<void(bool)> answer) override;

private:
    void load();

    InputStateReader* reader_;
    std::once_flag once_;
    std::unique_ptr<AudioCapture> capture_;
    std::unique_ptr<MicrophonePermission> permission_;
};

class PlayerOnFirstUse : public AudioPlayer {
public:
    std::unique_ptr<AudioPlayback> open(const QString& path) override;

private:
    std::once_flag once_;
    std::unique_ptr<AudioPlayer> real_;
};

class SoundsOnFirstUse : public SoundOutput {
public:
    std::unique_ptr<LoadedSound> load(const QString& path) override;

private:
    std::once_flag once_;
    std::unique_ptr<SoundOutput> real_;
};

// A speech engine made the first time it is asked anything, from any thread; its answers belong
// to the thread that made this stand-in, which must run an event loop.
class SpeechOnFirstUse : public SpeechRecognition {
public:
    // Makes the engine for answers on `home`; null when its module cannot be loaded, with why.
    using Make = std::function<std::unique_ptr<SpeechRecognition>(QThread* home, QString* problem)>;
    explicit SpeechOnFirstUse(Make make);
    ~SpeechOnFirstUse() override;

    void requestAuthorization(std::function<void(int status)> answer) override;
    std::shared_ptr<SpeechRecognizer> recognizer(const QLocale& locale) override;

private:
    SpeechRecognition* real();

    Make make_;
    QObject home_;
    std::once_flag once_;
    std::unique_ptr<SpeechRecognition> real_;
    QString problem_;
};

std::unique_ptr<SpeechRecognition> pocketSphinxOnFirstUse(const Settings& settings, AudioDecoder& decoder);
// language: "auto" lets the model tell, empty takes the recognizer's locale.
std::shared_ptr<SpeechRecognition> whisperOnFirstUse(const WhisperModelFile& model, AudioDecoder& decoder,
                                                     const QString& language);

} // namespace blumo
