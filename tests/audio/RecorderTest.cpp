/*
 * Drives a Recorder over fakes of the permission question, the microphone, the encoder and the
 * scheduler, so sound and time move only when a test moves them. A take begins with start(), which
 * runs the posted answer, and goes on with speak(), which feeds samples and then advances the
 * clock by one meter period. The tests then read the level and elapsed time from the recorder, the
 * samples from the fake encoder and the kept files from the recordings folder of a temporary home.
 * Each test gets a fixture of its own, but takes within one test share the fakes, so settings such
 * as encoder.room last until they are changed.
 */
#include "audio/Recorder.h"

#include "common/AppFolder.h"
#include "fakes/FakeAudio.h"
#include "fakes/ManualScheduler.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace blumo;
using namespace blumo::test;

namespace {

// 44100 / 30 is exactly 1470, so thirty ticks make 44100 samples and the tests can compare sample
// counts without a tolerance.
constexpr size_t perTick = 1470; // 44.1 kHz over 1/30 s

// The constant sample value whose power is the given dBFS.
float amplitude(double dB)
{
    // Twenty decibels are a factor of ten in amplitude: -20 gives 0.1 and 0 gives 1.0. The root
    // mean square of a constant signal is the constant itself, so no sine wave factor is needed.
    return float(std::pow(10.0, dB / 20.0));
}

class RecorderTest : public testing::Test {
protected:
    // Starts and answers whether recording began, running the main loop as it would.
    bool start()
    {
        // Empty until the callback runs, which tells a missing answer from an answer of false.
        std::optional<bool> answer;
        recorder.start([&](bool began) { answer = began; });
        EXPECT_FALSE(answer.has_value()) << "answered inline";
        scheduler.runPosted();
        EXPECT_TRUE(answer.has_value());
        // The expectation above does not end the function, so a missing answer has to become a
        // plain false here.
        return answer.value_or(false);
    }

    // Speaks into the microphone at a steady power for a while, one meter period at a time.
    void speak(double seconds, double dB)
    {
        // Rounds because a product such as 0.1 * 30 need not be exactly 3 in floating point, and
        // truncation could lose a tick.
        const int ticks = int(std::lround(seconds * 30));
        for (int i = 0; i < ticks; ++i) {
            // The samples go in before the clock moves, so a meter tick at the end of the period
            // finds the sound of that period.
            capture.feed(perTick, amplitude(dB));
            scheduler.advance(1.0 / 30);
        }
    }

    QStringList recordings() const { return QDir(recordingsFolder()).entryList(QDir::Files); }

    TempHome home;
    FakeMicrophonePermission permission;
    FakeAudioCapture capture;
    FakeAudioEncoder encoder;
    ManualScheduler scheduler;
    // Declared last, so it is built after the temporary home and the fakes it works with, and
    // destroyed before them.
    Recorder recorder{permission, capture, encoder, scheduler};
};

TEST_F(RecorderTest, GIVEN_a_recording_WHEN_stopped_THEN_the_file_is_kept_under_a_new_uuid_name)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(capture.openedRate, 44100);
    speak(1.0, -20);
    EXPECT_NEAR(recorder.elapsed(), 1.0, 1e-9);
    const std::optional<QString> name = recorder.stop();
    ASSERT_TRUE(name);
    // Upper case digits without braces: the lower case, braced text that QUuid gives by default
    // would not match.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.m4a$")).match(*name).hasMatch())
        << name->toStdString();
    EXPECT_EQ(recordings(), QStringList{*name});
    EXPECT_TRUE(encoder.last()->finished);
    EXPECT_EQ(encoder.last()->samples, 44100u);
    EXPECT_EQ(recorder.level(), 0);
    EXPECT_FALSE(recorder.fileName());
    EXPECT_EQ(scheduler.pendingTimers(), 0u) << "the meter stops with the recording";
}

TEST_F(RecorderTest, GIVEN_takes_of_different_lengths_THEN_only_half_a_second_or_more_is_kept)
{
    struct Case {
        size_t samples;
        bool kept;
    };
    // Half a second is 44100 / 2 = 22050 samples and the limit is inclusive, so 22049 is one
    // sample too short.
    const Case cases[] = {
        {0, false}, {13230 /* 0.3 s */, false}, {22049, false}, {22050 /* 0.5 s */, true}, {30000, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(start());
        // The samples come in one piece and the clock stands still, so the length can only be
        // judged by the sample count.
        capture.feed(c.samples, 0.1f);
        const std::optional<QString> name = recorder.stop();
        EXPECT_EQ(name.has_value(), c.kept) << c.samples << " samples";
        EXPECT_EQ(recordings().size(), c.kept ? 1 : 0) << c.samples << " samples";
        // Empties the folder, or a kept take would be counted again in the next case.
        for (const QString& f : recordings())
            QFile::remove(recordingsFolder() + QLatin1Char('/') + f);
    }
}

TEST_F(RecorderTest, GIVEN_a_steady_power_THEN_the_level_settles_where_the_meter_scale_puts_it)
{
    struct Case {
        double dB;
        double level;
    };
    // The scale is linear from -50 dB at 0 to -10 dB at 1, and clamped outside: -30 gives (-30 +
    // 50) / 40 = 0.5, -40 gives 0.25, while -60 stays at 0 and -5 at 1.
    const Case cases[] = {{-30, 0.5}, {-60, 0.0}, {-50, 0.0}, {-10, 1.0}, {-5, 1.0}, {-40, 0.25}};
    for (const Case& c : cases) {
        ASSERT_TRUE(start());
        // One second is thirty ticks, after which 0.7^30, about 0.00002, of the first distance is
        // left, well inside the tolerance.
        speak(1.0, c.dB);
        EXPECT_NEAR(recorder.level(), c.level, 1e-3) << c.dB << " dB";
        recorder.discard();
    }
}

TEST_F(RecorderTest, GIVEN_a_step_in_loudness_THEN_the_level_glides_two_thirds_of_the_way_in_three_ticks)
{
    ASSERT_TRUE(start());
    // 0 dB lies above the top of the scale, so the target is 1. Each tick closes 30% of the gap
    // that is left: 0.3, 0.51, then 0.657, which is 1 - 0.7^3.
    speak(0.1, 0);
    EXPECT_NEAR(recorder.level(), 1 - std::pow(0.7, 3), 1e-9);
}

TEST_F(RecorderTest, GIVEN_a_pause_THEN_the_level_falls_time_stands_still_and_resuming_continues_the_file)
{
    ASSERT_TRUE(start());
    speak(1.0, -10);
    recorder.togglePause();
    EXPECT_TRUE(recorder.paused());
    speak(1.0, -10); // the microphone still hears, the file does not take it
    EXPECT_NEAR(recorder.level(), 0, 1e-3);
    EXPECT_NEAR(recorder.elapsed(), 1.0, 1e-9);

    recorder.togglePause();
    EXPECT_FALSE(recorder.paused());
    speak(0.5, -10);
    EXPECT_NEAR(recorder.elapsed(), 1.5, 1e-9);
    ASSERT_TRUE(recorder.stop());
    EXPECT_EQ(encoder.files.size(), 1u);
    // 66150 samples: the 44100 heard during the pause are missing, and resuming went on in the
    // same encoder file.
    EXPECT_EQ(encoder.last()->samples, size_t(1.5 * 44100));
}

TEST_F(RecorderTest, GIVEN_no_recording_THEN_stop_pause_and_discard_do_nothing_harmful)
{
    recorder.togglePause();
    EXPECT_FALSE(recorder.paused());
    EXPECT_FALSE(recorder.stop());
    EXPECT_EQ(recorder.level(), 0);
    recorder.discard();
    EXPECT_TRUE(recordings().isEmpty());
}

TEST_F(RecorderTest, GIVEN_a_normal_recording_WHEN_discarded_THEN_its_file_is_gone)
{
    ASSERT_TRUE(start());
    // Two seconds are long enough for stop() to keep the take, so the empty folder is the work of
    // discard().
    speak(2.0, -20);
    recorder.discard();
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_FALSE(recorder.isRecording());
}

TEST_F(RecorderTest, GIVEN_each_microphone_answer_THEN_start_says_whether_recording_began)
{
    permission.current = MicrophonePermission::Status::denied;
    EXPECT_FALSE(start());
    EXPECT_FALSE(permission.pending) << "a refusal is not asked again";

    permission.current = MicrophonePermission::Status::notDetermined;
    // The start() helper expects an answer after one round of posted work, so the undecided cases
    // call the recorder directly.
    std::optional<bool> answer;
    recorder.start([&](bool began) { answer = began; });
    scheduler.runPosted();
    EXPECT_FALSE(answer) << "waits for the user";
    permission.answer(false);
    scheduler.runPosted();
    EXPECT_EQ(answer, false);

    permission.current = MicrophonePermission::Status::notDetermined;
    // Cleared, so the false from the round before cannot pass for a new answer.
    answer.reset();
    recorder.start([&](bool began) { answer = began; });
    // The user answers before posted work has run, the other order from the case above.
    permission.answer(true);
    scheduler.runPosted();
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(recorder.isRecording());
}

TEST_F(RecorderTest, GIVEN_a_microphone_that_cannot_record_THEN_start_is_false_says_why_and_nothing_is_left)
{
    struct Case {
        const char* what;
        void (*arrange)(FakeAudioCapture&, FakeAudioEncoder&);
        RecordingTrouble trouble;
    };
    const Case cases[] = {
        {"no input device", [](FakeAudioCapture& c, FakeAudioEncoder&) { c.hasDevice = false; },
         RecordingTrouble::noMicrophone},
        {"only a speaker's monitor", [](FakeAudioCapture& c, FakeAudioEncoder&) { c.monitorOnly = true; },
         RecordingTrouble::noMicrophone},
        {"the input muted", [](FakeAudioCapture& c, FakeAudioEncoder&) { c.muted = true; }, RecordingTrouble::muted},
        {"another program holds the input", [](FakeAudioCapture& c, FakeAudioEncoder&) { c.heldElsewhere = true; },
         RecordingTrouble::busy},
        {"the device refuses to start", [](FakeAudioCapture& c, FakeAudioEncoder&) { c.startSucceeds = false; },
         RecordingTrouble::busy},
        {"the file cannot be made", [](FakeAudioCapture&, FakeAudioEncoder& e) { e.refuse = true; },
         RecordingTrouble::noFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning a fresh value clears every device fault in place, so the recorder goes on
        // using the same object. Of the encoder only the flag these cases set needs clearing.
        capture = {};
        encoder.refuse = false;
        c.arrange(capture, encoder);
        EXPECT_FALSE(start());
        EXPECT_EQ(recorder.startTrouble(), c.trouble);
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(recorder.fileName());
        EXPECT_TRUE(recordings().isEmpty());
        EXPECT_EQ(scheduler.pendingTimers(), 0u);
    }
}

TEST_F(RecorderTest, GIVEN_the_device_gone_mid_way_THEN_the_take_keeps_what_was_recorded)
{
    ASSERT_TRUE(start());
    speak(1.0, -20);
    // Sixty meter periods pass without a sample. Elapsed time is counted from samples, so it stays
    // at 1.0 while the clock runs on.
    scheduler.advance(2.0); // no more samples arrive
    EXPECT_NEAR(recorder.elapsed(), 1.0, 1e-9);
    EXPECT_TRUE(recorder.stop());
    EXPECT_TRUE(encoder.last()->finished);
}

TEST_F(RecorderTest, GIVEN_a_full_disk_mid_way_THEN_the_time_stops_where_the_file_ends)
{
    // Room for one second of samples, half of what is spoken below.
    encoder.room = 44100;
    ASSERT_TRUE(start());
    speak(2.0, -20);
    EXPECT_NEAR(recorder.elapsed(), 1.0, 0.05);
    // -20 dB settles at (-20 + 50) / 40 = 0.75, so the level still comes from the microphone after
    // the encoder is full.
    EXPECT_GT(recorder.level(), 0.5) << "the meter still follows the voice";
    EXPECT_TRUE(recorder.stop());
}

TEST_F(RecorderTest, GIVEN_sound_still_in_the_device_WHEN_stopped_THEN_the_end_of_the_take_is_in_the_file)
{
    capture.heldAtStop = 4410; // the last 0.1 s
    ASSERT_TRUE(start());
    speak(1.0, -20);
    ASSERT_TRUE(recorder.stop());
    // The device hands over its last samples while it is being stopped, so the file has to stay
    // open until that is done.
    EXPECT_EQ(encoder.last()->samples, 44100u + 4410u);

    ASSERT_TRUE(start());
    speak(1.0, -20);
    recorder.togglePause();
    ASSERT_TRUE(recorder.stop());
    EXPECT_EQ(encoder.last()->samples, 44100u) << "what the device held was heard while paused";
}

TEST_F(RecorderTest, GIVEN_a_write_error_mid_way_THEN_a_playable_file_is_kept_and_an_unplayable_one_is_lost)
{
    struct Case {
        const char* what;
        bool completes;
    };
    for (const Case c :
         {Case{"the file closes on what was written", true}, Case{"the file cannot be completed", false}}) {
        encoder.room = 44100;
        encoder.finishFails = !c.completes;
        ASSERT_TRUE(start());
        speak(2.0, -20);
        const std::optional<QString> name = recorder.stop();
        EXPECT_EQ(name.has_value(), c.completes) << c.what;
        EXPECT_EQ(recorder.lastTakeLost(), !c.completes) << c.what;
        EXPECT_EQ(recordings().size(), c.completes ? 1 : 0) << c.what << ": no unplayable file is left";
        for (const QString& f : recordings())
            QFile::remove(recordingsFolder() + QLatin1Char('/') + f);
    }
    // With encoder.room still 44100, a one second take just fits. A good take must also clear the
    // lost mark left by the case before it.
    encoder.finishFails = false;
    ASSERT_TRUE(start());
    speak(1.0, -20);
    ASSERT_TRUE(recorder.stop());
    EXPECT_FALSE(recorder.lastTakeLost());
}

TEST_F(RecorderTest, GIVEN_a_second_start_while_recording_THEN_the_running_file_is_kept)
{
    ASSERT_TRUE(start());
    speak(1.0, -20);
    // The answer is true because a recording is running, though no second encoder file is opened.
    EXPECT_TRUE(start());
    EXPECT_EQ(encoder.files.size(), 1u);
    speak(1.0, -20);
    EXPECT_NEAR(recorder.elapsed(), 2.0, 1e-9);
}

TEST_F(RecorderTest, GIVEN_level_and_time_THEN_views_hear_only_of_real_changes)
{
    int levelChanges = 0;
    int elapsedChanges = 0;
    QObject::connect(&recorder, &Recorder::levelChanged, [&] { ++levelChanges; });
    QObject::connect(&recorder, &Recorder::elapsedChanged, [&] { ++elapsedChanges; });
    // The counters are connected before the start, so the zeros below also show that starting
    // sends neither signal.
    ASSERT_TRUE(start());
    scheduler.advance(1.0); // silence: no samples, nothing moves
    EXPECT_EQ(levelChanges, 0);
    EXPECT_EQ(elapsedChanges, 0);
    // Three ticks give three signals of each kind: changes are told once per meter period.
    speak(0.1, -20);
    EXPECT_EQ(levelChanges, 3);
    EXPECT_EQ(elapsedChanges, 3);
}

} // namespace
