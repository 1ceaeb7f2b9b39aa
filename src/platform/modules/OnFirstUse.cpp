#include "platform/modules/OnFirstUse.h"

#include "platform/ffmpeg/FfmpegModule.h"
#include "platform/modules/Module.h"
#include "platform/pocketsphinx/PocketSphinxModule.h"
#include "platform/qtmedia/QtMediaModule.h"
#include "platform/whisper/WhisperModule.h"

#include <QTimer>

namespace blumo {

namespace {

// The part `make` makes from the module's table, made once; null when the module is missing.
template <typename Table, typename Part, typename Make>
Part* once(std::once_flag& flag, std::unique_ptr<Part>& part, Make make)
{
    // The flag counts as used even when the table is null, so a missing module leaves `part` null
    // for good. Threads that come in meanwhile wait here until the part is made.
    std::call_once(flag, [&] {
        if (const Table* table = modules::load<Table>())
            part = make(*table);
    });
    return part.get();
}

// Fails every task with the reason the engine's module could not be loaded. Another engine may
// take over: this one cannot work at all.
class Unloadable : public SpeechRecognizer {
public:
    explicit Unloadable(QString problem) : problem_(std::move(problem)) {}

    bool supportsOnDeviceRecognition() const override { return true; }
    bool onDeviceOnly() const override { return true; }
    void recognitionTask(const SpeechRequest&, SpeechCallback callback) override
    {
        // Runs the callback on the caller's thread, before recognitionTask() returns.
        callback(std::nullopt, SpeechError{QStringLiteral("the speech engine cannot be loaded: ") + problem_, true});
    }

private:
    QString problem_;
};

} // namespace

std::unique_ptr<AudioFileWriter> EncoderOnFirstUse::create(const QString& path, int sampleRate)
{
    AudioEncoder* real = once<FfmpegModule>(once_, real_, [](const FfmpegModule& m) { return m.encoder(); });
    return real ? real->create(path, sampleRate) : nullptr;
}

bool DecoderOnFirstUse::decodeMono16(const QString& path, int sampleRate,
                                     const std::function<void(std::span<const qint16>)>& sink)
{
    // The encoder has a flag of its own but uses the same FFmpeg table; the registry in Module.cpp
    // sees to it that the library is opened once for both.
    AudioDecoder* real = once<FfmpegModule>(once_, real_, [](const FfmpegModule& m) { return m.decoder(); });
    return real && real->decodeMono16(path, sampleRate, sink);
}

double audioFileDurationOnFirstUse(const QString& file)
{
    // Needs no flag: nothing is made here, and the registry already remembers the table or the
    // failure.
    const FfmpegModule* ffmpeg = modules::load<FfmpegModule>();
    return ffmpeg ? ffmpeg->fileDuration(file) : 0;
}

// Makes both parts under one flag, as they come from the same table. Each method calls this before
// it touches `capture_` or `permission_`.
void MicrophoneOnFirstUse::load()
{
    std::call_once(once_, [this] {
        if (const QtMediaModule* media = modules::load<QtMediaModule>()) {
            capture_ = media->capture();
            permission_ = media->permission();
        }
    });
}

bool MicrophoneOnFirstUse::hasInputDevice()
{
    load();
    return capture_ && capture_->hasInputDevice();
}

InputState MicrophoneOnFirstUse::inputState()
{
    // The sound server answers without Qt Multimedia: a muted or held input is told without
    // loading the module, and a server that cannot be asked is asked once, not again by the capture.
    if (reader_) {
        // An empty answer means the reader could not tell, and only then is the module loaded.
        if (const std::optional<InputState> state = reader_->defaultInput())
            return *state;
    }
    load();
    return capture_ ? capture_->inputState() : InputState{};
}

std::unique_ptr<AudioStream> MicrophoneOnFirstUse::open(int sampleRate,
                                                        std::function<void(std::span<const float>)> onSamples)
{
    load();
    return capture_ ? capture_->open(sampleRate, std::move(onSamples)) : nullptr;
}

MicrophonePermission::Status MicrophoneOnFirstUse::status()
{
    load();
    return permission_ ? permission_->status() : Status::denied;
}

void MicrophoneOnFirstUse::request(std::function<void(bool)> answer)
{
    load();
    // Without the module the refusal comes from the event loop, after request() has returned, so
    // the caller's thread must run one.
    if (permission_)
        permission_->request(std::move(answer));
    else
        QTimer::singleShot(0, [answer = std::move(answer)] { answer(false); });
}

std::unique_ptr<AudioPlayback> PlayerOnFirstUse::open(const QString& path)
{
    AudioPlayer* real = once<QtMediaModule>(once_, real_, [](const QtMediaModule& m) { return m.player(); });
    return real ? real->open(path) : nullptr;
}

std::unique_ptr<LoadedSound> SoundsOnFirstUse::load(const QString& path)
{
    SoundOutput* real = once<QtMediaModule>(once_, real_, [](const QtMediaModule& m) { return m.sounds(); });
    return real ? real->load(path) : nullptr;
}

// Only stores how to make the engine. `home_` belongs to the thread this runs on, which settles
// where the engine's answers go.
SpeechOnFirstUse::SpeechOnFirstUse(Make make) : make_(std::move(make))
{
}

SpeechOnFirstUse::~SpeechOnFirstUse() = default;

SpeechRecognition* SpeechOnFirstUse::real()
{
    // The first call may come from any thread, so the engine gets the thread of `home_` and not
    // the current one. `problem_` is written inside the once call, so it is complete before any
    // thread reads it below.
    std::call_once(once_, [this] { real_ = make_(home_.thread(), &problem_); });
    return real_.get();
}

void SpeechOnFirstUse::requestAuthorization(std::function<void(int status)> answer)
{
    if (SpeechRecognition* engine = real())
        engine->requestAuthorization(std::move(answer));
    else
        answer(authorized); // the recognizer tells why nothing can be heard
}

std::shared_ptr<SpeechRecognizer> SpeechOnFirstUse::recognizer(const QLocale& locale)
{
    // A null from the engine itself is passed on, as PocketSphinx gives for a language other than
    // English; only a missing engine leads to Unloadable.
    if (SpeechRecognition* engine = real())
        return engine->recognizer(locale);
    return std::make_shared<Unloadable>(problem_);
}

std::unique_ptr<SpeechRecognition> pocketSphinxOnFirstUse(const Settings& settings, AudioDecoder& decoder)
{
    // Settings and decoder are held by reference until the first use and then handed to the
    // engine, so both must outlive the returned object.
    return std::make_unique<SpeechOnFirstUse>([&settings, &decoder](QThread* home, QString* problem) {
        const PocketSphinxModule* module = modules::load<PocketSphinxModule>();
        if (!module) {
            *problem = modules::problem(PocketSphinxModule::name);
            return std::unique_ptr<SpeechRecognition>();
        }
        return module->speech(settings, decoder, home);
    });
}

std::shared_ptr<SpeechRecognition> whisperOnFirstUse(const WhisperModelFile& model, AudioDecoder& decoder,
                                                     const QString& language)
{
    // The model and the language are copied, as the engine may be made long after this returns;
    // the decoder is held by reference and must outlive it.
    return std::make_shared<SpeechOnFirstUse>([model, &decoder, language](QThread* home, QString* problem) {
        const WhisperModule* module = modules::load<WhisperModule>();
        if (!module) {
            *problem = modules::problem(WhisperModule::name);
            return std::unique_ptr<SpeechRecognition>();
        }
        return module->speech(model, decoder, language, home);
    });
}

} // namespace blumo
