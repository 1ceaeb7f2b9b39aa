#pragma once

#include "platform/AudioCapture.h"

namespace blumo {

// The microphone through Qt Multimedia (PulseAudio on Linux desktops). Qt reads no permission
// from the desktop: the microphone may be used exactly when an input device exists.
class QtAudioCapture : public AudioCapture, public MicrophonePermission {
public:
    bool hasInputDevice() override;
    std::unique_ptr<AudioStream> open(int sampleRate, std::function<void(std::span<const float>)> onSamples) override;

    Status status() override;
    void request(std::function<void(bool)> answer) override;
};

} // namespace blumo
