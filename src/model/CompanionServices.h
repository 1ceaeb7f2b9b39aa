#pragma once

#include "common/MacIdea.h"
#include "common/RecordingTrouble.h"
#include "context/Matcher.h"
#include "context/WorkContext.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace blumo {

// What the companion model asks of the rest of the system. Each is a narrow view of one
// subsystem (the jar, the recorder, transcription, feedback, the offer policy); the application
// wires the real ones in, tests wire small fakes.

class IdeaJar {
public:
    virtual ~IdeaJar() = default;
    // Newest first, as snapshots.
    virtual QList<MacIdea> ideas() const = 0;
    virtual void add(const MacIdea& idea) = 0;
    // Applies edit to the idea's snapshot and writes it back; nothing when the idea is gone.
    virtual void update(const QUuid& id, const std::function<void(MacIdea&)>& edit) = 0;
    virtual void letGo(const QUuid& id) = 0;
    // The undo of letGo: the idea is back in the jar as it was.
    virtual void takeBack(const QUuid& id) = 0;
};

class VoiceRecorder {
public:
    // What a stopped recording left.
    struct Take {
        // The kept file's name in the recordings folder; none for a take too short to keep, or lost.
        std::optional<QString> fileName;
        // Long enough to keep, but its file could not be saved (a write error, a full disk).
        bool lost = false;
    };

    virtual ~VoiceRecorder() = default;
    // Asks for the microphone and starts; done(true) once recording has begun, done(false) when
    // the microphone may not be used. done runs on the main thread, never inline.
    virtual void start(std::function<void(bool)> done) = 0;
    // Why the last start answered false.
    virtual RecordingTrouble startTrouble() const = 0;
    virtual Take stop() = 0;
    virtual void discard() = 0;
    virtual void togglePause() = 0;
};

// A new take's words are awaited by the user; a retry's are not.
enum class TranscriptionKind { newTake, retry };

class Transcriber {
public:
    virtual ~Transcriber() = default;
    // The words heard in the audio file, possibly empty; done runs on the main thread. A new
    // take goes ahead of every retry still waiting.
    virtual void recognize(const QString& path, TranscriptionKind kind, std::function<void(const QString&)> done) = 0;
};

enum class FeedbackSound { pop, soft, clink, deflate };
enum class FeedbackHaptic { key, squish };

class CompanionFeedback {
public:
    virtual ~CompanionFeedback() = default;
    virtual void play(FeedbackSound sound) = 0;
    virtual void haptic(FeedbackHaptic haptic) = 0;
    virtual void setMicOpen(bool open) = 0;
};

// Offers, and whether they come from the final ranking. While idea vectors are still being
// computed the ranking is not final: the model asks again once they have come.
struct Offers {
    Offers(QList<Match> matches = {}, bool final = true) : matches(std::move(matches)), final(final) {}
    QList<Match> matches;
    bool final = true;
};

class OfferSource {
public:
    virtual ~OfferSource() = default;
    // Automatic offers after the day rules and the threshold, best first, at most 3; none from a
    // ranking that is not final.
    virtual Offers offers(const QList<MacIdea>& ideas, const WorkContext& context) = 0;
    // The best offerable ideas with no threshold and no day rules, at most 3.
    virtual Offers offersOnRequest(const QList<MacIdea>& ideas, const WorkContext& context) = 0;
    virtual void recordOffer(const QString& bundleID, const QString& window) = 0;
};

} // namespace blumo
