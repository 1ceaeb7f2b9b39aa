#pragma once

#include "platform/SoundOutput.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace blumo {

// The four sounds, each with the haptic that goes with it.
enum class Sound { pop, soft, clink, deflate };
// Haptics on their own.
enum class Haptic { key, squish };

// Short sounds and haptic taps in answer to the user. Never plays a sound into an open
// microphone, never two sounds closer than 0.3 s, and logs every attempt, played or dropped.
class Feedback {
public:
    struct Event {
        QString kind; // "sound" or "haptic"
        QString name;
        double at = 0;
        std::optional<QString> dropped; // "mic" or "too soon"
        friend bool operator==(const Event&, const Event&) = default;
    };

    static constexpr double minimumGapSeconds = 0.3;

    // Without an output, sounds are logged but nothing is heard; without a performer, haptics
    // are logged and nothing is felt.
    explicit Feedback(SoundOutput* output = nullptr, HapticPerformer* haptics = nullptr);
    Feedback(const Feedback&) = delete;
    Feedback& operator=(const Feedback&) = delete;

    // The one feedback object of the process, made on first use unless one was installed.
    static Feedback& shared();
    // Installs the shared object (the application at start, tests at will).
    static void setShared(std::unique_ptr<Feedback> feedback);

    void play(Sound sound);
    void haptic(Haptic kind);

    static QString resourceName(Sound sound);
    static QString eventName(Sound sound);
    static QString eventName(Haptic kind);
    static HapticPattern pattern(Sound sound);
    static HapticPattern pattern(Haptic kind);

    QList<Event> log;
    // Seconds; only differences and the logged times depend on it.
    std::function<double()> clock;
    // True while the microphone records.
    bool micOpen = false;
    double lastSoundAt;
    // Where a sound resource lives; empty when it is missing.
    std::function<QString(const QString& name)> findResource;

private:
    void playResource(const QString& name);
    void perform(HapticPattern pattern);

    SoundOutput* output_;
    HapticPerformer* haptics_;
    std::map<QString, std::unique_ptr<LoadedSound>> sounds_;
};

} // namespace blumo
