/*
 * Adapts the recorder, the transcription queue, the shared feedback and the offer policy to the
 * interfaces the model calls. companionCommand makes these adapters on its stack and hands them to
 * AppDelegate. Recorder, runner and policy are held by reference, so they must outlive their
 * adapters; the transcription queue is the one subsystem object owned here. What work there is
 * lies in translating enumerations and gathering several results into one value.
 */
#pragma once

// The model's services, served by the real subsystems. Each is a thin pass-through; the model
// keeps its own narrow view of them so it can be tested without devices.

#include "app/StoreJar.h"
#include "audio/Recorder.h"
#include "audio/TranscriptionQueue.h"
#include "audio/TranscriptionRunner.h"
#include "context/OfferPolicy.h"
#include "input/Feedback.h"
#include "model/CompanionServices.h"

namespace blumo {

class RecorderVoice : public VoiceRecorder {
public:
    explicit RecorderVoice(Recorder& recorder) : recorder_(recorder) {}
    void start(std::function<void(bool)> done) override { recorder_.start(std::move(done)); }
    RecordingTrouble startTrouble() const override { return recorder_.startTrouble(); }
    Take stop() override
    {
        Take take{recorder_.stop(), false};
        // Asked only after stop() has returned, so that the flag speaks of the take just ended.
        take.lost = recorder_.lastTakeLost();
        return take;
    }
    void discard() override { recorder_.discard(); }
    void togglePause() override { recorder_.togglePause(); }

private:
    Recorder& recorder_;
};

class RunnerTranscriber : public Transcriber {
public:
    explicit RunnerTranscriber(TranscriptionRunner& runner) : queue_(runner) {}
    void recognize(const QString& path, TranscriptionKind kind, std::function<void(const QString&)> done) override
    {
        // A kind other than newTake is queued as a retry. The callback moves into the queued
        // lambda and gets only the transcript's text; an empty one is allowed, and the result is
        // then dropped.
        queue_.add(path,
                   kind == TranscriptionKind::newTake ? TranscriptionQueue::Priority::newTake
                                                      : TranscriptionQueue::Priority::retry,
                   [done = std::move(done)](const TranscriptionRunner::Transcript& t) {
                       if (done)
                           done(t.text);
                   });
    }
    const TranscriptionQueue& queue() const { return queue_; }

private:
    TranscriptionQueue queue_;
};

class SharedFeedback : public CompanionFeedback {
public:
    // Looks up the shared Feedback at each call and keeps no pointer to it, so a later setShared()
    // takes effect here too.
    void play(FeedbackSound sound) override { Feedback::shared().play(toSound(sound)); }
    void haptic(FeedbackHaptic haptic) override
    {
        Feedback::shared().haptic(haptic == FeedbackHaptic::key ? Haptic::key : Haptic::squish);
    }
    void setMicOpen(bool open) override { Feedback::shared().setMicOpen(open); }

    // Case by case, so that neither enumeration's order matters.
    static Sound toSound(FeedbackSound sound)
    {
        switch (sound) {
        case FeedbackSound::pop: return Sound::pop;
        case FeedbackSound::soft: return Sound::soft;
        case FeedbackSound::clink: return Sound::clink;
        case FeedbackSound::deflate: return Sound::deflate;
        }
        // Reached only by a value outside the enumeration. With no default in the switch, a
        // compiler can warn when a new FeedbackSound has no case.
        return Sound::soft;
    }
};

class PolicyOffers : public OfferSource {
public:
    explicit PolicyOffers(OfferPolicy& policy) : policy_(policy) {}
    Offers offers(const QList<MacIdea>& ideas, const WorkContext& context) override
    {
        // Starts as true, so a policy that leaves the flag alone yields a final answer; only a
        // write of false makes the offers not final.
        bool final = true;
        QList<Match> list = policy_.offers(ideas, context, &final);
        return {std::move(list), final};
    }
    Offers offersOnRequest(const QList<MacIdea>& ideas, const WorkContext& context) override
    {
        bool final = true;
        QList<Match> list = policy_.offersOnRequest(ideas, context, &final);
        return {std::move(list), final};
    }
    void recordOffer(const QString& bundleID, const QString& window) override { policy_.recordOffer(bundleID, window); }

private:
    OfferPolicy& policy_;
};

} // namespace blumo
