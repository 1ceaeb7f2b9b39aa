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

    // What the feedback plays through and reads; an empty function takes the running
    // application's own (the wall clock, the installed sounds).
    struct Seam {
        // Without an output, sounds are logged but nothing is heard; without a performer,
        // haptics are logged and nothing is felt.
        SoundOutput* output = nullptr;
        HapticPerformer* haptics = nullptr;
        // Seconds; only differences and the logged times depend on it.
        std::function<double()> clock;
        // Where a sound resource lives; empty when it is missing.
        std::function<QString(const QString& name)> findResource;
    };

    explicit Feedback(SoundOutput* output = nullptr, HapticPerformer* haptics = nullptr);
    explicit Feedback(Seam seam);
    Feedback(const Feedback&) = delete;
    Feedback& operator=(const Feedback&) = delete;

    // The one feedback object of the process, made on first use unless one was installed.
    static Feedback& shared();
    // Installs the shared object (the application at start, tests at will).
    static void setShared(std::unique_ptr<Feedback> feedback);

    void play(Sound sound);
    void haptic(Haptic kind);
    // True while the microphone records: sounds are then dropped.
    void setMicOpen(bool open) { micOpen_ = open; }

    // Every attempt so far, played or dropped.
    const QList<Event>& log() const { return log_; }
    // When the last sound was heard, on the seam's clock; minus infinity before the first.
    double lastSoundAt() const { return lastSoundAt_; }

    static QString resourceName(Sound sound);
    static QString eventName(Sound sound);
    static QString eventName(Haptic kind);
    static HapticPattern pattern(Sound sound);
    static HapticPattern pattern(Haptic kind);
    // Where the installed sound resource of that name lives; empty when it is missing.
    static QString installedSound(const QString& name);

private:
    void playResource(const QString& name);
    void perform(HapticPattern pattern);

    SoundOutput* output_;
    HapticPerformer* haptics_;
    std::function<double()> clock_;
    std::function<QString(const QString& name)> findResource_;
    QList<Event> log_;
    bool micOpen_ = false;
    double lastSoundAt_;
    std::map<QString, std::unique_ptr<LoadedSound>> sounds_;
};

} // namespace blumo
