#pragma once

#include "platform/SpeechRecognition.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace blumo {

// The speech engine in use: the preferred one (a whisper model the user installed and chose)
// when there is one, the fallback (PocketSphinx, always there) otherwise. When the preferred
// engine turns out unusable (its model is damaged, not a model, or too big for memory) the
// recording it failed on, and every later one, goes to the fallback, and onProblem is told once.
class SpeechChoice : public SpeechRecognition {
public:
    explicit SpeechChoice(SpeechRecognition& fallback);
    ~SpeechChoice() override;

    // Replaces the preferred engine (none: the fallback alone); name is what the user calls it.
    void prefer(std::shared_ptr<SpeechRecognition> engine, const QString& name);

    void requestAuthorization(std::function<void(int status)> answer) override;
    std::shared_ptr<SpeechRecognizer> recognizer(const QLocale& locale) override;

    // The preferred engine's name while it serves, empty when the fallback does.
    QString preferredInUse() const;

    // Called once per preferred engine that fails, on the recognizer's thread, with one line.
    std::function<void(const QString& line)> onProblem;

private:
    class Recognizer;
    struct Preferred {
        std::shared_ptr<SpeechRecognition> engine;
        QString name;
        std::atomic<bool> failed = false;
    };
    void failed(const std::weak_ptr<Preferred>& preferred, const QString& why);
    std::shared_ptr<Preferred> preferred() const;

    SpeechRecognition& fallback_;
    mutable std::mutex lock_;
    std::shared_ptr<Preferred> preferred_;
};

} // namespace blumo
