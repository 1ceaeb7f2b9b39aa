#pragma once

#include "audio/TranscriptionRetries.h"
#include "common/MacIdea.h"
#include "common/Motion.h"
#include "context/WorkContext.h"
#include "model/CompanionServices.h"
#include "model/IdeaTexts.h"
#include "model/Phase.h"
#include "platform/Scheduler.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace blumo {

class Clock;
class Settings;

// The one observable state behind the creature and its card: what the blumo is doing, how it
// moves, where it lives, what is being said or typed, what it offers, and the toast it shows.
// Every change signal fires only when the value really changed (motionChanged fires on every
// startMotion, because starting the same motion again restarts it).
class BlumoModel : public QObject {
    Q_OBJECT

public:
    struct Services {
        Settings& settings;
        Scheduler& scheduler;
        Clock& clock;
        IdeaJar& jar;
        VoiceRecorder& recorder;
        Transcriber& transcriber;
        CompanionFeedback& feedback;
        OfferSource& offerSource;
    };

    static constexpr double toastSeconds = 4;
    static constexpr double undoToastSeconds = 6;
    static constexpr double tagSeconds = 8;
    static constexpr int maxWrittenCharacters = 800;

    explicit BlumoModel(Services services, QObject* parent = nullptr);
    ~BlumoModel() override;

    // Observable state.
    Phase phase() const { return phase_; }
    void setPhase(Phase phase);
    Motion motion() const { return motion_; }
    double motionStart() const { return motionStart_; }
    Home home() const { return home_; }
    void setHome(Home home);
    bool hovering() const { return hovering_; }
    void setHovering(bool hovering);
    bool tagVisible() const { return tagVisible_; }
    const std::optional<QString>& toast() const { return toast_; }
    // Where the toast shows: beside the blumo, or in the jar window when the user acted there.
    enum class ToastPlace { creature, jarWindow };
    ToastPlace toastPlace() const { return toastPlace_; }
    bool hasUndo() const { return bool(undo_); }
    const std::optional<WorkContext>& context() const { return context_; }
    const QList<Match>& offers() const { return offers_; }
    const std::optional<WorkContext>& offerContext() const { return offerContext_; }
    const QString& writeText() const { return writeText_; }
    void setWriteText(const QString& text);
    const std::optional<WorkContext>& recordContext() const { return recordContext_; }

    // Set once by the application.
    std::function<void(Phase)> onPhase;
    std::function<void()> onLayout;
    // Set by the open card: Escape puts back a text being fixed in it before it closes the card.
    // True when it did.
    std::function<bool()> cardTakesEscape;

    void startMotion(Motion motion);
    // The first-use hint: resting, nothing kept on this computer yet, no offers, no toast.
    bool showsHint() const;

    // Entry points: the companion key's tap, a click on the creature, Escape.
    void tap();
    void click();
    void escape();

    // Capture.
    void startListening();
    void stopAndKeep();
    void cancelListening();
    void startWriting();
    void saveWritten();
    void close();
    // The launch's retry of spoken ideas whose words never came; all: resting ones too.
    void resumeTranscriptions(bool all = false);
    // A spoken idea whose words never came.
    static bool awaitsWords(const MacIdea& idea);

    // Toasts and actions on offered ideas.
    // unlessUndone runs when the toast ends without its undo: its time is up, a newer toast
    // replaces it, or the companion ends.
    void showToast(const QString& text, std::function<void()> undo = {}, std::function<void()> unlessUndone = {},
                   ToastPlace place = ToastPlace::creature);
    // The toast's undo button: runs the undo, then clears the toast.
    void performUndo();
    void act(const Match& match, OfferAction action);
    // "let it go" in the jar: the idea leaves at once, with an undo; its recording is deleted
    // only once the toast has ended without the undo.
    void letGo(const QUuid& id, ToastPlace place = ToastPlace::creature);
    static std::function<void(MacIdea&)> actionEdit(OfferAction action, const QDateTime& now);

    // Offers: a new work context, or the user asking for ideas for this window (force).
    void contextChanged(const std::optional<WorkContext>& context, bool force);
    // "ideas for this window": offers for the watcher's context, or a toast when nothing fits.
    void requestOffers(const std::optional<WorkContext>& current);
    // Every idea vector asked for has come: a decision made on a ranking without them is made
    // again for the context still in front, so an offer is delayed, never lost.
    void meaningSettled();

    // The edit a transcription hands to the jar.
    static std::function<void(MacIdea&)> wordsArrived(const QString& text);

    // The user's own fix of an idea's texts, from the idea detail or `blumo jar edit`: each text
    // given replaces the one there. New words bring a new title made from them, unless the idea
    // has a title the user set; an empty title asks for the made one again.
    static std::function<void(MacIdea&)> textEdit(const IdeaTexts& texts);
    // Whether the idea's title is one blumo made (from its words, or while they were awaited).
    static bool hasMadeTitle(const MacIdea& idea);
    // textEdit on the jar, with a toast whose undo puts the texts back; nothing when no text
    // changes.
    void editIdea(const QUuid& id, const IdeaTexts& texts, ToastPlace place = ToastPlace::creature);

    static const QString placeholderTitle;

signals:
    void phaseChanged();
    void motionChanged();
    void homeChanged();
    void hoveringChanged();
    void tagVisibleChanged();
    void toastChanged();
    void workContextChanged();
    void offersChanged();
    void offerContextChanged();
    void writeTextChanged();

private:
    void layout();
    // The phase changes, with no more to it; setPhase closes a take first.
    void changePhase(Phase phase);
    // Stops the recording and keeps it as an idea, then goes on in the next phase.
    void keepTake(Phase next);
    void keepLostTake();
    void setTagVisible(bool visible);
    void setToast(std::optional<QString> toast, std::function<void()> undo, ToastPlace place = ToastPlace::creature);
    void clearToastText();
    void toastEndedWithoutUndo();
    void setOffers(QList<Match> offers);
    void setOfferContext(std::optional<WorkContext> context);
    void transcribe(const QUuid& id, const QString& fileName, TranscriptionKind kind);
    void countIdeaKept();
    void offerFor(const WorkContext& context, bool force);
    MacIdea newIdea() const;

    Services s_;
    Phase phase_ = Phase::resting;
    Motion motion_ = Motion::rest;
    double motionStart_ = 0;
    Home home_ = Home::rightEdge;
    bool hovering_ = false;
    bool tagVisible_ = false;
    Task tagTask_;
    std::optional<QString> toast_;
    ToastPlace toastPlace_ = ToastPlace::creature;
    std::function<void()> undo_;
    std::function<void()> unlessUndone_;
    Task toastTask_;
    std::optional<WorkContext> context_;
    QList<Match> offers_;
    std::optional<WorkContext> offerContext_;
    // The last decision came from a ranking that was not final.
    struct Awaiting {
        WorkContext context;
        bool force = false;
    };
    std::optional<Awaiting> awaiting_;
    QString writeText_;
    std::optional<WorkContext> recordContext_;
    bool starting_ = false;
    TranscriptionRetries retries_;
    // Callbacks handed to the recorder and the transcriber hold this weakly.
    std::shared_ptr<BlumoModel*> self_;
};

} // namespace blumo
