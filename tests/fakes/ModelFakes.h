#pragma once

#include "model/CompanionServices.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace blumo::test {

// The jar as a list in memory, newest first.
class FakeJar : public IdeaJar {
public:
    QList<MacIdea> ideas() const override { return list; }
    void add(const MacIdea& idea) override { list.prepend(idea); }
    void update(const QUuid& id, const std::function<void(MacIdea&)>& edit) override
    {
        // Edits in place, so the idea keeps its position; an unknown id changes nothing.
        for (MacIdea& idea : list)
            if (idea.id == id)
                edit(idea);
    }
    void letGo(const QUuid& id) override
    {
        // Copied to gone before the removal, because takeBack() can restore only what is found
        // there.
        for (const MacIdea& i : std::as_const(list))
            if (i.id == id)
                gone.append(i);
        list.removeIf([&](const MacIdea& i) { return i.id == id; });
    }
    void takeBack(const QUuid& id) override
    {
        for (const MacIdea& i : std::as_const(gone))
            if (i.id == id)
                list.append(i);
        gone.removeIf([&](const MacIdea& i) { return i.id == id; });
    }
    // The pointer leads into list, so use it before the next change to the list.
    const MacIdea* find(const QUuid& id) const
    {
        auto it = std::find_if(list.begin(), list.end(), [&](const MacIdea& i) { return i.id == id; });
        return it == list.end() ? nullptr : &*it;
    }
    QList<MacIdea> list;
    QList<MacIdea> gone;
};

// A recorder whose start answers when the test says so.
class FakeRecorder : public VoiceRecorder {
public:
    void start(std::function<void(bool)> done) override
    {
        ++starts;
        pending.push_back(std::move(done));
    }
    // Answers the oldest pending start.
    void answer(bool started)
    {
        // Needs a pending start. The callback leaves the queue before it runs, so it may call
        // start() again without disturbing this one.
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        // Set before the callback, which may ask startTrouble() and must already see the outcome.
        recording = started;
        done(started);
    }
    RecordingTrouble startTrouble() const override { return recording ? RecordingTrouble::none : trouble; }
    Take stop() override
    {
        const bool wasRecording = recording;
        recording = false;
        ++stops;
        // A stop with nothing recording still counts in stops but yields an empty take.
        if (!wasRecording)
            return {};
        // A lost take carries no file name, whatever keptFile says.
        return {lost ? std::nullopt : keptFile, lost};
    }
    void discard() override
    {
        recording = false;
        ++discards;
    }
    void togglePause() override { paused = !paused; }

    std::vector<std::function<void(bool)>> pending;
    // Why a start answered false says it could not begin.
    RecordingTrouble trouble = RecordingTrouble::noMicrophone;
    std::optional<QString> keptFile = QStringLiteral("take.m4a");
    // The next take's file cannot be saved.
    bool lost = false;
    bool recording = false;
    bool paused = false;
    int starts = 0;
    int stops = 0;
    int discards = 0;
};

class FakeTranscriber : public Transcriber {
public:
    void recognize(const QString& path, TranscriptionKind kind, std::function<void(const QString&)> done) override
    {
        requests.push_back({path, kind, std::move(done)});
    }
    // Requests stay in the list after their answer, so indexes hold and replies can come in any
    // order; at() throws for an index never requested.
    void finish(size_t i, const QString& text) { requests.at(i).done(text); }

    struct Request {
        QString path;
        TranscriptionKind kind;
        std::function<void(const QString&)> done;
    };
    std::vector<Request> requests;
};

class FakeFeedback : public CompanionFeedback {
public:
    void play(FeedbackSound sound) override { sounds.push_back(sound); }
    void haptic(FeedbackHaptic haptic) override { haptics.push_back(haptic); }
    void setMicOpen(bool open) override { micOpen = open; }

    std::vector<FeedbackSound> sounds;
    std::vector<FeedbackHaptic> haptics;
    bool micOpen = false;
};

// Offers chosen by the test; records what the model asked for.
class FakeOffers : public OfferSource {
public:
    Offers offers(const QList<MacIdea>&, const WorkContext& context) override
    {
        ++automatic;
        return byWindow.value(context.window);
    }
    Offers offersOnRequest(const QList<MacIdea>&, const WorkContext& context) override
    {
        ++requested;
        // A window without its own entry in onRequest gets the automatic offers, so a test fills
        // onRequest only where the two should differ.
        return onRequest.value(context.window, byWindow.value(context.window));
    }
    void recordOffer(const QString& bundleID, const QString& window) override
    {
        recorded.push_back({bundleID, window});
    }

    QHash<QString, QList<Match>> byWindow;
    QHash<QString, QList<Match>> onRequest;
    std::vector<std::pair<QString, QString>> recorded;
    int automatic = 0;
    int requested = 0;
};

} // namespace blumo::test
