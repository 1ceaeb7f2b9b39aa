#pragma once

#include <QString>

#include <memory>

namespace blumo {

// A short sound loaded for playing again and again.
class LoadedSound {
public:
    virtual ~LoadedSound() = default;
    virtual void stop() = 0;
    // Plays from the start; returns at once.
    virtual void play() = 0;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // The sound in the file at path; null when it cannot be loaded.
    virtual std::unique_ptr<LoadedSound> load(const QString& path) = 0;
};

enum class HapticPattern { generic, alignment, levelChange };

// Taps of a haptic engine, where the hardware has one.
class HapticPerformer {
public:
    virtual ~HapticPerformer() = default;
    virtual void perform(HapticPattern pattern) = 0;
};

} // namespace blumo
