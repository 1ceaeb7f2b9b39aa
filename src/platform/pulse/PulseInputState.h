#pragma once

#include "platform/AudioCapture.h"

namespace blumo {

// The default input as PulseAudio reports it, asked over a connection of its own for each
// question. A server that does not answer within the time allowed is no answer: the question
// comes on the way to the listening card, which must never hang on it.
class PulseInputState : public InputStateReader {
public:
    explicit PulseInputState(int timeoutMs = 1000) : timeoutMs_(timeoutMs) {}
    std::optional<InputState> defaultInput() override;

private:
    int timeoutMs_;
};

} // namespace blumo
