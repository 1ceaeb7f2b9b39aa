#pragma once

#include "platform/SpeechRecognition.h"

#include <QHash>
#include <QStringList>

#include <vector>

namespace blumo::test {

// One callback call of a recognition task.
struct SpeechStep {
    std::optional<SpeechResult> result;
    std::optional<SpeechError> error;
};

inline SpeechStep finalResult(const QString& text)
{
    return {SpeechResult{text, true}, std::nullopt};
}
inline SpeechStep partialResult(const QString& text)
{
    return {SpeechResult{text, false}, std::nullopt};
}
inline SpeechStep speechError(const QString& description)
{
    return {std::nullopt, SpeechError{description}};
}

// Answers each task with the next script of callback calls, inline; with no script left, with
// an empty final result. A task with an empty script is dropped without any answer.
class FakeRecognizer : public SpeechRecognizer {
public:
    explicit FakeRecognizer(bool onDevice = true) : onDevice_(onDevice) {}

    bool supportsOnDeviceRecognition() const override { return onDevice_; }
    bool onDeviceOnly() const override { return localOnly; }
    void recognitionTask(const SpeechRequest& request, SpeechCallback callback) override
    {
        requests.push_back(request);
        if (scripts.empty()) {
            callback(SpeechResult{QString(), true}, std::nullopt);
            return;
        }
        const std::vector<SpeechStep> script = scripts.front();
        scripts.erase(scripts.begin());
        for (const SpeechStep& step : script)
            callback(step.result, step.error);
    }

    std::vector<std::vector<SpeechStep>> scripts;
    std::vector<SpeechRequest> requests;
    // Nothing but this computer serves it.
    bool localOnly = false;

private:
    bool onDevice_;
};

class FakeSpeechRecognition : public SpeechRecognition {
public:
    void requestAuthorization(std::function<void(int)> answer) override { answer(status); }
    std::shared_ptr<SpeechRecognizer> recognizer(const QLocale& locale) override
    {
        asked << locale.name();
        return recognizers.value(locale.name());
    }

    int status = authorized;
    QHash<QString, std::shared_ptr<FakeRecognizer>> recognizers;
    QStringList asked;
};

} // namespace blumo::test
