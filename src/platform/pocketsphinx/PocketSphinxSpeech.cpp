#include "platform/pocketsphinx/PocketSphinxSpeech.h"

#include <QFileInfo>
#include <QThreadPool>

#include <future>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace blumo {

struct PocketSphinxSpeech::Engine {
    AudioDecoder& decoder;
    QString folder;
    // One thread: the decoder is not shared between threads, and recognitions queue up in order.
    QThreadPool thread;
    // Touched on that thread only.
    ps_decoder_t* ps = nullptr;
    bool loadFailed = false;

    Engine(AudioDecoder& d, QString f) : decoder(d), folder(std::move(f))
    {
        thread.setMaxThreadCount(1);
        // Kept for the life of the engine: the model is what is slow to make.
        thread.setExpiryTimeout(-1);
    }

    ~Engine()
    {
        thread.waitForDone();
        if (ps)
            ps_free(ps);
    }

    bool load()
    {
        if (ps || loadFailed)
            return ps != nullptr;
        const QByteArray hmm = QFile::encodeName(folder + QStringLiteral("/en-us"));
        const QByteArray lm = QFile::encodeName(folder + QStringLiteral("/en-us.lm.bin"));
        const QByteArray dict = QFile::encodeName(folder + QStringLiteral("/cmudict-en-us.dict"));
        if (!QFileInfo::exists(QString::fromLocal8Bit(hmm)) || !QFileInfo::exists(QString::fromLocal8Bit(lm))
            || !QFileInfo::exists(QString::fromLocal8Bit(dict))) {
            loadFailed = true;
            return false;
        }
        // PocketSphinx narrates everything it does; none of it is for the user.
        err_set_logfp(nullptr);
        // Fewer live hypotheses per frame halve the work with no loss of accuracy on short ideas.
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                       dict.constData(), "-samprate", "16000", "-maxhmmpf", "3000", "-maxwpf", "10",
                                       "-logfn", "/dev/null", nullptr);
        if (config) {
            ps = ps_init(config);
            cmd_ln_free_r(config);
        }
        loadFailed = ps == nullptr;
        return ps != nullptr;
    }

    void recognize(const SpeechRequest& request, const SpeechCallback& callback)
    {
        if (!load()) {
            callback(std::nullopt, SpeechError{QStringLiteral("the English speech model cannot be loaded from %1").arg(folder)});
            return;
        }
        if (ps_start_utt(ps) < 0) {
            callback(std::nullopt, SpeechError{QStringLiteral("the speech recognizer would not start")});
            return;
        }
        const bool readable = decoder.decodeMono16(request.path, sampleRate, [this](std::span<const qint16> samples) {
            ps_process_raw(ps, samples.data(), samples.size(), FALSE, FALSE);
        });
        ps_end_utt(ps);
        if (!readable) {
            callback(std::nullopt,
                     SpeechError{QStringLiteral("cannot read %1 as audio").arg(QFileInfo(request.path).fileName())});
            return;
        }
        int32 score = 0;
        const char* hypothesis = ps_get_hyp(ps, &score);
        const QString words = QString::fromUtf8(hypothesis ? hypothesis : "").simplified();
        callback(SpeechResult{request.addsPunctuation ? punctuate(words) : words, true}, std::nullopt);
    }
};

class PocketSphinxSpeech::English : public SpeechRecognizer {
public:
    explicit English(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

    // Nothing ever leaves this computer.
    bool supportsOnDeviceRecognition() const override { return true; }
    bool onDeviceOnly() const override { return true; }

    void recognitionTask(const SpeechRequest& request, SpeechCallback callback) override
    {
        Engine* engine = engine_.get();
        engine->thread.start([engine, request, callback = std::move(callback)] { engine->recognize(request, callback); });
    }

private:
    std::shared_ptr<Engine> engine_;
};

QString PocketSphinxSpeech::defaultModelFolder()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

PocketSphinxSpeech::PocketSphinxSpeech(const Settings& settings, AudioDecoder& decoder, QString modelFolder)
    : settings_(settings), engine_(std::make_shared<Engine>(decoder, std::move(modelFolder)))
{
}

PocketSphinxSpeech::~PocketSphinxSpeech() = default;

void PocketSphinxSpeech::requestAuthorization(std::function<void(int status)> answer)
{
    QMetaObject::invokeMethod(
        &home_,
        [this, answer = std::move(answer)] { answer(speechEnabledSetting.read(settings_) ? authorized : denied); },
        Qt::QueuedConnection);
}

std::shared_ptr<SpeechRecognizer> PocketSphinxSpeech::recognizer(const QLocale& locale)
{
    if (!locale.name().startsWith(QLatin1String("en")))
        return nullptr;
    return std::make_shared<English>(engine_);
}

bool PocketSphinxSpeech::loadModel()
{
    std::promise<bool> loaded;
    std::future<bool> answer = loaded.get_future();
    Engine* engine = engine_.get();
    engine->thread.start([engine, &loaded] { loaded.set_value(engine->load()); });
    return answer.get();
}

QString PocketSphinxSpeech::punctuate(const QString& words)
{
    if (words.isEmpty())
        return words;
    QString sentence = words;
    sentence[0] = sentence[0].toUpper();
    return sentence + QLatin1Char('.');
}

} // namespace blumo
