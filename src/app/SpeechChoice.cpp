/*
 * Sends speech tasks to a preferred engine and repeats them on the fallback when that engine
 * itself breaks down. recognizer() pairs a recognizer from each engine; the first engine failure
 * sets a flag in the shared Preferred record, and later recognizers come from the fallback alone.
 * The lock guards the pointer to that record, while the flag is atomic because tasks may set it
 * from other threads. A SpeechChoice must outlive its tasks, whose callbacks hold a bare pointer
 * to it.
 */
#include "app/SpeechChoice.h"

#include "common/RunLog.h"

namespace blumo {

// Runs each task on the preferred engine, and again on the fallback when the engine fails.
class SpeechChoice::Recognizer : public SpeechRecognizer {
public:
    Recognizer(SpeechChoice& owner, std::shared_ptr<Preferred> preferred, std::shared_ptr<SpeechRecognizer> first,
               std::shared_ptr<SpeechRecognizer> second)
        : owner_(owner), preferred_(std::move(preferred)), first_(std::move(first)), second_(std::move(second))
    {
    }

    bool supportsOnDeviceRecognition() const override { return first_->supportsOnDeviceRecognition(); }

    void recognitionTask(const SpeechRequest& request, SpeechCallback callback) override
    {
        // The task may outlive this recognizer. It holds the preferred engine only weakly: the
        // engine's last owner must never be a task running on the engine's own thread.
        first_->recognitionTask(
            request,
            [owner = &owner_, preferred = std::weak_ptr(preferred_), second = second_, request,
             callback](const std::optional<SpeechResult>& result, const std::optional<SpeechError>& error) {
                // Results and ordinary errors go straight to the caller; an error marked
                // engineFailed is what earns a second run.
                if (!error || !error->engineFailed) {
                    callback(result, error);
                    return;
                }
                owner->failed(preferred, error->localizedDescription);
                // The callback holds its own copy of the request, so it can be run again here.
                // Without a fallback recognizer the caller gets the original error.
                if (second)
                    second->recognitionTask(request, callback);
                else
                    callback(result, error);
            });
    }

private:
    SpeechChoice& owner_;
    std::shared_ptr<Preferred> preferred_;
    std::shared_ptr<SpeechRecognizer> first_;
    std::shared_ptr<SpeechRecognizer> second_;
};

SpeechChoice::SpeechChoice(SpeechRecognition& fallback) : fallback_(fallback)
{
}

SpeechChoice::~SpeechChoice() = default;

void SpeechChoice::prefer(std::shared_ptr<SpeechRecognition> engine, const QString& name)
{
    // A new record starts with failed unset, so preferring an engine again gives it another
    // chance.
    auto preferred = engine ? std::make_shared<Preferred>() : nullptr;
    if (preferred) {
        preferred->engine = std::move(engine);
        preferred->name = name;
    }
    const std::lock_guard guard(lock_);
    preferred_ = std::move(preferred);
}

std::shared_ptr<SpeechChoice::Preferred> SpeechChoice::preferred() const
{
    const std::lock_guard guard(lock_);
    // The returned copy keeps the engine alive for the caller even if prefer() swaps it out
    // meanwhile.
    return preferred_;
}

void SpeechChoice::requestAuthorization(std::function<void(int status)> answer)
{
    fallback_.requestAuthorization(std::move(answer));
}

std::shared_ptr<SpeechRecognizer> SpeechChoice::recognizer(const QLocale& locale)
{
    const std::shared_ptr<Preferred> preferred = this->preferred();
    if (!preferred || preferred->failed)
        return fallback_.recognizer(locale);
    std::shared_ptr<SpeechRecognizer> first = preferred->engine->recognizer(locale);
    // Having no recognizer for this locale does not count as a failure: the engine stays preferred
    // for the next call.
    if (!first)
        return fallback_.recognizer(locale);
    return std::make_shared<Recognizer>(*this, preferred, std::move(first), fallback_.recognizer(locale));
}

QString SpeechChoice::preferredInUse() const
{
    const std::shared_ptr<Preferred> preferred = this->preferred();
    return preferred && !preferred->failed ? preferred->name : QString();
}

void SpeechChoice::failed(const std::weak_ptr<Preferred>& weak, const QString& why)
{
    QString name;
    if (const std::shared_ptr<Preferred> preferred = weak.lock()) {
        // When several tasks fail at once, exchange() lets one of them through, so the problem is
        // reported once per record.
        if (preferred->failed.exchange(true))
            return;
        name = preferred->name;
    } else {
        // The engine was already replaced and released, so its failure no longer matters to the
        // user.
        return;
    }
    const QString line =
        QStringLiteral("the speech model %1 cannot be used (%2); pocketsphinx listens instead").arg(name, why);
    runLog(QStringLiteral("speech: ") + line);
    if (onProblem)
        onProblem(line);
}

} // namespace blumo
