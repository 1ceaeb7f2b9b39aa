// The recorder on the test desktop's PulseAudio pipe microphone, fed with speech at real time,
// and the player on its null sink.
#include "audio/Player.h"
#include "audio/Recorder.h"
#include "common/AppFolder.h"
#include "platform/ffmpeg/AacEncoder.h"
#include "platform/ffmpeg/AudioDuration.h"
#include "platform/ffmpeg/FfmpegDecoder.h"
#include "platform/pulse/PulseInputState.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qtmedia/QtAudioCapture.h"
#include "platform/qtmedia/QtMediaOutput.h"
#include "support/MicrophoneFeed.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

#include <sys/resource.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// As main does for the program: Qt's GStreamer media backend needs plugins a desktop may lack.
const bool mediaBackend = qputenv("QT_MEDIA_BACKEND", "ffmpeg");

const char* const childVariable = "BLUMO_TEST_MICROPHONE_CHILD";

QString pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// One column of `pactl list short <what>` (the first: the sound server's indexes), from the
// lines that hold `holding`.
QStringList listed(const QString& what, int column = 0, const QString& holding = {})
{
    QStringList found;
    for (const QString& line :
         pactl({QStringLiteral("list"), QStringLiteral("short"), what}).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.contains(holding))
            found << line.section(QLatin1Char('\t'), column, column);
    return found;
}

// The real microphone, counting the seconds of sound it has delivered: what was fed into the
// pipe has come through once they have grown by as much, whether the recorder keeps it or not.
class CountingCapture : public AudioCapture {
public:
    explicit CountingCapture(AudioCapture& real) : real_(real) {}
    bool hasInputDevice() override { return real_.hasInputDevice(); }
    InputState inputState() override { return real_.inputState(); }
    std::unique_ptr<AudioStream> open(int sampleRate, std::function<void(std::span<const float>)> onSamples) override
    {
        rate_ = sampleRate;
        return real_.open(sampleRate, [this, onSamples = std::move(onSamples)](std::span<const float> samples) {
            delivered_ += qint64(samples.size());
            onSamples(samples);
        });
    }
    double seconds() const { return rate_ > 0 ? double(delivered_) / rate_ : 0.0; }

private:
    AudioCapture& real_;
    int rate_ = 0;
    qint64 delivered_ = 0;
};

class MicrophoneTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (MicrophoneFeed::fifo().isEmpty())
            GTEST_SKIP() << "no test microphone: run under scripts/test-desktop";
    }

    bool start()
    {
        std::optional<bool> began;
        recorder.start([&](bool b) { began = b; });
        waitUntil([&] { return began.has_value(); }, 10000);
        return began.value_or(false);
    }

    // Waits until what was fed has come through the microphone into the recording.
    bool recorded(double seconds)
    {
        return waitUntil([&] { return recorder.elapsed() >= seconds - 0.03; }, 5000);
    }

    // Waits until this many seconds have come through the microphone, recorded or not.
    bool heardFor(double seconds)
    {
        return waitUntil([&] { return heard.seconds() >= seconds - 0.03; }, 5000);
    }

    TempHome home;
    PulseInputState soundServer;
    QtAudioCapture capture{&soundServer};
    CountingCapture heard{capture};
    AacEncoder encoder;
    QtScheduler scheduler;
    Recorder recorder{capture, heard, encoder, scheduler};
};

TEST_F(MicrophoneTest, GIVEN_the_input_muted_held_or_only_a_monitor_THEN_start_is_false_and_says_why)
{
    struct Case {
        const char* what;
        QStringList trouble;
        QStringList repair;
        RecordingTrouble expected;
    };
    const QString fakemic = QStringLiteral("fakemic");
    const Case cases[] = {
        {"muted",
         {QStringLiteral("set-source-mute"), fakemic, QStringLiteral("1")},
         {QStringLiteral("set-source-mute"), fakemic, QStringLiteral("0")},
         RecordingTrouble::muted},
        {"suspended by another program",
         {QStringLiteral("suspend-source"), fakemic, QStringLiteral("1")},
         {QStringLiteral("suspend-source"), fakemic, QStringLiteral("0")},
         RecordingTrouble::busy},
        {"the default input is the speaker's monitor",
         {QStringLiteral("set-default-source"), QStringLiteral("nullsink.monitor")},
         {QStringLiteral("set-default-source"), fakemic},
         RecordingTrouble::noMicrophone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pactl(c.trouble);
        const bool began = start();
        const RecordingTrouble trouble = recorder.startTrouble();
        const bool left = recorder.isRecording() || !QDir(recordingsFolder()).entryList(QDir::Files).isEmpty();
        pactl(c.repair);
        EXPECT_FALSE(began);
        EXPECT_EQ(trouble, c.expected);
        EXPECT_FALSE(left) << "nothing is left of a take that did not begin";
    }

    // Unmuted and free again, the same microphone records; and where the server rests an input
    // nobody listens to (as desktops do), the rested input is not taken for a held one.
    const QString idle =
        pactl({QStringLiteral("load-module"), QStringLiteral("module-suspend-on-idle"), QStringLiteral("timeout=1")});
    const bool rests = waitUntil(
        [&] {
            return pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")})
                .contains(QRegularExpression(QStringLiteral("fakemic\\t.*SUSPENDED")));
        },
        5000);
    const std::optional<InputState> input = soundServer.defaultInput();
    const bool began = start();
    const bool fed = began && MicrophoneFeed::feed(MicrophoneFeed::silence(0.6));
    const bool heard = fed && recorded(0.6);
    const std::optional<QString> kept = recorder.stop();
    pactl({QStringLiteral("unload-module"), idle});
    EXPECT_TRUE(rests) << "the server did not rest the unused input";
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->present && !input->muted && !input->held);
    EXPECT_TRUE(began) << int(recorder.startTrouble());
    EXPECT_TRUE(heard);
    EXPECT_TRUE(kept);
}

TEST_F(MicrophoneTest, GIVEN_speech_at_real_time_THEN_the_file_lasts_as_long_and_the_level_follows_the_voice)
{
    const QByteArray speech = MicrophoneFeed::speech(QStringLiteral("Build a tiny greenhouse for the balcony."));
    ASSERT_FALSE(speech.isEmpty());
    const QByteArray fed = MicrophoneFeed::silence(1.0) + speech + MicrophoneFeed::silence(1.5);
    const double speechStart = 1.0;
    const double speechEnd = 1.0 + MicrophoneFeed::seconds(speech);

    // The level against the recording's own clock.
    std::vector<std::pair<double, double>> levels;
    QObject::connect(&recorder, &Recorder::levelChanged,
                     [&] { levels.emplace_back(recorder.elapsed(), recorder.level()); });

    ASSERT_TRUE(start());
    ASSERT_TRUE(MicrophoneFeed::feed(fed));
    ASSERT_TRUE(recorded(MicrophoneFeed::seconds(fed)));
    // The meter falls back in the silence that ends the feed.
    waitUntil([&] { return recorder.level() < 0.05; }, 2000);
    const double lastLevel = recorder.level();
    const std::optional<QString> name = recorder.stop();
    ASSERT_TRUE(name);

    double loudest = 0;
    double quietest = 1;
    for (const auto& [at, level] : levels) {
        if (at > speechStart && at < speechEnd)
            loudest = std::max(loudest, level);
        if (at < speechStart - 0.1)
            quietest = std::min(quietest, level);
    }
    EXPECT_GT(loudest, 0.3) << "the level rises with the voice";
    EXPECT_LT(lastLevel, 0.05) << "and falls back in the silence after it";

    const QString file = recordingsFolder() + QLatin1Char('/') + *name;
    EXPECT_NEAR(audioFileDuration(file), MicrophoneFeed::seconds(fed), 0.1);
}

// The recording read back at the microphone's own rate.
std::vector<qint16> decoded(const QString& name)
{
    FfmpegDecoder decoder;
    std::vector<qint16> samples;
    decoder.decodeMono16(
        recordingsFolder() + QLatin1Char('/') + name, MicrophoneFeed::rate,
        [&](std::span<const qint16> chunk) { samples.insert(samples.end(), chunk.begin(), chunk.end()); });
    return samples;
}

double rms(const std::vector<qint16>& samples, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) / 32768.0 : 0;
}

TEST_F(MicrophoneTest,
       GIVEN_a_tone_to_the_very_end_WHEN_stopped_as_soon_as_it_is_said_THEN_its_last_200_ms_are_in_the_file)
{
    const QByteArray fed = MicrophoneFeed::silence(0.5) + MicrophoneFeed::tone(440, 1.0, 0.5);
    ASSERT_TRUE(start());
    ASSERT_TRUE(MicrophoneFeed::feed(fed));
    // The user taps as the last word ends: part of it is still on its way from the device.
    ASSERT_TRUE(waitUntil([&] { return recorder.elapsed() >= MicrophoneFeed::seconds(fed) - 0.3; }, 5000));
    const std::optional<QString> name = recorder.stop();
    ASSERT_TRUE(name);
    const std::vector<qint16> samples = decoded(*name);
    const double seconds = double(samples.size()) / MicrophoneFeed::rate;
    EXPECT_GE(seconds, MicrophoneFeed::seconds(fed) - 0.05) << "the end of the take was dropped";
    const size_t last200 = size_t(0.2 * MicrophoneFeed::rate);
    ASSERT_GT(samples.size(), last200 + 2048);
    // The encoder's last frame fades out; the tone is judged just before it.
    const size_t end = samples.size() - 1024;
    EXPECT_NEAR(rms(samples, end - last200, end), 0.5 / std::sqrt(2.0), 0.05);
}

TEST_F(MicrophoneTest, GIVEN_a_full_scale_tone_THEN_the_file_holds_it_at_its_pitch_and_level_without_clipping)
{
    struct Case {
        double amplitude;
        double hz;
    };
    for (const Case c : {Case{1.0, 1000}, Case{0.1, 300}}) {
        SCOPED_TRACE(testing::Message() << c.amplitude << " of full scale at " << c.hz << " Hz");
        const QByteArray fed =
            MicrophoneFeed::silence(0.2) + MicrophoneFeed::tone(c.hz, 1.0, c.amplitude) + MicrophoneFeed::silence(0.2);
        ASSERT_TRUE(start());
        ASSERT_TRUE(MicrophoneFeed::feed(fed));
        ASSERT_TRUE(recorded(MicrophoneFeed::seconds(fed)));
        const std::optional<QString> name = recorder.stop();
        ASSERT_TRUE(name);
        const std::vector<qint16> samples = decoded(*name);
        // The middle of the tone, away from its edges.
        const size_t from = size_t(0.4 * MicrophoneFeed::rate);
        const size_t to = size_t(1.0 * MicrophoneFeed::rate);
        ASSERT_GT(samples.size(), to);
        const double level = rms(samples, from, to);
        EXPECT_NEAR(20 * std::log10(level / (c.amplitude / std::sqrt(2.0))), 0.0, 1.0) << "gain as captured, in dB";
        int crossings = 0;
        size_t clipped = 0;
        for (size_t i = from + 1; i < to; ++i) {
            crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
            clipped += std::abs(int(samples[i])) >= 32767 ? 1 : 0;
        }
        EXPECT_NEAR(crossings / 0.6, 2 * c.hz, 2 * c.hz * 0.02) << "the pitch: rates converted right";
        EXPECT_LT(double(clipped) / double(to - from), 0.001) << "clipped samples";
    }
}

TEST_F(MicrophoneTest, GIVEN_a_write_error_in_the_middle_of_a_take_THEN_no_unplayable_file_is_kept)
{
    // Files of this process may not grow past 8 KB: about two thirds of a second of recording.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 8 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool began = start();
    // The feed passes through a file of its own, which must stay under the limit too.
    bool fed = began;
    double fedSeconds = 0;
    for (int i = 0; i < 10 && fed; ++i) {
        fed = MicrophoneFeed::feed(MicrophoneFeed::tone(440, 0.2, 0.5), 2.0);
        fedSeconds += 0.2;
    }
    // All of it has come through, past the file's limit: the take went on after the error.
    const bool heardAll = heardFor(fedSeconds);
    const std::optional<QString> name = recorder.stop();
    const bool lost = recorder.lastTakeLost();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousSignal);

    ASSERT_TRUE(began);
    ASSERT_TRUE(fed);
    EXPECT_TRUE(heardAll) << heard.seconds() << " s of " << fedSeconds << " s came through";
    if (name) {
        // Closed on what was written before the error: it must play.
        EXPECT_GT(audioFileDuration(recordingsFolder() + QLatin1Char('/') + *name), 0.3);
    } else {
        EXPECT_TRUE(lost);
        EXPECT_TRUE(QDir(recordingsFolder()).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(MicrophoneTest, GIVEN_a_pause_THEN_time_stands_still_and_the_file_holds_only_what_was_said_outside_it)
{
    const QByteArray second = MicrophoneFeed::speech(QStringLiteral("Water the plants."));
    ASSERT_FALSE(second.isEmpty());
    const QByteArray part = second.left(MicrophoneFeed::bytesPerSecond);
    ASSERT_TRUE(start());
    ASSERT_TRUE(MicrophoneFeed::feed(part));
    ASSERT_TRUE(recorded(1.0));
    recorder.togglePause();
    const double atPause = recorder.elapsed();
    const double heardAtPause = heard.seconds();

    ASSERT_TRUE(MicrophoneFeed::feed(part));
    ASSERT_TRUE(heardFor(heardAtPause + 1.0)) << "the words said during the pause never came through";
    EXPECT_EQ(recorder.elapsed(), atPause);
    EXPECT_LT(recorder.level(), 0.05);

    recorder.togglePause();
    ASSERT_TRUE(MicrophoneFeed::feed(part));
    ASSERT_TRUE(recorded(atPause + 1.0));
    const std::optional<QString> name = recorder.stop();
    ASSERT_TRUE(name);
    EXPECT_NEAR(audioFileDuration(recordingsFolder() + QLatin1Char('/') + *name), 2.0, 0.1);
}

TEST_F(MicrophoneTest, GIVEN_the_microphone_unplugged_mid_way_THEN_the_take_ends_cleanly_with_what_was_recorded)
{
    const QString module = listed(QStringLiteral("modules"), 0, QStringLiteral("module-pipe-source")).value(0);
    const QString microphone = listed(QStringLiteral("sources"), 0, QStringLiteral("fakemic")).value(0);
    ASSERT_FALSE(module.isEmpty());
    ASSERT_FALSE(microphone.isEmpty());
    ASSERT_TRUE(start());
    ASSERT_TRUE(MicrophoneFeed::feed(MicrophoneFeed::silence(1.0)));
    ASSERT_TRUE(recorded(1.0));
    // The sources the recording streams read from: the take's stream reads the microphone.
    const auto streamSources = [] { return listed(QStringLiteral("source-outputs"), 1); };
    ASSERT_TRUE(streamSources().contains(microphone));

    pactl({QStringLiteral("unload-module"), module});
    // The sound server has taken the stream off the unplugged microphone: moved it to another
    // source or ended it.
    const bool unplugged = waitUntil([&] { return !streamSources().contains(microphone); }, 5000);
    const std::optional<QString> name = recorder.stop();
    // Put the microphone back for whatever runs next.
    pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"), QStringLiteral("source_name=fakemic"),
           QStringLiteral("file=") + MicrophoneFeed::fifo(), QStringLiteral("format=s16le"),
           QStringLiteral("rate=16000"), QStringLiteral("channels=1")});
    pactl({QStringLiteral("set-default-source"), QStringLiteral("fakemic")});

    EXPECT_TRUE(unplugged) << "the stream stayed on the unplugged microphone";
    ASSERT_TRUE(name);
    // The second fed before the unplugging is all there. PulseAudio may move the stream to
    // another source for part of the half second before the stop, which adds its silence.
    const double seconds = audioFileDuration(recordingsFolder() + QLatin1Char('/') + *name);
    EXPECT_GE(seconds, 0.9);
    EXPECT_LE(seconds, 1.6);
}

TEST_F(MicrophoneTest, GIVEN_no_sound_server_THEN_start_answers_false_at_once)
{
    // Qt keeps its first connection to the sound server for the life of the process: ask a
    // fresh one with the server out of reach.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(childVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/pulse"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MicrophoneChild.*")});
    ASSERT_TRUE(child.waitForFinished(30000)) << "the start hung";
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[       OK ] MicrophoneChild."))) << output.toStdString();
}

TEST(MicrophoneChild, GIVEN_no_sound_server_THEN_start_is_false)
{
    if (!qEnvironmentVariableIsSet(childVariable))
        GTEST_SKIP() << "run by GIVEN_no_sound_server_THEN_start_answers_false_at_once";
    TempHome home;
    QtAudioCapture capture;
    AacEncoder encoder;
    QtScheduler scheduler;
    Recorder recorder{capture, capture, encoder, scheduler};
    std::optional<bool> began;
    recorder.start([&](bool b) { began = b; });
    ASSERT_TRUE(waitUntil([&] { return began.has_value(); }, 10000));
    EXPECT_FALSE(*began);
}

// The streams playing into the null sink, by index.
QStringList playing()
{
    return listed(QStringLiteral("sink-inputs"));
}

// The streams in now that were not in before.
QStringList added(QStringList now, const QStringList& before)
{
    now.removeIf([&](const QString& stream) { return before.contains(stream); });
    return now;
}

TEST_F(MicrophoneTest, GIVEN_a_recording_playing_WHEN_another_is_played_THEN_only_the_new_one_plays)
{
    // Two recordings to play.
    QStringList names;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(start());
        ASSERT_TRUE(MicrophoneFeed::feed(MicrophoneFeed::speech(QStringLiteral("Paint the fence blue.")), 4.0));
        waitUntil([&] { return recorder.elapsed() > 1.0; }, 5000);
        const auto name = recorder.stop();
        ASSERT_TRUE(name);
        names << *name;
    }
    QFile junk(recordingsFolder() + QStringLiteral("/junk.m4a"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not audio at all");
    junk.close();

    QtAudioPlayer platform;
    Player player{platform};
    const QStringList before = playing();
    QStringList first;
    player.playRecording(names[0]);
    ASSERT_TRUE(waitUntil(
        [&] {
            first = added(playing(), before);
            return first.size() == 1;
        },
        10000));
    player.playRecording(names[1]);
    // The first stream ends and one new stream plays.
    QStringList now;
    EXPECT_TRUE(waitUntil(
        [&] {
            now = added(playing(), before);
            return now.size() == 1 && now != first;
        },
        10000))
        << "playing: " << now.join(QLatin1Char(' ')).toStdString() << "; the first: " << first.first().toStdString();
    player.playRecording(QStringLiteral("junk.m4a"));
    EXPECT_TRUE(waitUntil([&] { return added(playing(), before).isEmpty(); }, 5000))
        << "a file that is not audio plays as silence";
    player.playRecording(QStringLiteral("missing.m4a"));
    EXPECT_FALSE(player.hasPlayer());
}

} // namespace
