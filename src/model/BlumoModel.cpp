/*
 * Turns taps, clicks, Escape and new work contexts into phases, kept ideas, offers and toasts,
 * held in one object that views watch through signals. A spoken idea passes from startListening
 * through the recorder's callback to keepTake, then to transcribe, whose callback writes the words
 * into an idea already in the jar. Offers pass from contextChanged to offerFor, and act settles
 * one of them; meaningSettled repeats a decision taken on a ranking that was not final. A toast
 * can carry an undo and a cleanup, of which at most one runs. Fields change before their signal
 * goes out, and layout() follows once a step's changes are in place.
 */
#include "model/BlumoModel.h"

#include "common/AppFolder.h"
#include "common/Characters.h"
#include "jar/IdeaState.h"
#include "jar/Phrases.h"
#include "model/ModelSettings.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QFile>

#include <algorithm>

#include <utility>

namespace blumo {

namespace {

const QString keptText = QStringLiteral("kept");
const QString letGoText = QStringLiteral("let go");
const QString changedText = QStringLiteral("changed");
const QString voiceLostText = QStringLiteral("voice note could not be saved");
const QString nothingFitsText = QStringLiteral("nothing fits this window yet.");
const QString laterText = QStringLiteral("ok. it comes back in about two weeks.");
const QString usedText = QStringLiteral("nice. it's in made, in the jar.");
const QString restText = QStringLiteral("it rests in the jar. it won't come back by itself.");

// What stopped a recording from beginning, in the words of this desktop: each says where to fix it.
QString troubleText(RecordingTrouble trouble)
{
    // No default case: none and noMicrophone leave the switch and share the text below it, so an
    // unexpected failure still tells the user something.
    switch (trouble) {
    case RecordingTrouble::muted:
        return QStringLiteral("the microphone is muted. unmute it in your sound settings (pavucontrol).");
    case RecordingTrouble::busy:
        return QStringLiteral("the microphone is in use by another program. close that one, or pick another input in "
                              "your sound settings (pavucontrol).");
    case RecordingTrouble::noFile: return voiceLostText;
    case RecordingTrouble::none:
    case RecordingTrouble::noMicrophone: break;
    }
    return QStringLiteral(
        "blumo hears no microphone. plug one in, or pick it as the input in your sound settings (pavucontrol).");
}

} // namespace

// Stored in the jar as a real title and compared by hasMadeTitle and awaitsWords. If this text
// changes, ideas already saved under the old one are no longer recognised as waiting for words.
const QString BlumoModel::placeholderTitle = QStringLiteral("writing it down\u2026");

// self_ exists so that late callbacks can tell whether the model is still there: they hold it
// weakly, and the lock fails once the model is gone. A stored home that cannot be read falls back
// to the right edge.
BlumoModel::BlumoModel(Services services, QObject* parent)
    : QObject(parent), s_(services), motionStart_(services.clock.monotonic()),
      home_(homeFromString(settings::home.read(services.settings)).value_or(Home::rightEdge)),
      retries_(services.settings, recordingsFolder()), self_(std::make_shared<BlumoModel*>(this))
{
}

BlumoModel::~BlumoModel()
{
    // Quitting ends the toast without its undo, so a cleanup still waiting runs now; otherwise the
    // recording of an idea just let go would stay on disk.
    toastEndedWithoutUndo();
}

void BlumoModel::layout()
{
    if (onLayout)
        onLayout();
}

void BlumoModel::setPhase(Phase phase)
{
    if (phase == phase_)
        return;
    // Whatever road leaves the listening card (a menu command, a card, quitting), the microphone
    // closes with it and the take is kept, as the second tap keeps it: no recording goes on
    // unseen, and none is lost.
    if (phase_ == Phase::listening) {
        // The equality check above guarantees that phase is not listening here, so keepTake really
        // does leave the listening phase.
        keepTake(phase);
        return;
    }
    changePhase(phase);
}

void BlumoModel::changePhase(Phase phase)
{
    if (phase == phase_)
        return;
    // Set before the signal and onPhase, so whoever they reach reads the new phase.
    phase_ = phase;
    emit phaseChanged();
    if (onPhase)
        onPhase(phase);
}

void BlumoModel::setHome(Home home)
{
    if (home == home_)
        return;
    home_ = home;
    emit homeChanged();
}

void BlumoModel::setHovering(bool hovering)
{
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    emit hoveringChanged();
}

void BlumoModel::setWriteText(const QString& text)
{
    if (text == writeText_)
        return;
    writeText_ = text;
    emit writeTextChanged();
}

void BlumoModel::setTagVisible(bool visible)
{
    if (visible == tagVisible_)
        return;
    tagVisible_ = visible;
    emit tagVisibleChanged();
}

void BlumoModel::setToast(std::optional<QString> toast, std::function<void()> undo, ToastPlace place)
{
    // Worked out before the moves below empty the arguments. Two undo functions cannot be
    // compared, so a toast that brings one counts as changed even when its text is the same.
    const bool changed = toast != toast_ || bool(undo) != bool(undo_) || undo || place != toastPlace_;
    toast_ = std::move(toast);
    toastPlace_ = place;
    undo_ = std::move(undo);
    if (changed)
        emit toastChanged();
}

void BlumoModel::clearToastText()
{
    // The undo and its pending task stay: the task clears the undo when its time is up.
    if (!toast_)
        return;
    toast_.reset();
    emit toastChanged();
}

void BlumoModel::setOffers(QList<Match> offers)
{
    offers_ = std::move(offers);
    emit offersChanged();
}

void BlumoModel::setOfferContext(std::optional<WorkContext> context)
{
    if (context == offerContext_)
        return;
    offerContext_ = std::move(context);
    emit offerContextChanged();
}

void BlumoModel::startMotion(Motion motion)
{
    motion_ = motion;
    motionStart_ = s_.clock.monotonic();
    emit motionChanged();
}

bool BlumoModel::showsHint() const
{
    return phase_ == Phase::resting && settings::saidOnMac.read(s_.settings) == 0 && offers_.isEmpty() && !toast_;
}

// Entry points ------------------------------------------------------------------------------

void BlumoModel::tap()
{
    switch (phase_) {
    case Phase::resting: startListening(); break;
    case Phase::listening: stopAndKeep(); break;
    case Phase::list:
    case Phase::jar:
        // Closes the card at once. The listening phase comes later, from the recorder's callback,
        // so the blumo rests while the microphone is being asked for.
        setPhase(Phase::resting);
        layout();
        startListening();
        break;
    case Phase::writing:
    case Phase::asking: break;
    }
}

void BlumoModel::click()
{
    switch (phase_) {
    case Phase::resting:
        setPhase(offers_.isEmpty() ? Phase::jar : Phase::list);
        setTagVisible(false);
        layout();
        break;
    case Phase::listening:
        s_.recorder.togglePause();
        s_.feedback.haptic(FeedbackHaptic::squish);
        layout();
        break;
    case Phase::list:
    case Phase::jar:
        setPhase(Phase::resting);
        layout();
        break;
    case Phase::writing:
    case Phase::asking: break;
    }
}

void BlumoModel::escape()
{
    switch (phase_) {
    case Phase::listening: cancelListening(); break;
    case Phase::writing: close(); break;
    case Phase::list:
    case Phase::jar:
        // The card gets the key first: when it answers true it has used Escape to put back a text
        // being fixed, and it stays open.
        if (cardTakesEscape && cardTakesEscape())
            break;
        setPhase(Phase::resting);
        layout();
        break;
    case Phase::resting:
    case Phase::asking: break;
    }
}

// Capture -----------------------------------------------------------------------------------

void BlumoModel::startListening()
{
    if (phase_ != Phase::resting && phase_ != Phase::list && phase_ != Phase::jar)
        return;
    // One start at a time: a second trigger while the microphone is still being asked for
    // (a permission prompt, a slow device) would open a second recording over the first.
    if (starting_)
        return;
    // Taken as recording is asked for, so the idea names the window where the user began to speak,
    // even if another is in front when the take stops.
    recordContext_ = context_;
    starting_ = true;
    s_.recorder.start([weak = std::weak_ptr<BlumoModel*>(self_)](bool started) {
        auto self = weak.lock();
        if (!self)
            return;
        BlumoModel& m = **self;
        // Cleared on both outcomes, before the early return; a failed start that left it set would
        // block every later recording.
        m.starting_ = false;
        if (!started) {
            m.showToast(troubleText(m.s_.recorder.startTrouble()));
            return;
        }
        m.setPhase(Phase::listening);
        m.s_.feedback.setMicOpen(true);
        m.s_.feedback.haptic(FeedbackHaptic::key);
        m.startMotion(Motion::knead);
        // Takes away the text alone: a cleanup waiting on the old toast still runs when that
        // toast's time is up or a newer one replaces it.
        m.clearToastText();
        m.layout();
    });
}

// Fills in what spoken and typed ideas share. Without a recordContext_ the idea has no place, and
// an empty window title is left unset rather than stored as an empty string.
MacIdea BlumoModel::newIdea() const
{
    MacIdea idea;
    idea.id = QUuid::createUuid();
    idea.createdAt = s_.clock.now();
    idea.tone = Tone::orange;
    if (recordContext_) {
        idea.saidInApp = recordContext_->app;
        if (!recordContext_->window.isEmpty())
            idea.saidInWindow = recordContext_->window;
    }
    return idea;
}

void BlumoModel::countIdeaKept()
{
    settings::saidOnMac.update(s_.settings, [](qint64 said) { return said + 1; });
}

void BlumoModel::stopAndKeep()
{
    if (phase_ != Phase::listening)
        return;
    keepTake(Phase::resting);
}

// Called while phase_ is still listening. It uses changePhase because setPhase would see that
// phase and call keepTake again. Three outcomes: a lost take becomes an idea without words, a take
// with no file leaves nothing in the jar, and a saved one is added and transcribed.
void BlumoModel::keepTake(Phase next)
{
    const VoiceRecorder::Take take = s_.recorder.stop();
    s_.feedback.setMicOpen(false);
    changePhase(next);
    startMotion(Motion::land);
    if (take.lost) {
        keepLostTake();
        return;
    }
    if (!take.fileName) {
        layout();
        return;
    }
    MacIdea idea = newIdea();
    idea.title = placeholderTitle;
    idea.audioFile = *take.fileName;
    // Added before transcription begins, since the words arrive later as an update to this id.
    s_.jar.add(idea);
    countIdeaKept();
    // Read after countIdeaKept has raised the count: the first idea takes it from 0 to 1 and gets
    // the clink, later ones the pop.
    s_.feedback.play(settings::saidOnMac.read(s_.settings) == 1 ? FeedbackSound::clink : FeedbackSound::pop);
    const QUuid id = idea.id;
    const QString file = *take.fileName;
    // Undoing a fresh take deletes its recording at once, unlike letGo, which holds the file back
    // until its own undo has lapsed.
    showToast(keptText, [this, id, file] {
        s_.jar.letGo(id);
        QFile::remove(recordingsFolder() + QLatin1Char('/') + file);
    });
    transcribe(id, file, TranscriptionKind::newTake);
}

void BlumoModel::keepLostTake()
{
    // The idea was said and is kept, like a typed one without words; the user is told its voice
    // is gone rather than finding an idea that never fills in.
    MacIdea idea = newIdea();
    // Empty words give a made title such as "said in notes" for an app called "Notes". With no
    // audioFile set, awaitsWords is false, so the idea is not queued for transcription later.
    wordsArrived(QString())(idea);
    s_.jar.add(idea);
    countIdeaKept();
    s_.feedback.play(FeedbackSound::soft);
    const QUuid id = idea.id;
    showToast(voiceLostText, [this, id] { s_.jar.letGo(id); });
}

void BlumoModel::cancelListening()
{
    if (phase_ != Phase::listening)
        return;
    s_.recorder.discard();
    s_.feedback.setMicOpen(false);
    // Not setPhase, which would stop and keep the take that was just discarded.
    changePhase(Phase::resting);
    startMotion(Motion::rest);
    s_.feedback.play(FeedbackSound::deflate);
    showToast(letGoText);
}

void BlumoModel::startWriting()
{
    if (phase_ != Phase::resting && phase_ != Phase::list && phase_ != Phase::jar)
        return;
    recordContext_ = context_;
    setWriteText(QString());
    setPhase(Phase::writing);
    clearToastText();
    layout();
}

void BlumoModel::saveWritten()
{
    // Text of nothing but spaces counts as empty and closes the card without adding an idea.
    const QString text = writeText_.trimmed();
    if (text.isEmpty()) {
        close();
        return;
    }
    MacIdea idea = newIdea();
    // The title is made from the full text, while the stored words are cut to 800 characters.
    idea.title = autoTitle(text);
    idea.words = leftCharacters(text, maxWrittenCharacters);
    s_.jar.add(idea);
    countIdeaKept();
    setPhase(Phase::resting);
    startMotion(Motion::land);
    s_.feedback.play(FeedbackSound::pop);
    const QUuid id = idea.id;
    showToast(keptText, [this, id] { s_.jar.letGo(id); });
}

void BlumoModel::close()
{
    setPhase(Phase::resting);
    layout();
}

void BlumoModel::transcribe(const QUuid& id, const QString& fileName, TranscriptionKind kind)
{
    const QString path = recordingsFolder() + QLatin1Char('/') + fileName;
    s_.transcriber.recognize(path, kind,
                             [weak = std::weak_ptr<BlumoModel*>(self_), id, fileName, kind](const QString& text) {
                                 auto self = weak.lock();
                                 if (!self)
                                     return;
                                 BlumoModel& m = **self;
                                 // Words clear the file's retry record, and an empty result counts
                                 // as a failure just for a retry; a new take that yields nothing
                                 // has not used up any of its attempts.
                                 if (!text.isEmpty())
                                     m.retries_.succeeded(fileName);
                                 else if (kind == TranscriptionKind::retry)
                                     m.retries_.failed(fileName);
                                 // Runs for empty text too. The placeholder then becomes "said in
                                 // ..." or "an idea", titles awaitsWords still accepts, so the
                                 // recording can be tried again at a later launch.
                                 m.s_.jar.update(id, wordsArrived(text));
                             });
}

namespace {

// The title blumo gives an idea from its words, or from where it was said when it has none.
QString madeTitle(const MacIdea& idea)
{
    if (!idea.words.isEmpty())
        return autoTitle(idea.words);
    if (idea.saidInApp)
        return QStringLiteral("said in ") + idea.saidInApp->toLower();
    return QStringLiteral("an idea");
}

} // namespace

std::function<void(MacIdea&)> BlumoModel::wordsArrived(const QString& text)
{
    return [text](MacIdea& idea) {
        idea.words = text;
        // Must follow the line above, because madeTitle reads the words just stored.
        idea.title = madeTitle(idea);
    };
}

// Compares with the title the present words would give, so the answer holds only while words and
// title still belong together. Ask before changing the words.
bool BlumoModel::hasMadeTitle(const MacIdea& idea)
{
    return idea.title.isEmpty() || idea.title == placeholderTitle || idea.title == madeTitle(idea)
        || idea.title == QLatin1String("an idea");
}

std::function<void(MacIdea&)> BlumoModel::textEdit(const IdeaTexts& texts)
{
    return [texts](MacIdea& idea) {
        // Asked before the words are replaced. With words "buy milk" under their made title,
        // putting in "buy bread" first would make that title look like one the user chose, and it
        // would go stale.
        const bool made = hasMadeTitle(idea);
        idea.words = texts.words.value_or(idea.words);
        idea.note = texts.note.value_or(idea.note);
        // A title not given and one of only spaces both end up empty here; texts.title below tells
        // them apart. Given but blank asks for the made title, while not given remakes it only if
        // new words came and the old title was made.
        const QString title = texts.title.value_or(QString()).trimmed();
        if (!title.isEmpty())
            idea.title = title;
        else if (texts.title || (texts.words && made))
            idea.title = madeTitle(idea);
    };
}

void BlumoModel::editIdea(const QUuid& id, const IdeaTexts& texts, ToastPlace place)
{
    const QList<MacIdea> ideas = s_.jar.ideas();
    const auto found = std::find_if(ideas.begin(), ideas.end(), [&](const MacIdea& i) { return i.id == id; });
    if (found == ideas.end())
        return;
    const MacIdea before = *found;
    MacIdea after = before;
    // A trial run on a copy: if no text would differ, the jar is not written and no toast appears.
    textEdit(texts)(after);
    if (after.title == before.title && after.words == before.words && after.note == before.note)
        return;
    s_.jar.update(id, textEdit(texts));
    showToast(
        changedText,
        [this, id, before] {
            // Only the texts go back: what else changed meanwhile (an offer, a comeback) stays.
            s_.jar.update(id, [&before](MacIdea& idea) {
                // before is borrowed from the undo's own copy, so this edit has to run before
                // update returns.
                idea.title = before.title;
                idea.words = before.words;
                idea.note = before.note;
            });
        },
        {}, place);
}

bool BlumoModel::awaitsWords(const MacIdea& idea)
{
    const bool unfinishedTitle = idea.title == placeholderTitle || idea.title == QLatin1String("an idea")
        || idea.title.startsWith(QLatin1String("said in "));
    // All three must hold: a typed idea has no recording to hear again, and a title the user chose
    // takes the idea out of the retries even though its words are empty.
    return idea.words.isEmpty() && idea.audioFile && unfinishedTitle;
}

void BlumoModel::resumeTranscriptions(bool all)
{
    // Newest first, behind any new take; a recording that never gave words at three launches
    // in a row rests until its audio changes or the user asks for every one.
    for (const MacIdea& idea : s_.jar.ideas())
        if (awaitsWords(idea) && (all || retries_.shouldRetry(*idea.audioFile)))
            transcribe(idea.id, *idea.audioFile, TranscriptionKind::retry);
}

// Toasts and actions ------------------------------------------------------------------------

void BlumoModel::showToast(const QString& text, std::function<void()> undo, std::function<void()> unlessUndone,
                           ToastPlace place)
{
    // Read before undo is moved away below: 6 seconds with an undo, 4 without.
    const double seconds = undo ? undoToastSeconds : toastSeconds;
    // Runs the replaced toast's cleanup before its slot is overwritten. Letting go of two ideas in
    // quick succession therefore deletes the first recording when the second toast appears.
    toastEndedWithoutUndo();
    unlessUndone_ = std::move(unlessUndone);
    setToast(text, std::move(undo), place);
    layout();
    toastTask_ = s_.scheduler.after(seconds, [this] {
        // The undo goes before the cleanup runs, so it can no longer be asked for once the file it
        // relies on is deleted.
        setToast(std::nullopt, {});
        layout();
        toastEndedWithoutUndo();
    });
}

void BlumoModel::toastEndedWithoutUndo()
{
    // The slot is emptied before the call, so a cleanup runs once at most, even if it leads back
    // here.
    if (std::function<void()> gone = std::exchange(unlessUndone_, {}))
        gone();
}

void BlumoModel::performUndo()
{
    // Dropped first: after taking back an idea that was let go, its recording must not be deleted.
    unlessUndone_ = {};
    if (std::function<void()> undo = std::move(undo_))
        undo();
    setToast(std::nullopt, {});
    layout();
}

void BlumoModel::letGo(const QUuid& id, ToastPlace place)
{
    // Looked up while the idea is still in the jar's list. It stays empty for an unknown id or a
    // typed idea, and the cleanup then deletes nothing.
    std::optional<QString> file;
    for (const MacIdea& idea : s_.jar.ideas())
        if (idea.id == id)
            file = idea.audioFile;
    s_.jar.letGo(id);
    showToast(
        letGoText, [this, id] { s_.jar.takeBack(id); },
        [folder = recordingsFolder(), file] {
            if (file)
                QFile::remove(folder + QLatin1Char('/') + *file);
        },
        place);
}

std::function<void(MacIdea&)> BlumoModel::actionEdit(OfferAction action, const QDateTime& now)
{
    return [action, now](MacIdea& idea) {
        // Set for every action, while the switch adds the one date that belongs to the choice. now
        // is passed in, so both dates come from the same moment.
        idea.lastOfferedAt = now;
        switch (action) {
        case OfferAction::later: idea.nextAt = laterNextAt(now); break;
        case OfferAction::used: idea.usedAt = now; break;
        case OfferAction::rest: idea.restAt = now; break;
        }
    };
}

void BlumoModel::act(const Match& match, OfferAction action)
{
    // The match may be one of offers_, which is replaced below: keep what is needed first.
    const QUuid id = match.idea.id;
    const MacIdea before = match.idea;
    s_.jar.update(id, actionEdit(action, s_.clock.now()));
    QList<Match> rest = offers_;
    rest.removeIf([&](const Match& m) { return m.idea.id == id; });
    setOffers(std::move(rest));
    s_.feedback.play(action == OfferAction::used ? FeedbackSound::pop : FeedbackSound::soft);
    const QString text = action == OfferAction::later ? laterText : action == OfferAction::used ? usedText : restText;
    // With other offers left, the phase and their context stay as they are, so the user can go on
    // through the list.
    if (offers_.isEmpty()) {
        setPhase(Phase::resting);
        setOfferContext(std::nullopt);
        startMotion(Motion::rest);
    }
    // Puts back the whole idea as the match held it, dates included, but does not return it to
    // offers_.
    showToast(text, [this, id, before] { s_.jar.update(id, [before](MacIdea& idea) { idea = before; }); });
}

// Offers ------------------------------------------------------------------------------------

void BlumoModel::contextChanged(const std::optional<WorkContext>& context, bool force)
{
    if (context != context_) {
        context_ = context;
        emit workContextChanged();
    }
    // context_ is already up to date at this point, but an automatic change leaves the offers
    // alone while a card is open or a take is running.
    if (phase_ != Phase::resting && !force)
        return;
    if (!context)
        return;
    // Offers made for another window are dropped before new ones are sought, since offerFor leaves
    // offers_ untouched when it finds none.
    if (!force && offerContext_ && *offerContext_ != *context) {
        setOffers({});
        setOfferContext(std::nullopt);
        startMotion(Motion::rest);
    }
    // A new decision replaces the one still waiting; offerFor sets this again if its own ranking
    // is not final.
    awaiting_.reset();
    offerFor(*context, force);
    layout();
}

void BlumoModel::offerFor(const WorkContext& context, bool force)
{
    const QList<MacIdea> ideas = s_.jar.ideas();
    Offers list = force ? s_.offerSource.offersOnRequest(ideas, context) : s_.offerSource.offers(ideas, context);
    // Remembered even when matches came back: a requested list can show at once and be replaced
    // when meaningSettled asks again.
    if (!list.final)
        awaiting_ = Awaiting{context, force};
    if (!list.matches.isEmpty()) {
        setOffers(std::move(list.matches));
        setOfferContext(context);
        // Recorded for automatic offers only; ideas the user asked for are not reported to the
        // offer source.
        if (!force)
            s_.offerSource.recordOffer(context.bundleID, context.window);
        startMotion(Motion::lean);
        setTagVisible(true);
        tagTask_ = s_.scheduler.after(tagSeconds, [this] {
            setTagVisible(false);
            layout();
        });
    }
}

void BlumoModel::meaningSettled()
{
    if (!awaiting_)
        return;
    // Emptied before offerFor runs, because that call may set awaiting_ anew, and clearing it
    // afterwards would lose the next repeat.
    const Awaiting waiting = *std::exchange(awaiting_, std::nullopt);
    // Only for the context still in front; an automatic offer only while resting, as when the
    // context changed.
    if (context_ != waiting.context || (!waiting.force && phase_ != Phase::resting))
        return;
    offerFor(waiting.context, waiting.force);
    layout();
}

void BlumoModel::requestOffers(const std::optional<WorkContext>& current)
{
    // Offers already held are shown as they are. Otherwise this asks with force, which works
    // outside the resting phase; with no current context nothing is sought and the toast below
    // answers.
    if (offers_.isEmpty())
        contextChanged(current, true);
    // A second check rather than an else, as contextChanged may just have filled offers_.
    if (!offers_.isEmpty()) {
        setPhase(Phase::list);
        layout();
    } else {
        showToast(nothingFitsText);
    }
}

} // namespace blumo
