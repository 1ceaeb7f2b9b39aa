#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace blumo {

// One open input stream of the microphone.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Starts delivering samples; false when the device cannot be started.
    virtual bool start() = 0;
    // Stops delivering; the stream cannot be started again.
    virtual void stop() = 0;
};

// What the sound server says of its default input.
struct InputState {
    // A microphone is the default input; a speaker's monitor records the desktop, not a voice.
    bool present = false;
    bool muted = false;
    // Another program holds the device, and the server keeps the input stopped for it: a stream
    // on it would never start. (An input the server merely rests while nobody listens is not held.)
    bool held = false;
};

// Asks the sound server about its default input.
class InputStateReader {
public:
    virtual ~InputStateReader() = default;
    // None when the server cannot be asked.
    virtual std::optional<InputState> defaultInput() = 0;
};

// The microphone: mono samples in the range -1..1 from the default input device.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    virtual bool hasInputDevice() = 0;
    // The default input as the sound server sees it now.
    virtual InputState inputState() = 0;
    // A stream at sampleRate Hz whose samples arrive in onSamples on the main thread; null when
    // there is no input device or it refuses the format. When the device goes away mid-way the
    // samples simply stop.
    virtual std::unique_ptr<AudioStream> open(int sampleRate,
                                              std::function<void(std::span<const float>)> onSamples) = 0;
};

// Whether this program may use the microphone.
class MicrophonePermission {
public:
    enum class Status { notDetermined, authorized, denied };
    virtual ~MicrophonePermission() = default;
    virtual Status status() = 0;
    // Asks the user; answer runs once, later, on the main thread.
    virtual void request(std::function<void(bool)> answer) = 0;
};

} // namespace blumo
