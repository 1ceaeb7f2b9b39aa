#pragma once

#include "platform/AudioDecoder.h"
#include "platform/SpeechRecognition.h"
#include "platform/whisper/WhisperModelFile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace blumo {

// Speech to text on this computer with a whisper model. The model is checked against its
// checksum and loaded once, at the first recognition, and kept; recognitions run one after
// another on a thread of their own, which also calls back, each on `threads` processor threads.
// A model that cannot be used answers every task with an error whose `engineFailed` is set, so
// that another engine can take over.
class WhisperSpeech : public SpeechRecognition {
public:
    static constexpr int sampleRate = 16000;
    // As many threads as cores, less one for the rest of the desktop, and at least one.
    static int defaultThreads();

    struct Options {
        // "auto" lets the model tell the language; empty takes the recognizer's locale.
        QString language;
        int threads = defaultThreads();
        // Answers the authorization question; true by default.
        std::function<bool()> enabled;
    };

    WhisperSpeech(WhisperModelFile model, AudioDecoder& decoder, Options options);
    ~WhisperSpeech() override;

    void requestAuthorization(std::function<void(int status)> answer) override;
    std::shared_ptr<SpeechRecognizer> recognizer(const QLocale& locale) override;

    // Checks and loads the model now, waiting for it; empty when it is ready, else why not.
    QString loadModel();
    // Ends the recognition that is running, and drops those waiting; each answers with an error.
    void cancel();
    int threads() const;
    // Authorization is answered on `thread` from now on (it must run an event loop); made on
    // another thread than the one the answers belong to, the engine is handed over this way.
    void answerOn(QThread* thread);

private:
    struct Engine;
    class Recognizer;

    std::shared_ptr<Engine> engine_;
    QString language_;
    std::function<bool()> enabled_;
    // Authorization answers come from the event loop, as the other engines' do.
    QObject home_;
};

} // namespace blumo
