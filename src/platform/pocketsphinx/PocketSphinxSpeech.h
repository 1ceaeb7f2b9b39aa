#pragma once

#include "platform/AudioDecoder.h"
#include "platform/Settings.h"
#include "platform/SpeechRecognition.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace blumo {

// Whether speech recognition may be used; false answers "denied" to every request.
inline const SettingKey<bool> speechEnabledSetting{"speech.enabled", true};

// Speech to text on this computer with PocketSphinx and its US English model, for every locale
// whose language is English. The model is loaded once, at the first recognition, and kept;
// recognitions run one after another on a thread of their own, which also calls back.
class PocketSphinxSpeech : public SpeechRecognition {
public:
    static constexpr int sampleRate = 16000;
    static QString defaultModelFolder();

    // How the decoder is set up for real voices; measured on read speech (bench_speech_accuracy).
    struct Tuning {
        // Quiet audio before the speech: the front end settles on it, so that a word spoken at
        // the very first sample is heard like any other.
        double leadInSeconds = 0.5;
        // The whole recording in one pass: the cepstral mean comes from all of it rather than
        // from a running guess that starts out wrong.
        bool wholeRecording = true;
        // Decoder options ("-lw", "8", …) after the model's own.
        QStringList options;

        // How it was before it was tuned: streamed in chunks, no lead-in, a narrow search.
        static Tuning untuned();
    };

    // settings is read on the thread that makes this object, which must run an event loop.
    PocketSphinxSpeech(const Settings& settings, AudioDecoder& decoder, QString modelFolder = defaultModelFolder());
    PocketSphinxSpeech(const Settings& settings, AudioDecoder& decoder, QString modelFolder, Tuning tuning);
    ~PocketSphinxSpeech() override;

    void requestAuthorization(std::function<void(int status)> answer) override;
    std::shared_ptr<SpeechRecognizer> recognizer(const QLocale& locale) override;

    // The settings are read, and authorization answered, on `thread` from now on (it must run an
    // event loop); made on another thread, the engine is handed over this way.
    void answerOn(QThread* thread);

    // Loads the model now, waiting for it; false when it cannot be loaded.
    bool loadModel();

    // How PocketSphinx's words become a sentence: a capital first letter and a full stop.
    static QString punctuate(const QString& words);

private:
    struct Engine;
    class English;

    const Settings& settings_;
    // Lives on the settings' thread: requests from elsewhere read the settings there.
    QObject home_;
    std::shared_ptr<Engine> engine_;
};

} // namespace blumo
