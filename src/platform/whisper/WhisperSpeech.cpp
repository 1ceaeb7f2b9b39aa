/*
 * Transcribes recordings with a whisper.cpp model on the CPU, one at a time on a worker thread of
 * the engine. A WhisperSpeech and the recognizers it hands out share one Engine, which checks and
 * loads the model at the first need and keeps it until its last owner goes. A task notes the
 * generation when it is queued; on the worker it decodes the audio, runs the model and calls back
 * with text or an error. cancel() only moves the generation on, and tasks from an older one give
 * up. The library's own error messages pass through one process-wide string.
 */
#include "platform/whisper/WhisperSpeech.h"

#include "common/SpokenText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include <whisper.h>

namespace blumo {

namespace {

// whisper.cpp narrates every load and run on stderr; we keep only its last complaint, for the
// one line that tells why a model cannot be used.
std::mutex lastComplaintLock;
std::string lastComplaint;

void complain(const char* text)
{
    const std::lock_guard lock(lastComplaintLock);
    lastComplaint = text;
}

// Runs on whichever thread the library logs from, hence the lock in complain(). Less severe
// messages are dropped, and a later error replaces an earlier one.
void keepComplaints(ggml_log_level level, const char* text, void*)
{
    if (level == GGML_LOG_LEVEL_ERROR && text)
        complain(text);
}

// Empties the slot as it reads it, so one complaint is not told twice. The prefix goes only when
// it is a single word: "out of memory: 12" would stay whole.
QString takeComplaint()
{
    const std::lock_guard lock(lastComplaintLock);
    QString complaint = QString::fromUtf8(lastComplaint).trimmed();
    lastComplaint.clear();
    // "whisper_model_load: invalid model data (bad magic)" reads better without the function.
    if (const qsizetype colon = complaint.indexOf(QLatin1String(": "));
        colon > 0 && !complaint.left(colon).contains(QLatin1Char(' ')))
        complaint = complaint.mid(colon + 2);
    return complaint;
}

// Sets the error's second field for trouble with the model itself. Cancelled recognitions and
// unreadable recordings build their SpeechError without it.
SpeechError failed(const QString& why)
{
    return SpeechError{why, true};
}

} // namespace

// Owned jointly by the WhisperSpeech and its recognizers, so a recognizer can go on after the
// WhisperSpeech is gone. The decoder is only referenced and has to outlive them all.
struct WhisperSpeech::Engine {
    WhisperModelFile model;
    AudioDecoder& decoder;
    int threads;
    // One thread: the model's state is not shared between threads, and recognitions queue up.
    QThreadPool thread;
    // Moved on by cancel(): a task queued or running under an older generation gives up.
    std::atomic<quint64> generation = 0;
    // Touched on that thread only.
    whisper_context* context = nullptr;
    // Set by the first failed load and then kept, so load() does not try the same file again in
    // this engine's life.
    std::optional<QString> problem;

    Engine(WhisperModelFile m, AudioDecoder& d, int t) : model(std::move(m)), decoder(d), threads(qMax(1, t))
    {
        whisper_log_set(keepComplaints, nullptr);
        thread.setMaxThreadCount(1);
        // Kept for the life of the engine: the model is what is slow to load.
        thread.setExpiryTimeout(-1);
    }

    ~Engine()
    {
        // The order matters: the new generation makes the running task give up, clear() drops the
        // queued ones without calling them back, and the context is freed only once no task can
        // still use it.
        ++generation;
        thread.clear();
        thread.waitForDone();
        if (context)
            whisper_free(context);
    }

    // Why the file on disk is not the model the catalog promised; empty when it is.
    QString checkFile() const
    {
        // The cheap checks come first, so a file that is missing or has the wrong length is
        // refused without hashing all of it. A size of 0 or an empty checksum skips that check.
        const QFileInfo info(model.path);
        if (!info.isFile())
            return QStringLiteral("%1 is not there").arg(info.fileName());
        if (model.size > 0 && info.size() != model.size)
            return QStringLiteral("%1 has %2 bytes, not %3: it is incomplete or another file")
                .arg(info.fileName())
                .arg(info.size())
                .arg(model.size);
        if (!model.sha1.isEmpty()) {
            QFile file(model.path);
            QCryptographicHash sha1(QCryptographicHash::Sha1);
            if (!file.open(QIODevice::ReadOnly) || !sha1.addData(&file))
                return QStringLiteral("%1 cannot be read").arg(info.fileName());
            if (QString::fromLatin1(sha1.result().toHex()) != model.sha1.toLower())
                return QStringLiteral("%1 is damaged: its checksum is not the catalog's").arg(info.fileName());
        }
        return {};
    }

    // Call it on the engine's thread only. Either outcome is remembered: later calls return at
    // once, and after false `problem` holds the reason.
    bool load()
    {
        if (context || problem)
            return context != nullptr;
        if (QString why = checkFile(); !why.isEmpty()) {
            problem = why;
            return false;
        }
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        try {
            context = whisper_init_from_file_with_params(QFile::encodeName(model.path).constData(), params);
        } catch (const std::exception& e) {
            // Out of memory, mostly: the C interface does not catch what its C++ inside throws.
            context = nullptr;
            // Put where the library's own errors land, so the message below is built the same way
            // for both.
            complain(e.what());
        }
        if (!context) {
            const QString why = takeComplaint();
            problem = QStringLiteral("%1 cannot be loaded as a whisper model%2")
                          .arg(QFileInfo(model.path).fileName(),
                               why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
            return false;
        }
        return true;
    }

    void recognize(const SpeechRequest& request, const QString& language, quint64 queuedAt,
                   const SpeechCallback& callback)
    {
        // True once cancel() or the destructor has moved the generation on since this task was
        // queued.
        const auto cancelled = [this, queuedAt] { return generation != queuedAt; };
        // Asked before load(), so a task cancelled while waiting does not cost a model load.
        if (cancelled()) {
            callback(std::nullopt, SpeechError{QStringLiteral("the recognition was cancelled")});
            return;
        }
        if (!load()) {
            callback(std::nullopt, failed(*problem));
            return;
        }
        std::vector<float> samples;
        const bool readable = decoder.decodeMono16(request.path, sampleRate, [&samples](std::span<const qint16> chunk) {
            samples.reserve(samples.size() + chunk.size());
            // Scales 16-bit samples to the floats whisper takes: -32768 becomes -1.0 and 16384
            // becomes 0.5.
            for (const qint16 s : chunk)
                samples.push_back(float(s) / 32768.0f);
        });
        if (!readable) {
            callback(std::nullopt,
                     SpeechError{QStringLiteral("cannot read %1 as audio").arg(QFileInfo(request.path).fileName())});
            return;
        }
        // whisper.cpp wants a whole second at least; a shorter recording is padded with silence.
        if (samples.size() < size_t(sampleRate) + size_t(sampleRate) / 10)
            samples.resize(size_t(sampleRate) + size_t(sampleRate) / 10, 0.0f);

        // params.language keeps a bare pointer into these bytes, so they have to live until
        // whisper_full returns.
        const QByteArray lang = language.toLatin1();
        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = threads;
        params.language = lang.isEmpty() ? "auto" : lang.constData();
        params.translate = false;
        // Each recording stands alone: text from the one before is not used as a prompt for this
        // one.
        params.no_context = true;
        params.no_timestamps = true;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_special = false;
        params.print_timestamps = false;
        struct Watch {
            const std::atomic<quint64>& generation;
            quint64 queuedAt;
        } watch{generation, queuedAt};
        // The library polls this during the run and stops when it returns true. It is a plain C
        // function pointer, so the lambda captures nothing and gets its state through `watch`,
        // which lives on this stack frame for the whole call.
        params.abort_callback = [](void* data) {
            const auto* w = static_cast<const Watch*>(data);
            return w->generation != w->queuedAt;
        };
        params.abort_callback_user_data = &watch;
        int status = -1;
        try {
            status = whisper_full(context, params, samples.data(), int(samples.size()));
        } catch (const std::exception& e) {
            callback(std::nullopt,
                     failed(QStringLiteral("the whisper model failed: %1").arg(QString::fromUtf8(e.what()))));
            return;
        }
        // Asked before the status, because an aborted run also returns an error and would be
        // reported as a failing model. A run that finished just as it was cancelled loses its text
        // here too.
        if (cancelled()) {
            callback(std::nullopt, SpeechError{QStringLiteral("the recognition was cancelled")});
            return;
        }
        if (status != 0) {
            const QString why = takeComplaint();
            callback(std::nullopt,
                     failed(QStringLiteral("the whisper model failed (%1)")
                                .arg(why.isEmpty() ? QString::number(status) : why)));
            return;
        }
        QString text;
        const int segments = whisper_full_n_segments(context);
        for (int i = 0; i < segments; ++i)
            text += QString::fromUtf8(whisper_full_get_segment_text(context, i));
        callback(SpeechResult{request.addsPunctuation ? spokenText(text) : text.simplified(), true}, std::nullopt);
    }
};

class WhisperSpeech::Recognizer : public SpeechRecognizer {
public:
    Recognizer(std::shared_ptr<Engine> engine, QString language)
        : engine_(std::move(engine)), language_(std::move(language))
    {
    }

    // Nothing ever leaves this computer.
    bool supportsOnDeviceRecognition() const override { return true; }

    // Returns at once; the callback later runs on the engine's thread. The generation is read
    // here, not in the task, so a cancel() between queueing and running still counts: queued under
    // 3, the task finds 4 and gives up. The task holds a bare pointer because the destructor waits
    // for running tasks; a shared one could make the worker destroy the engine and wait for
    // itself.
    void recognitionTask(const SpeechRequest& request, SpeechCallback callback) override
    {
        Engine* engine = engine_.get();
        const quint64 queuedAt = engine->generation;
        engine->thread.start([engine, request, language = language_, queuedAt, callback = std::move(callback)] {
            engine->recognize(request, language, queuedAt, callback);
        });
    }

private:
    std::shared_ptr<Engine> engine_;
    QString language_;
};

// Leaves one core to the rest of the program: 8 cores give 7 threads, and a single core still
// gives 1.
int WhisperSpeech::defaultThreads()
{
    return qMax(1, QThread::idealThreadCount() - 1);
}

WhisperSpeech::WhisperSpeech(WhisperModelFile model, AudioDecoder& decoder, Options options)
    : engine_(std::make_shared<Engine>(std::move(model), decoder, options.threads)),
      language_(std::move(options.language)), enabled_(std::move(options.enabled))
{
}

WhisperSpeech::~WhisperSpeech() = default;

// The answer comes later from home_'s event loop, not from inside this call, and enabled_ is asked
// there as well. Without an enabled_ function the status is authorized.
void WhisperSpeech::requestAuthorization(std::function<void(int status)> answer)
{
    QMetaObject::invokeMethod(
        &home_, [this, answer = std::move(answer)] { answer(!enabled_ || enabled_() ? authorized : denied); },
        Qt::QueuedConnection);
}

// Returns null when the model cannot serve the locale. A model of one language serves English
// locales alone, whatever language_ says. With "auto" a multilingual model takes any locale;
// otherwise the locale needs a two-letter code that whisper knows.
std::shared_ptr<SpeechRecognizer> WhisperSpeech::recognizer(const QLocale& locale)
{
    const QString wanted = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
    if (!engine_->model.multilingual)
        return wanted == QLatin1String("en") ? std::make_shared<Recognizer>(engine_, QStringLiteral("en")) : nullptr;
    if (language_ == QLatin1String("auto"))
        return std::make_shared<Recognizer>(engine_, QStringLiteral("auto"));
    if (wanted.isEmpty() || whisper_lang_id(wanted.toLatin1().constData()) < 0)
        return nullptr;
    return std::make_shared<Recognizer>(engine_, wanted);
}

// Blocks until the worker has finished the tasks ahead and the load itself; empty means loaded.
// Calling it from the engine's own thread would wait forever, as that thread has to do the work.
QString WhisperSpeech::loadModel()
{
    std::promise<QString> loaded;
    std::future<QString> answer = loaded.get_future();
    Engine* engine = engine_.get();
    engine->thread.start([engine, &loaded] { loaded.set_value(engine->load() ? QString() : *engine->problem); });
    return answer.get();
}

// Stops what is queued or running now, for all recognizers of this engine; their callbacks get an
// error. Recognitions queued afterwards take the new number and run normally.
void WhisperSpeech::cancel()
{
    ++engine_->generation;
}

int WhisperSpeech::threads() const
{
    return engine_->threads;
}

// Call it from the thread home_ lives on now: Qt lets an object be pushed to another thread, not
// pulled from it.
void WhisperSpeech::answerOn(QThread* thread)
{
    home_.moveToThread(thread);
}

} // namespace blumo
