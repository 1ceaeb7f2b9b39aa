#pragma once

#include "app/SpeechChoice.h"
#include "platform/AudioDecoder.h"
#include "platform/Settings.h"

#include <QLocale>
#include <QString>

#include <memory>

namespace blumo {

// The speech engines of the program: PocketSphinx always, and the whisper model the settings
// choose when it is installed. Made and reloaded on the settings' thread; each engine's module is
// loaded when it first transcribes.
class SpeechEngines {
public:
    SpeechEngines(const Settings& settings, AudioDecoder& decoder);

    SpeechChoice& speech() { return choice_; }
    // Reads speech.model and speech.language again (after a download or `blumo speech use`).
    void reload();
    // The engine that transcribes: "whisper base.en" or "pocketsphinx".
    QString inUse() const;
    // Why the chosen model is not the one in use; empty when it is.
    QString problem() const { return problem_; }
    // The locale to transcribe in: that of speech.language, or the user's when it is absent or
    // "auto".
    QLocale locale() const { return locale_; }

private:
    const Settings& settings_;
    AudioDecoder& decoder_;
    std::unique_ptr<SpeechRecognition> pocketSphinx_;
    SpeechChoice choice_;
    QString problem_;
    QLocale locale_;
};

} // namespace blumo
