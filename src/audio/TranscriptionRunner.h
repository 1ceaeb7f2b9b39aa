#pragma once

#include "platform/Scheduler.h"
#include "platform/SpeechRecognition.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class QThreadPool;

namespace blumo {

// Turns one recorded file into text: on the device first, English as the fallback language.
// It never fails loudly: the answer is a string, empty when no words could be had, and every
// attempt leaves a line in the run log.
class TranscriptionRunner {
public:
    struct Attempt {
        QString locale;
        bool onDevice = false;
        qsizetype characters = 0;
        // The recognizer's reason, when it failed rather than heard nothing.
        std::optional<QString> error;
        friend bool operator==(const Attempt&, const Attempt&) = default;
    };
    struct Transcript {
        bool authorized = false;
        QString text;
        QList<Attempt> attempts;
    };
    // Runs a piece of work off the main thread.
    using Worker = std::function<void(std::function<void()>)>;

    // mainThread hands the text back; its post() is called from the worker threads, as
    // QtScheduler allows. The default worker is a small pool of threads of the runner's own.
    TranscriptionRunner(SpeechRecognition& speech, Scheduler& mainThread, Worker worker = {});
    ~TranscriptionRunner();
    TranscriptionRunner(const TranscriptionRunner&) = delete;
    TranscriptionRunner& operator=(const TranscriptionRunner&) = delete;

    // The words of the file, handed to done on the main thread; empty when there are none.
    void recognize(const QString& path, std::function<void(const QString&)> done);
    // The same with what each attempt gave, for those who want to know why there are no words.
    void transcribe(const QString& path, std::function<void(const Transcript&)> done);

    // The steps, each waiting for its answer: call them off the main thread only.
    Transcript recognizeAndWait(const QString& path);
    bool authorized();
    QString run(SpeechRecognizer& recognizer, const QString& path, bool onDevice);

    // The user's locale first, then American English unless the first is English already.
    static QList<QLocale> candidateLocales(const QLocale& current);

    // The user's current locale; replaceable for tests.
    std::function<QLocale()> currentLocale;

private:
    struct Answer {
        QString text;
        std::optional<QString> error;
    };
    Answer answer(SpeechRecognizer& recognizer, const QString& path, bool onDevice);

    // Waits for an answer, giving up when the runner is going away: the answer may need the
    // main thread, which is then busy destroying the runner.
    template <typename T>
    std::optional<T> wait(std::future<T>& answer) const;

    SpeechRecognition& speech_;
    Scheduler& mainThread_;
    std::atomic<bool> closing_ = false;
    std::unique_ptr<QThreadPool> pool_;
    Worker worker_;
};

} // namespace blumo
