/*
 * Answers a user action with a sound, a haptic or both, and logs each attempt before carrying it
 * out. A sound must pass the microphone check and then the minimum gap before it is looked up,
 * loaded and played, while its haptic follows in every case. The clock and the resource lookup can
 * be replaced through the seam, and one shared instance is kept in a function-local slot.
 */
#include "input/Feedback.h"

#include "common/DataFiles.h"

#include <QDateTime>

#include <limits>

namespace blumo {

namespace {

std::unique_ptr<Feedback>& sharedSlot()
{
    static std::unique_ptr<Feedback> slot;
    return slot;
}

double wallSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

Feedback::Feedback(SoundOutput* output, HapticPerformer* haptics) : Feedback(Seam{output, haptics, {}, {}})
{
}

// The last sound time starts at minus infinity, so the gap before the first sound is infinite and
// it is never too soon.
Feedback::Feedback(Seam seam)
    : output_(seam.output), haptics_(seam.haptics), clock_(seam.clock ? std::move(seam.clock) : wallSeconds),
      findResource_(seam.findResource ? std::move(seam.findResource) : installedSound),
      lastSoundAt_(-std::numeric_limits<double>::infinity())
{
}

QString Feedback::installedSound(const QString& name)
{
    return dataFile(QStringLiteral("sounds/%1.wav").arg(name));
}

Feedback& Feedback::shared()
{
    auto& slot = sharedSlot();
    // Made this way it has neither output nor performer, so it only logs until another object is
    // installed.
    if (!slot)
        slot = std::make_unique<Feedback>();
    return *slot;
}

void Feedback::setShared(std::unique_ptr<Feedback> feedback)
{
    // Destroys the previous object, so references obtained from shared() before this call must not
    // be used afterwards. Installing null empties the slot, and the next shared() makes a new
    // object.
    sharedSlot() = std::move(feedback);
}

QString Feedback::resourceName(Sound sound)
{
    switch (sound) {
    case Sound::pop: return QStringLiteral("blumo-pop");
    case Sound::soft: return QStringLiteral("blumo-pop-soft");
    case Sound::clink: return QStringLiteral("blumo-clink");
    case Sound::deflate: return QStringLiteral("blumo-deflate");
    }
    return {};
}

QString Feedback::eventName(Sound sound)
{
    switch (sound) {
    case Sound::pop: return QStringLiteral("pop");
    case Sound::soft: return QStringLiteral("soft");
    case Sound::clink: return QStringLiteral("clink");
    case Sound::deflate: return QStringLiteral("deflate");
    }
    return {};
}

QString Feedback::eventName(Haptic kind)
{
    return kind == Haptic::key ? QStringLiteral("key") : QStringLiteral("squish");
}

HapticPattern Feedback::pattern(Sound sound)
{
    switch (sound) {
    case Sound::pop:
    case Sound::clink: return HapticPattern::levelChange;
    case Sound::soft: return HapticPattern::alignment;
    case Sound::deflate: return HapticPattern::generic;
    }
    return HapticPattern::generic;
}

HapticPattern Feedback::pattern(Haptic kind)
{
    return kind == Haptic::key ? HapticPattern::alignment : HapticPattern::generic;
}

void Feedback::play(Sound sound)
{
    // Read once, so the sound and haptic entries of one call carry the same time.
    const double now = clock_();
    const QString name = resourceName(sound);
    if (micOpen_) {
        // A dropped sound leaves lastSoundAt_ alone, so the gap runs from the last accepted one:
        // with attempts at 0, 0.2 and 0.35 s, the second is dropped and the third is accepted.
        log_.append({QStringLiteral("sound"), name, now, QStringLiteral("mic")});
    } else if (now - lastSoundAt_ < minimumGapSeconds) {
        log_.append({QStringLiteral("sound"), name, now, QStringLiteral("too soon")});
    } else {
        lastSoundAt_ = now;
        log_.append({QStringLiteral("sound"), name, now, std::nullopt});
        playResource(name);
    }
    log_.append({QStringLiteral("haptic"), eventName(sound), now, std::nullopt});
    perform(pattern(sound));
}

void Feedback::haptic(Haptic kind)
{
    log_.append({QStringLiteral("haptic"), eventName(kind), clock_(), std::nullopt});
    perform(pattern(kind));
}

void Feedback::playResource(const QString& name)
{
    // Each sound is loaded on its first successful lookup and then kept in the map, which owns it,
    // for as long as this object lives. Failed loads are not stored.
    auto it = sounds_.find(name);
    if (it == sounds_.end()) {
        // A missing resource is looked up again next time: it may be installed by then.
        const QString path = findResource_(name);
        if (path.isEmpty() || !output_)
            return;
        std::unique_ptr<LoadedSound> loaded = output_->load(path);
        if (!loaded)
            return;
        it = sounds_.emplace(name, std::move(loaded)).first;
    }
    // It may still be playing from the last time.
    it->second->stop();
    it->second->play();
}

void Feedback::perform(HapticPattern pattern)
{
    if (haptics_)
        haptics_->perform(pattern);
}

} // namespace blumo
