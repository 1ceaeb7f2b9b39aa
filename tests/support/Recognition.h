#pragma once

#include "platform/SpeechRecognition.h"

#include <future>
#include <memory>

namespace blumo::test {

// What a recognition task ended with.
struct SpeechOutcome {
    std::optional<SpeechResult> result;
    std::optional<SpeechError> error;
};

// Starts one recognition of the file; the future holds its decisive callback, the final result
// or the error, whichever thread it comes on.
inline std::future<SpeechOutcome> startRecognition(SpeechRecognizer& recognizer, const QString& path,
                                                   bool punctuated = true)
{
    auto answer = std::make_shared<std::promise<SpeechOutcome>>();
    auto done = std::make_shared<bool>(false);
    std::future<SpeechOutcome> outcome = answer->get_future();
    recognizer.recognitionTask({path, true, punctuated}, [answer, done](const auto& result, const auto& error) {
        if (*done || (result && !result->isFinal))
            return;
        *done = true;
        answer->set_value({result, error});
    });
    return outcome;
}

} // namespace blumo::test
