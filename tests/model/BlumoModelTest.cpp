/*
 * Drives the model with fakes in place of its settings, jar, recorder, transcriber, feedback and
 * offer source, and reads the results from them. Two steps finish only when a test says so:
 * `recorder.answer()` ends a pending start, and `transcriber.finish(n, words)` delivers words for
 * the n-th request. Between the two, an idea is already in `jar.list` under a placeholder title.
 * The first part checks each phase against each trigger from a table, and the rest follows spoken
 * and typed ideas through keeping, undo, failure and the retries at launch.
 */
#include "model/BlumoModel.h"

#include "ModelFixture.h"
#include "common/AppFolder.h"
#include "jar/IdeaState.h"
#include "model/ModelSettings.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// The phase machine: every trigger in every phase.
enum class Trigger { tap, startWriting, startListening, click, escape };

struct Row {
    Trigger trigger;
    Phase from;
    Phase to;
    // Whether at least one layout is expected. It is separate from a change of phase: a click
    // while listening asks for a layout and stays in the same phase.
    bool layout;
};

class PhaseMachine : public Model, public testing::WithParamInterface<Row> {};

TEST_P(PhaseMachine, GIVEN_a_phase_WHEN_a_trigger_arrives_THEN_the_table_holds)
{
    const Row row = GetParam();
    enter(row.from);
    switch (row.trigger) {
    case Trigger::tap: model.tap(); break;
    case Trigger::startWriting: model.startWriting(); break;
    case Trigger::startListening: model.startListening(); break;
    case Trigger::click: model.click(); break;
    case Trigger::escape: model.escape(); break;
    }
    // A listen only becomes `listening` once the recorder has started.
    if (!recorder.pending.empty()) {
        EXPECT_NE(model.phase(), Phase::listening);
        recorder.answer(true);
        EXPECT_EQ(model.motion(), Motion::knead);
    }
    EXPECT_EQ(model.phase(), row.to);
    EXPECT_EQ(layouts > 0, row.layout);
    // The callback must fire when the phase changes and stay silent when it doesn't. Only the last
    // phase reported is compared below, so steps in between are allowed.
    EXPECT_EQ(phases.empty(), row.from == row.to);
    if (!phases.empty()) {
        EXPECT_EQ(phases.back(), row.to);
    }
}

constexpr Phase R = Phase::resting, L = Phase::listening, W = Phase::writing, LI = Phase::list, J = Phase::jar,
                A = Phase::asking;

// Six phases times five triggers give thirty rows. Asking ignores all five triggers, and writing
// yields only to escape, so a stray tap or click can't close a half-written idea. A click at rest
// opens the jar here because there are no offers; with offers it opens the list, which has its own
// test.
INSTANTIATE_TEST_SUITE_P(
    Table, PhaseMachine,
    testing::Values(Row{Trigger::tap, R, L, true}, Row{Trigger::tap, L, R, true}, Row{Trigger::tap, W, W, false},
                    Row{Trigger::tap, LI, L, true}, Row{Trigger::tap, J, L, true}, Row{Trigger::tap, A, A, false},
                    Row{Trigger::startWriting, R, W, true}, Row{Trigger::startWriting, L, L, false},
                    Row{Trigger::startWriting, W, W, false}, Row{Trigger::startWriting, LI, W, true},
                    Row{Trigger::startWriting, J, W, true}, Row{Trigger::startWriting, A, A, false},
                    Row{Trigger::startListening, R, L, true}, Row{Trigger::startListening, L, L, false},
                    Row{Trigger::startListening, W, W, false}, Row{Trigger::startListening, LI, L, true},
                    Row{Trigger::startListening, J, L, true}, Row{Trigger::startListening, A, A, false},
                    Row{Trigger::click, R, J, true}, Row{Trigger::click, L, L, true}, Row{Trigger::click, W, W, false},
                    Row{Trigger::click, LI, R, true}, Row{Trigger::click, J, R, true}, Row{Trigger::click, A, A, false},
                    Row{Trigger::escape, R, R, false}, Row{Trigger::escape, L, R, true},
                    Row{Trigger::escape, W, R, true}, Row{Trigger::escape, LI, R, true},
                    Row{Trigger::escape, J, R, true}, Row{Trigger::escape, A, A, false}));

TEST_F(Model, GIVEN_the_same_phase_THEN_onPhase_is_not_called_and_the_stored_home_is_read_once)
{
    model.setPhase(Phase::resting);
    EXPECT_TRUE(phases.empty());
    // Nothing stored, the right name in the wrong case and an unknown name all fall back to the
    // right edge.
    for (const char* stored : {"", "RightEdge", "nowhere"}) {
        FakeSettings s;
        s.setValue(QStringLiteral("home"), QString::fromUtf8(stored));
        // Storing the value above was itself a write, so the count starts again before the model
        // is built.
        s.writes = 0;
        BlumoModel m{{s, scheduler, clock, jar, recorder, transcriber, feedback, offerSource}};
        EXPECT_EQ(m.home(), Home::rightEdge);
        EXPECT_EQ(s.writes, 0) << "the stored value is not rewritten";
    }
    settings.setValue(QStringLiteral("home"), QStringLiteral("bottomLeft"));
    BlumoModel m{{settings, scheduler, clock, jar, recorder, transcriber, feedback, offerSource}};
    EXPECT_EQ(m.home(), Home::bottomLeft);
}

TEST_F(Model, GIVEN_offers_WHEN_the_resting_creature_is_clicked_THEN_the_list_opens_and_the_tag_hides)
{
    offerSource.byWindow[QStringLiteral("Budget")] = {matchFor(QStringLiteral("trip"))};
    model.contextChanged(ctx("Numbers", "Budget"), false);
    EXPECT_TRUE(model.tagVisible());
    // The same click that opens the jar when there is nothing to offer.
    model.click();
    EXPECT_EQ(model.phase(), Phase::list);
    EXPECT_FALSE(model.tagVisible());
}

// Capture ----------------------------------------------------------------------------------

TEST_F(Model, GIVEN_a_spoken_idea_THEN_it_is_kept_at_once_and_its_words_arrive_later)
{
    model.contextChanged(ctx("Mail", "Trip plans"), false);
    model.tap();
    // The tap only asked for the recorder. The microphone counts as open from this answer on.
    recorder.answer(true);
    EXPECT_TRUE(feedback.micOpen);
    EXPECT_EQ(feedback.haptics, std::vector{FeedbackHaptic::key});
    // The second tap ends the take and keeps the idea right away, before there are any words, so
    // nothing is lost if transcription fails or takes long.
    model.tap();
    ASSERT_EQ(jar.list.size(), 1);
    const MacIdea kept = jar.list.first();
    EXPECT_EQ(kept.title, QStringLiteral("writing it down\u2026"));
    EXPECT_EQ(kept.audioFile, QStringLiteral("take.m4a"));
    EXPECT_EQ(kept.saidInApp, QStringLiteral("Mail"));
    EXPECT_EQ(kept.saidInWindow, QStringLiteral("Trip plans"));
    EXPECT_EQ(kept.tone, Tone::orange);
    EXPECT_EQ(kept.createdAt, clock.now());
    EXPECT_FALSE(feedback.micOpen);
    EXPECT_EQ(model.motion(), Motion::land);
    EXPECT_EQ(model.toast(), QStringLiteral("kept"));
    EXPECT_EQ(feedback.sounds, std::vector{FeedbackSound::clink}) << "the first idea kept on this computer";
    // The count of ideas kept here is what tells the first one, with its clink, from the later
    // ones, which pop.
    EXPECT_EQ(settings.intValue(QStringLiteral("saidOnMac")), 1);

    ASSERT_EQ(transcriber.requests.size(), 1u);
    EXPECT_EQ(transcriber.requests[0].path, recordingsFolder() + QStringLiteral("/take.m4a"));
    // Fills in the same idea: its words are set and the placeholder title gives way to one made
    // from them.
    transcriber.finish(0, QStringLiteral("Book the train to Lisbon."));
    EXPECT_EQ(jar.list.first().words, QStringLiteral("Book the train to Lisbon."));
    EXPECT_NE(jar.list.first().title, QStringLiteral("writing it down\u2026"));

    // The next one pops.
    model.tap();
    recorder.answer(true);
    model.tap();
    EXPECT_EQ(feedback.sounds.back(), FeedbackSound::pop);
}

TEST_F(Model, GIVEN_empty_transcriptions_THEN_the_fallback_titles_apply)
{
    model.contextChanged(ctx("Mail", ""), false);
    model.tap();
    recorder.answer(true);
    model.tap();
    EXPECT_EQ(jar.list.first().saidInWindow, std::nullopt) << "an empty window is not kept";
    // No words came, so the title falls back to the app's name in lower case. Without a known app,
    // as in the second half, it is "an idea".
    transcriber.finish(0, QString());
    EXPECT_EQ(jar.list.first().title, QStringLiteral("said in mail"));

    model.contextChanged(std::nullopt, false);
    model.tap();
    recorder.answer(true);
    model.tap();
    EXPECT_EQ(jar.list.first().saidInApp, std::nullopt);
    // The first request is still in the list, so the second take is number 1, while its idea is
    // first in the jar, which puts the newest in front.
    transcriber.finish(1, QString());
    EXPECT_EQ(jar.list.first().title, QStringLiteral("an idea"));
}

TEST_F(Model, GIVEN_the_microphone_is_refused_THEN_a_toast_says_why_and_the_phase_stays)
{
    struct Case {
        RecordingTrouble trouble;
        const char* toast;
    };
    const Case cases[] = {
        {RecordingTrouble::noMicrophone,
         "blumo hears no microphone. plug one in, or pick it as the input in your sound settings (pavucontrol)."},
        {RecordingTrouble::muted, "the microphone is muted. unmute it in your sound settings (pavucontrol)."},
        {RecordingTrouble::busy,
         "the microphone is in use by another program. close that one, or pick another input "
         "in your sound settings (pavucontrol)."},
        {RecordingTrouble::noFile, "voice note could not be saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        // Entered from the jar each time, so the resting phase checked below is a real change and
        // not where the case began.
        enter(Phase::jar);
        recorder.trouble = c.trouble;
        model.tap();
        recorder.answer(false);
        EXPECT_EQ(model.phase(), Phase::resting);
        EXPECT_EQ(model.toast(), QString::fromUtf8(c.toast));
        // No idea was kept, so the toast must not offer to take one back.
        EXPECT_FALSE(model.hasUndo());
    }
}

TEST_F(Model, GIVEN_a_start_still_pending_WHEN_asked_again_THEN_no_second_recorder_starts)
{
    // Three requests arrive before the recorder answers. The phase is still resting, so the model
    // has to remember the pending start itself; the phase alone would let a second recorder start.
    model.tap();
    model.startListening();
    model.tap();
    EXPECT_EQ(recorder.starts, 1);
    recorder.answer(true);
    EXPECT_EQ(model.phase(), Phase::listening);
}

TEST_F(Model, GIVEN_the_start_answers_after_the_phase_moved_on_THEN_listening_begins_from_that_phase)
{
    model.tap();
    model.setPhase(Phase::jar);
    // Moving to the jar didn't cancel the pending start, so its answer still leads to listening.
    recorder.answer(true);
    EXPECT_EQ(model.phase(), Phase::listening);
}

TEST_F(Model, GIVEN_a_take_too_short_THEN_no_idea_no_toast_no_sound)
{
    // No file and no error is how the recorder reports a take too short to keep. A lost file is
    // different: there the idea is kept without its voice.
    recorder.keptFile.reset();
    model.tap();
    recorder.answer(true);
    model.tap();
    EXPECT_TRUE(jar.list.isEmpty());
    EXPECT_FALSE(model.toast());
    EXPECT_TRUE(feedback.sounds.empty());
    EXPECT_EQ(model.phase(), Phase::resting);
}

TEST_F(Model, GIVEN_listening_WHEN_left_by_any_other_road_THEN_the_take_is_kept_as_a_second_tap_keeps_it)
{
    struct Road {
        const char* what;
        std::function<void(BlumoModel&)> take;
        Phase after;
    };
    // Listening can end through a request for offers, a plain change of phase or `stopAndKeep()`.
    // None of them goes through the tap that normally ends a take, yet each must stop the
    // recorder, keep one idea and ask for its words.
    const Road roads[] = {
        {"ideas for this window", [](BlumoModel& m) { m.requestOffers(ctx("Mail", "Budget")); }, Phase::list},
        {"allow window names", [](BlumoModel& m) { m.setPhase(Phase::asking); }, Phase::asking},
        {"a card's own close", [](BlumoModel& m) { m.setPhase(Phase::resting); }, Phase::resting},
        {"the jar card", [](BlumoModel& m) { m.setPhase(Phase::jar); }, Phase::jar},
        {"a drag, a hide or quitting", [](BlumoModel& m) { m.stopAndKeep(); }, Phase::resting},
    };
    // These offers come only as the answer to a request, so the first road has something to open
    // the list with.
    offerSource.onRequest[QStringLiteral("Budget")] = {matchFor(QStringLiteral("trip"))};
    for (const Road& road : roads) {
        jar.list.clear();
        transcriber.requests.clear();
        enter(Phase::listening);
        // The fake counts stops over the whole test, so each road is measured against the count
        // just before it.
        const int stops = recorder.stops;
        road.take(model);
        EXPECT_EQ(model.phase(), road.after) << road.what;
        EXPECT_EQ(recorder.stops, stops + 1) << road.what;
        EXPECT_FALSE(recorder.recording) << road.what;
        EXPECT_FALSE(feedback.micOpen) << road.what;
        ASSERT_EQ(jar.list.size(), 1) << road.what;
        EXPECT_EQ(jar.list.first().title, BlumoModel::placeholderTitle) << road.what;
        ASSERT_EQ(transcriber.requests.size(), 1u) << road.what;
        EXPECT_EQ(transcriber.requests[0].kind, TranscriptionKind::newTake) << road.what;
        model.setPhase(Phase::resting);
    }
    // Nothing is left open for a later tap to add to.
    model.tap();
    // Each of the five roads started the recorder once and the last tap makes six. Had a take been
    // left open, that tap would have ended it and the count would still be five.
    EXPECT_EQ(recorder.starts, int(std::size(roads)) + 1);
}

TEST_F(Model, GIVEN_a_take_whose_file_could_not_be_saved_THEN_the_idea_is_kept_without_voice_and_the_toast_says_so)
{
    model.contextChanged(ctx("Mail", "Trip plans"), false);
    enter(Phase::listening);
    recorder.lost = true;
    model.tap();
    ASSERT_EQ(jar.list.size(), 1);
    const MacIdea kept = jar.list.first();
    EXPECT_FALSE(kept.audioFile);
    // The title is final at once, because without a file no transcription will come to replace a
    // placeholder.
    EXPECT_EQ(kept.title, QStringLiteral("said in mail"));
    EXPECT_EQ(model.toast(), QStringLiteral("voice note could not be saved"));
    EXPECT_TRUE(transcriber.requests.empty()) << "no file, no words to wait for";
    EXPECT_EQ(model.phase(), Phase::resting);
    model.performUndo();
    EXPECT_TRUE(jar.list.isEmpty());
}

TEST_F(Model, GIVEN_escape_while_listening_THEN_the_recording_is_let_go)
{
    enter(Phase::listening);
    model.escape();
    // Escape discards the take where a tap would keep it, so no idea reaches the jar and nothing
    // is transcribed.
    EXPECT_EQ(recorder.discards, 1);
    EXPECT_EQ(model.motion(), Motion::rest);
    EXPECT_EQ(feedback.sounds, std::vector{FeedbackSound::deflate});
    EXPECT_EQ(model.toast(), QStringLiteral("let go"));
    EXPECT_TRUE(jar.list.isEmpty());
}

TEST_F(Model, GIVEN_undo_of_a_spoken_idea_during_its_transcription_THEN_idea_and_file_go_and_the_words_change_nothing)
{
    // A real file under the name the take will get, so that its removal by the undo can be seen.
    QFile file(recordingsFolder() + QStringLiteral("/take.m4a"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    model.tap();
    recorder.answer(true);
    model.tap();
    ASSERT_TRUE(model.hasUndo());
    model.performUndo();
    EXPECT_TRUE(jar.list.isEmpty());
    EXPECT_FALSE(QFile::exists(file.fileName()));
    EXPECT_FALSE(model.toast());
    // The request is still open after the undo, and its answer finds no idea. It must not bring
    // the idea back.
    transcriber.finish(0, QStringLiteral("too late"));
    EXPECT_TRUE(jar.list.isEmpty());
}

TEST_F(Model, GIVEN_a_typed_idea_THEN_it_is_kept_with_800_characters_and_a_title_from_all_of_it)
{
    model.startWriting();
    // The two spaces in front and the line break at the end are to be trimmed before the length is
    // cut.
    QString text = QStringLiteral("  ");
    for (int i = 0; i < 999; ++i)
        text += QStringLiteral("e\u0301"); // one character the user sees, two code units
    text += QStringLiteral("z\n");
    model.setWriteText(text);
    model.saveWritten();
    ASSERT_EQ(jar.list.size(), 1);
    const MacIdea idea = jar.list.first();
    // `size()` counts UTF-16 code units, and each of the 800 characters kept is an "e" with a
    // combining accent, two units. Cutting by units would give 800, and cutting before trimming
    // would give 2 + 798 × 2 = 1598. The final "z" is character 1000 and falls away.
    EXPECT_EQ(idea.words.size(), 1600) << "800 user-perceived characters";
    EXPECT_FALSE(idea.title.isEmpty());
    EXPECT_EQ(idea.audioFile, std::nullopt);
    EXPECT_EQ(feedback.sounds, std::vector{FeedbackSound::pop}) << "typed ideas always pop";
    EXPECT_EQ(model.phase(), Phase::resting);
    EXPECT_EQ(model.toast(), QStringLiteral("kept"));
    model.performUndo();
    EXPECT_TRUE(jar.list.isEmpty());
}

TEST_F(Model, GIVEN_a_blank_typed_idea_THEN_the_card_closes_without_a_toast)
{
    model.startWriting();
    model.setWriteText(QStringLiteral(" \n\t "));
    model.saveWritten();
    EXPECT_TRUE(jar.list.isEmpty());
    EXPECT_EQ(model.phase(), Phase::resting);
    EXPECT_FALSE(model.toast());
    // The count was never written, so the next idea kept is still the first and gets its clink.
    EXPECT_EQ(settings.intValue(QStringLiteral("saidOnMac")), std::nullopt);
}

TEST_F(Model, GIVEN_ideas_at_launch_THEN_only_unfinished_spoken_ones_are_transcribed_again)
{
    auto idea = [](const char* title, const char* words, bool audio) {
        MacIdea i;
        i.id = QUuid::createUuid();
        i.title = QString::fromUtf8(title);
        i.words = QString::fromUtf8(words);
        if (audio)
            i.audioFile = i.id.toString(QUuid::WithoutBraces) + QStringLiteral(".m4a");
        return i;
    };
    // Only the first three qualify: each has audio, no words, and a placeholder or fallback title.
    // "Trip" has a title of its own, the fifth has no recording and the last already has words.
    jar.list = {idea("writing it down\u2026", "", true),  idea("an idea", "", true),
                idea("said in mail", "", true),           idea("Trip", "", true),
                idea("writing it down\u2026", "", false), idea("writing it down\u2026", "words", true)};
    model.resumeTranscriptions();
    ASSERT_EQ(transcriber.requests.size(), 3u);
    EXPECT_TRUE(transcriber.requests[0].path.endsWith(*jar.list[0].audioFile));
    EXPECT_EQ(transcriber.requests[0].kind, TranscriptionKind::retry);
}

TEST_F(Model,
       GIVEN_a_recording_without_words_at_three_launches_THEN_it_rests_until_its_audio_changes_or_all_are_asked_for)
{
    MacIdea idea;
    idea.id = QUuid::createUuid();
    idea.title = QStringLiteral("an idea");
    idea.audioFile = QStringLiteral("silence.m4a");
    jar.list = {idea};
    // The file has to exist with real contents, because the count of failed launches holds only as
    // long as the audio stays the same.
    QFile audio(recordingsFolder() + QStringLiteral("/silence.m4a"));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("quiet");
    audio.close();

    // Plays one start of the program: it answers each request with no words and returns how many
    // there were, so 0 means the recording was left to rest.
    const auto launch = [&](bool all = false) {
        transcriber.requests.clear();
        model.resumeTranscriptions(all);
        for (size_t i = 0; i < transcriber.requests.size(); ++i) {
            EXPECT_EQ(transcriber.requests[i].kind, TranscriptionKind::retry);
            transcriber.finish(i, QString());
        }
        return transcriber.requests.size();
    };
    EXPECT_EQ(launch(), 1u);
    EXPECT_EQ(launch(), 1u);
    EXPECT_EQ(launch(), 1u);
    EXPECT_EQ(launch(), 0u) << "three launches in a row without words";
    // Asking for all passes over the limit of three, even though the recording is still at rest.
    EXPECT_EQ(launch(true), 1u) << "asked for by the user";

    ASSERT_TRUE(audio.open(QIODevice::Append));
    // The file grows from 5 to 14 bytes, which makes it a different recording and lets it be tried
    // again without `all`.
    audio.write(" and more");
    audio.close();
    EXPECT_EQ(launch(), 1u) << "its audio changed";

    transcriber.requests.clear();
    // Called directly, as `launch` would answer with empty words and close the request.
    model.resumeTranscriptions();
    ASSERT_EQ(transcriber.requests.size(), 1u);
    transcriber.finish(0, QStringLiteral("Heard at last."));
    EXPECT_EQ(jar.list.first().words, QStringLiteral("Heard at last."));
    // Success also removes the stored count of failures. A missing value and an empty map both
    // pass.
    EXPECT_TRUE(settings.mapValue(QStringLiteral("transcription.failedLaunches")).value_or(QVariantMap{}).isEmpty());
}

// Toasts and actions -----------------------------------------------------------------------

} // namespace
