#pragma once

#include "platform/AudioDecoder.h"
#include "platform/Settings.h"
#include "platform/SpeechRecognition.h"

#include <QObject>
#include <QString>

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

    // settings is read on the thread that makes this object, which must run an event loop.
    PocketSphinxSpeech(const Settings& settings, AudioDecoder& decoder, QString modelFolder = defaultModelFolder());
    ~PocketSphinxSpeech() override;

    void requestAuthorization(std::function<void(int status)> answer) override;
    std::shared_ptr<SpeechRecognizer> recognizer(const QLocale& locale) override;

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
