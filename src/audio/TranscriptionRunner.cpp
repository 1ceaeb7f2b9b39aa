/*
 * Turns an audio file into text by blocking a worker thread on the recognizer's callbacks.
 * transcribe hands the work to worker_, where recognizeAndWait checks the permission, then goes
 * through the locales until one attempt gives words; the transcript is posted back to the main
 * thread. Callbacks fill a promise whose future is polled by wait, and closing_, shared between
 * the threads, ends that wait when the runner is destroyed.
 */
#include "audio/TranscriptionRunner.h"

#include "common/Characters.h"
#include "common/RunLog.h"

#include <QThreadPool>

namespace blumo {

namespace {

// One recognition attempt: the first decisive callback answers, every later one does nothing.
// The recognizer calls back one call at a time, so done needs no lock.
struct Once {
    bool done = false;
    std::promise<std::pair<QString, std::optional<QString>>> answer;
};

} // namespace

TranscriptionRunner::TranscriptionRunner(SpeechRecognition& speech, Scheduler& mainThread, Worker worker)
    : currentLocale([] { return QLocale::system(); }), speech_(speech), mainThread_(mainThread),
      worker_(std::move(worker))
{
    if (!worker_) {
        // Each transcription mostly waits for the recognizer; a few may wait at once at launch.
        pool_ = std::make_unique<QThreadPool>();
        pool_->setMaxThreadCount(4);
        // The raw pointer is enough: worker_ is declared after pool_, so it is destroyed first.
        worker_ = [pool = pool_.get()](std::function<void()> work) { pool->start(std::move(work)); };
    }
}

TranscriptionRunner::~TranscriptionRunner()
{
    // Set before waiting for the pool: a task may be blocked on an answer that needs this very
    // thread, and it gives up only once it sees closing_. The wait itself is needed because the
    // tasks use this object's members.
    closing_ = true;
    if (pool_)
        pool_->waitForDone();
}

template <typename T>
std::optional<T> TranscriptionRunner::wait(std::future<T>& answer) const
{
    // Waits in slices of 50 ms so that closing_ is noticed soon. An answer that is already there
    // is returned even while closing, since the flag is looked at only after a timeout.
    while (answer.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout)
        if (closing_)
            return std::nullopt;
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // Dropped without an answer.
        return std::nullopt;
    }
}

QList<QLocale> TranscriptionRunner::candidateLocales(const QLocale& current)
{
    QList<QLocale> locales{current};
    // de_DE gives de_DE, then en_US; en_GB gives en_GB alone.
    if (!current.name().startsWith(QLatin1String("en")))
        locales.append(QLocale(QStringLiteral("en_US")));
    return locales;
}

void TranscriptionRunner::recognize(const QString& path, std::function<void(const QString&)> done)
{
    transcribe(path, [done = std::move(done)](const Transcript& transcript) {
        if (done)
            done(transcript.text);
    });
}

void TranscriptionRunner::transcribe(const QString& path, std::function<void(const Transcript&)> done)
{
    worker_([this, path, done = std::move(done)] {
        Transcript transcript = recognizeAndWait(path);
        // The posted piece holds its own copies of done and the transcript and not the runner, so
        // it can still run after the runner is gone.
        mainThread_.post([done, transcript = std::move(transcript)] {
            if (done)
                done(transcript);
        });
    });
}

bool TranscriptionRunner::authorized()
{
    // Shared with the callback, because wait may give up first: an answer that comes late then
    // still finds a living promise.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> status = answer->get_future();
    speech_.requestAuthorization([answer](int s) { answer->set_value(s); });
    // No answer means nobody said yes.
    const int s = wait(status).value_or(SpeechRecognition::notDetermined);
    runLog(QStringLiteral("speech permission: %1").arg(s));
    return s == SpeechRecognition::authorized;
}

TranscriptionRunner::Transcript TranscriptionRunner::recognizeAndWait(const QString& path)
{
    Transcript transcript;
    // Asked again for each file. A refusal returns with authorized false and no attempts, which
    // tells it apart from a file without words.
    transcript.authorized = authorized();
    if (!transcript.authorized)
        return transcript;
    for (const QLocale& locale : candidateLocales(currentLocale())) {
        const QString id = locale.name();
        const std::shared_ptr<SpeechRecognizer> recognizer = speech_.recognizer(locale);
        if (!recognizer) {
            runLog(QStringLiteral("no recognizer for %1").arg(id));
            continue;
        }
        // On the device first, then without that demand, before the next locale gets its turn.
        // With two locales that makes four attempts at the most.
        for (const bool onDevice : {true, false}) {
            if (onDevice && !recognizer->supportsOnDeviceRecognition())
                continue;
            // A recognizer that works on the device only has had its turn already. One that claims
            // so but lacks the support still gets this attempt, so each recognizer is tried at
            // least once.
            if (!onDevice && recognizer->onDeviceOnly() && recognizer->supportsOnDeviceRecognition())
                continue;
            const Answer heard = answer(*recognizer, path, onDevice);
            const qsizetype characters = characterCount(heard.text);
            runLog(QStringLiteral("words (%1, on device %2): %3 characters")
                       .arg(id, onDevice ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(characters));
            // Recorded before the text is looked at, so the successful attempt is in the list too,
            // as the last one.
            transcript.attempts.append({id, onDevice, characters, heard.error});
            if (!heard.text.isEmpty()) {
                transcript.text = heard.text;
                return transcript;
            }
        }
    }
    return transcript;
}

QString TranscriptionRunner::run(SpeechRecognizer& recognizer, const QString& path, bool onDevice)
{
    return answer(recognizer, path, onDevice).text;
}

TranscriptionRunner::Answer TranscriptionRunner::answer(SpeechRecognizer& recognizer, const QString& path,
                                                        bool onDevice)
{
    SpeechRequest request;
    request.path = path;
    request.requiresOnDeviceRecognition = onDevice;
    request.addsPunctuation = true;

    auto once = std::make_shared<Once>();
    auto answered = once->answer.get_future();
    // Only the task holds the Once, so a task dropped without an answer breaks the promise.
    recognizer.recognitionTask(
        request,
        [once = std::move(once)](const std::optional<SpeechResult>& result, const std::optional<SpeechError>& error) {
            // Setting a promise a second time would throw, so whatever follows the first decisive
            // call is dropped.
            if (once->done)
                return;
            // A final result wins over an error that comes with it. A partial result alone decides
            // nothing and leaves the task waiting.
            if (result && result->isFinal) {
                once->done = true;
                once->answer.set_value({result->formattedString, std::nullopt});
            } else if (error) {
                once->done = true;
                runLog(QStringLiteral("speech error: %1").arg(error->localizedDescription));
                once->answer.set_value({QString(), error->localizedDescription});
            }
        });
    if (const auto heard = wait(answered))
        return {heard->first, heard->second};
    // The recognizer let the task go without ending it, or we are going away: no words.
    const QString reason = QStringLiteral("the recognizer ended the task without an answer");
    runLog(QStringLiteral("speech error: %1").arg(reason));
    return {QString(), reason};
}

} // namespace blumo
