// The whisper engine of a build made without whisper.cpp: every model is refused with the
// reason, so the engine every install has takes over.
#include "platform/whisper/WhisperSpeech.h"

#include <QThread>

namespace blumo {

namespace {

const QString absent = QStringLiteral("this blumo was built without the whisper engine");

class Refuser : public SpeechRecognizer {
public:
    bool supportsOnDeviceRecognition() const override { return true; }
    void recognitionTask(const SpeechRequest&, SpeechCallback callback) override
    {
        callback(std::nullopt, SpeechError{absent, true});
    }
};

} // namespace

struct WhisperSpeech::Engine {
    int threads = 1;
};

int WhisperSpeech::defaultThreads()
{
    return qMax(1, QThread::idealThreadCount() - 1);
}

WhisperSpeech::WhisperSpeech(WhisperModelFile, AudioDecoder&, Options options)
    : engine_(std::make_shared<Engine>(Engine{qMax(1, options.threads)})), enabled_(std::move(options.enabled))
{
}

WhisperSpeech::~WhisperSpeech() = default;

void WhisperSpeech::requestAuthorization(std::function<void(int status)> answer)
{
    QMetaObject::invokeMethod(
        &home_, [this, answer = std::move(answer)] { answer(!enabled_ || enabled_() ? authorized : denied); },
        Qt::QueuedConnection);
}

std::shared_ptr<SpeechRecognizer> WhisperSpeech::recognizer(const QLocale&)
{
    return std::make_shared<Refuser>();
}

QString WhisperSpeech::loadModel()
{
    return absent;
}

void WhisperSpeech::cancel()
{
}

int WhisperSpeech::threads() const
{
    return engine_->threads;
}

void WhisperSpeech::answerOn(QThread* thread)
{
    home_.moveToThread(thread);
}

} // namespace blumo
