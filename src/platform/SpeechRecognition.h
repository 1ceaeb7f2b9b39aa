#pragma once

#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace blumo {

struct SpeechRequest {
    QString path;
    // When true the audio never leaves this computer.
    bool requiresOnDeviceRecognition = false;
    bool addsPunctuation = false;
};

struct SpeechResult {
    QString formattedString;
    bool isFinal = false;
};

struct SpeechError {
    QString localizedDescription;
    // The engine itself cannot work (its model is missing, damaged or too big for memory), as
    // opposed to this one recording having failed: another engine may take over.
    bool engineFailed = false;
};

// Called any number of times with partial results, and at the end with a final result or an
// error. Calls come one at a time, on a thread of the recognizer's own.
using SpeechCallback = std::function<void(const std::optional<SpeechResult>&, const std::optional<SpeechError>&)>;

// Speech to text for one language.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    virtual bool supportsOnDeviceRecognition() const = 0;
    // True when nothing but this computer ever serves: a pass allowed to use a server would hear
    // exactly what the on-device pass heard, and decoding the file again is waste.
    virtual bool onDeviceOnly() const { return false; }
    // Starts recognising the finished audio file of the request; returns at once.
    virtual void recognitionTask(const SpeechRequest& request, SpeechCallback callback) = 0;
};

class SpeechRecognition {
public:
    enum Authorization { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };
    virtual ~SpeechRecognition() = default;
    // answer gets the status once, on any thread; the user is asked only the first time.
    virtual void requestAuthorization(std::function<void(int status)> answer) = 0;
    // A recognizer for the locale; null when its language is not available.
    virtual std::shared_ptr<SpeechRecognizer> recognizer(const QLocale& locale) = 0;
};

} // namespace blumo
