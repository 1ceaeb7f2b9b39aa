#pragma once

#include "platform/AudioCapture.h"

namespace blumo {

// The microphone through Qt Multimedia (PulseAudio on Linux desktops). Qt reads no permission
// from the desktop: the microphone may be used exactly when an input device exists. Qt does not
// say whether the input is muted or held by another program; the sound server's reader does,
// when one is given.
class QtAudioCapture : public AudioCapture, public MicrophonePermission {
public:
    explicit QtAudioCapture(InputStateReader* reader = nullptr) : reader_(reader) {}

    bool hasInputDevice() override;
    InputState inputState() override;
    std::unique_ptr<AudioStream> open(int sampleRate, std::function<void(std::span<const float>)> onSamples) override;

    Status status() override;
    void request(std::function<void(bool)> answer) override;

private:
    InputStateReader* reader_;
};

} // namespace blumo
