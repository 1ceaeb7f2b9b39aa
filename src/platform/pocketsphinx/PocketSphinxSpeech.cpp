/*
 * Turns English recordings into text with PocketSphinx, offline. PocketSphinxSpeech and the
 * recognizers it gives out share one Engine, which owns the decoder and a pool of a single thread.
 * A recognition is queued there, loads the model if that has not been done, decodes the file to
 * 16-bit samples, feeds them to the decoder and calls back on that same thread. Authorization
 * takes another way: it is answered on the thread of `home_`, which answerOn() can change.
 */
#include "platform/pocketsphinx/PocketSphinxSpeech.h"

#include "common/SpokenText.h"

#include <QFileInfo>
#include <QThreadPool>

#include <future>
#include <random>
#include <vector>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace blumo {

namespace {

// The part of a recording between its first and last loud moments, with a margin: the long
// quiet a recording starts and ends with would otherwise weigh on the cepstral mean that the
// whole recording is normalised by.
std::span<const qint16> trimmedQuiet(const std::vector<qint16>& samples, int sampleRate)
{
    // A fiftieth of a second: 320 samples at 16000 a second. The samples left over after the last
    // full frame are not measured.
    const size_t frame = size_t(sampleRate) / 50;
    const size_t frames = samples.size() / frame;
    std::vector<double> power(frames);
    double loudest = 0;
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (size_t i = f * frame; i < (f + 1) * frame; ++i)
            sum += double(samples[i]) * samples[i];
        // The mean square is a power, so a hundredth of it is a tenth of the amplitude: with a
        // loudest frame around 5000, frames around 500 or less are quiet.
        power[f] = sum / double(frame);
        loudest = std::max(loudest, power[f]);
    }
    // Twenty decibels under the loudest frame is quiet.
    const double quiet = loudest / 100;
    size_t first = 0;
    while (first < frames && power[first] <= quiet)
        ++first;
    size_t last = frames;
    while (last > first && power[last - 1] <= quiet)
        --last;
    // Happens when the recording is all zeros or shorter than one frame. Otherwise the loudest
    // frame is itself above the limit and something remains.
    if (first >= last)
        return samples;
    const size_t margin = 15;
    // Fifteen frames are 0.3 seconds. Loud frames 100 to 199 give samples 27200 to 68800 at 320 a
    // frame. The comparison keeps the unsigned subtraction from wrapping near the start.
    const size_t from = (first > margin ? first - margin : 0) * frame;
    const size_t to = std::min(samples.size(), (last + margin) * frame);
    // A view into `samples`, which must outlive it.
    return std::span<const qint16>(samples).subspan(from, to - from);
}

} // namespace

struct PocketSphinxSpeech::Engine {
    AudioDecoder& decoder;
    QString folder;
    Tuning tuning;
    // The decoder's options; kept, as the parsed configuration may point into them.
    std::vector<QByteArray> args;
    // One thread: the decoder is not shared between threads, and recognitions queue up in order.
    QThreadPool thread;
    // Touched on that thread only.
    ps_decoder_t* ps = nullptr;
    bool loadFailed = false;

    Engine(AudioDecoder& d, QString f, Tuning t) : decoder(d), folder(std::move(f)), tuning(std::move(t))
    {
        thread.setMaxThreadCount(1);
        // Kept for the life of the engine: the model is what is slow to make.
        thread.setExpiryTimeout(-1);
    }

    ~Engine()
    {
        // Queued tasks hold a bare pointer to this engine, so they have to finish before the
        // decoder is freed. Run on the pool's own thread, this would wait for itself.
        thread.waitForDone();
        if (ps)
            ps_free(ps);
    }

    // Loads the model at the first call and remembers the outcome: a failure is final for this
    // engine, even if the files appear later.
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
        args = {"pocketsphinx", "-hmm", hmm, "-lm", lm, "-dict", dict, "-samprate", "16000", "-logfn", "/dev/null"};
        for (const QString& option : tuning.options)
            args.push_back(option.toUtf8());
        // Filled only once `args` is complete. data() gives each option a writable buffer, which
        // `args` keeps after this function returns.
        std::vector<char*> argv;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), int(argv.size()), argv.data(), FALSE);
        if (config) {
            ps = ps_init(config);
            // ps_init() holds its own reference to the configuration, so this gives up only ours.
            cmd_ln_free_r(config);
        }
        loadFailed = ps == nullptr;
        return ps != nullptr;
    }

    // Runs on the engine's thread and calls back exactly once, whichever way it ends.
    void recognize(const SpeechRequest& request, const SpeechCallback& callback)
    {
        if (!load()) {
            callback(std::nullopt,
                     SpeechError{QStringLiteral("the English speech model cannot be loaded from %1").arg(folder)});
            return;
        }
        if (ps_start_utt(ps) < 0) {
            callback(std::nullopt, SpeechError{QStringLiteral("the speech recognizer would not start")});
            return;
        }
        // A whisper of noise rather than digital silence: the front end takes the log of the energy.
        std::vector<qint16> leadIn(size_t(tuning.leadInSeconds * sampleRate));
        // The fixed seed gives the same noise every time, so the same recording meets the same
        // input.
        std::mt19937 random(1);
        std::uniform_int_distribution<int> dither(-2, 2);
        for (qint16& s : leadIn)
            s = qint16(dither(random));
        std::vector<qint16> recording;
        // Here the lead-in goes first and the samples follow as they are decoded. For a whole
        // recording they are collected instead, to be trimmed and sent in one piece below.
        if (!tuning.wholeRecording)
            ps_process_raw(ps, leadIn.data(), leadIn.size(), FALSE, FALSE);
        const bool readable = decoder.decodeMono16(request.path, sampleRate, [&](std::span<const qint16> samples) {
            if (tuning.wholeRecording)
                recording.insert(recording.end(), samples.begin(), samples.end());
            else
                ps_process_raw(ps, samples.data(), samples.size(), FALSE, FALSE);
        });
        if (tuning.wholeRecording && readable) {
            const std::span<const qint16> speech = trimmedQuiet(recording, sampleRate);
            leadIn.insert(leadIn.end(), speech.begin(), speech.end());
            // The last argument says that this is the complete utterance, which lets the decoder
            // normalise over all of it. Lead-in and speech must therefore be in one buffer and one
            // call.
            ps_process_raw(ps, leadIn.data(), leadIn.size(), FALSE, TRUE);
        }
        // Also needed for an unreadable file: an utterance left open would make the next
        // ps_start_utt() fail.
        ps_end_utt(ps);
        if (!readable) {
            callback(std::nullopt,
                     SpeechError{QStringLiteral("cannot read %1 as audio").arg(QFileInfo(request.path).fileName())});
            return;
        }
        int32 score = 0;
        // Null when nothing was recognised, which becomes an empty result and not an error. The
        // text belongs to the decoder and is copied on the next line.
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
        // The pointer stays valid because the engine's destructor waits for its tasks. A
        // shared_ptr in the task could be the last one and run that destructor on the pool's own
        // thread.
        Engine* engine = engine_.get();
        engine->thread.start(
            [engine, request, callback = std::move(callback)] { engine->recognize(request, callback); });
    }

private:
    std::shared_ptr<Engine> engine_;
};

QString PocketSphinxSpeech::defaultModelFolder()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

PocketSphinxSpeech::Tuning PocketSphinxSpeech::Tuning::untuned()
{
    // Names and values alternate, as load() appends them one by one to the decoder's arguments.
    return {0,
            false,
            {QStringLiteral("-maxhmmpf"), QStringLiteral("3000"), QStringLiteral("-maxwpf"), QStringLiteral("10")}};
}

PocketSphinxSpeech::PocketSphinxSpeech(const Settings& settings, AudioDecoder& decoder, QString modelFolder)
    : PocketSphinxSpeech(settings, decoder, std::move(modelFolder), Tuning{})
{
}

PocketSphinxSpeech::PocketSphinxSpeech(const Settings& settings, AudioDecoder& decoder, QString modelFolder,
                                       Tuning tuning)
    : settings_(settings), engine_(std::make_shared<Engine>(decoder, std::move(modelFolder), std::move(tuning)))
{
}

PocketSphinxSpeech::~PocketSphinxSpeech() = default;

void PocketSphinxSpeech::requestAuthorization(std::function<void(int status)> answer)
{
    // The setting is read when the queued call runs, not when it is asked for. With `home_` as its
    // context, a call still waiting is dropped when this object goes, so `this` stays valid inside
    // it.
    QMetaObject::invokeMethod(
        &home_,
        [this, answer = std::move(answer)] { answer(speechEnabledSetting.read(settings_) ? authorized : denied); },
        Qt::QueuedConnection);
}

std::shared_ptr<SpeechRecognizer> PocketSphinxSpeech::recognizer(const QLocale& locale)
{
    // "en_US" and "en_GB" pass, "de_DE" gets null.
    if (!locale.name().startsWith(QLatin1String("en")))
        return nullptr;
    // Each recognizer is new but shares the engine, so the model is loaded once and all their
    // tasks wait in one queue.
    return std::make_shared<English>(engine_);
}

void PocketSphinxSpeech::answerOn(QThread* thread)
{
    // Qt lets an object be moved only from the thread it lives in, so this has to be called there.
    home_.moveToThread(thread);
}

bool PocketSphinxSpeech::loadModel()
{
    std::promise<bool> loaded;
    std::future<bool> answer = loaded.get_future();
    Engine* engine = engine_.get();
    // The load runs on the engine's thread, where `ps` belongs, behind any recognitions already
    // queued. The caller blocks until it is done, so calling this from that thread would wait
    // forever.
    engine->thread.start([engine, &loaded] { loaded.set_value(engine->load()); });
    return answer.get();
}

QString PocketSphinxSpeech::punctuate(const QString& words)
{
    return spokenText(words);
}

} // namespace blumo
