// The recorder on the test desktop's PulseAudio pipe microphone, fed with speech at real time,
// and the player on its null sink.
#include "audio/Player.h"
#include "audio/Recorder.h"
#include "common/AppFolder.h"
#include "platform/ffmpeg/AacEncoder.h"
#include "platform/ffmpeg/AudioDuration.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qtmedia/QtAudioCapture.h"
#include "platform/qtmedia/QtMediaOutput.h"
#include "support/MicrophoneFeed.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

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

    TempHome home;
    QtAudioCapture capture;
    AacEncoder encoder;
    QtScheduler scheduler;
    Recorder recorder{capture, capture, encoder, scheduler};
};

TEST_F(MicrophoneTest, GIVEN_speech_at_real_time_THEN_the_file_lasts_as_long_and_the_level_follows_the_voice)
{
    const QByteArray speech = MicrophoneFeed::speech(QStringLiteral("Build a tiny greenhouse for the balcony."));
    ASSERT_FALSE(speech.isEmpty());
    const QByteArray fed = MicrophoneFeed::silence(1.0) + speech + MicrophoneFeed::silence(1.5);
    const double speechStart = 1.0;
    const double speechEnd = 1.0 + MicrophoneFeed::seconds(speech);

    // The level against the recording's own clock.
    std::vector<std::pair<double, double>> levels;
    QObject::connect(&recorder, &Recorder::levelChanged, [&] { levels.emplace_back(recorder.elapsed(), recorder.level()); });

    ASSERT_TRUE(start());
    ASSERT_TRUE(MicrophoneFeed::feed(fed));
    ASSERT_TRUE(recorded(MicrophoneFeed::seconds(fed)));
    // Let the meter see the end of the silence too.
    waitUntil([] { return false; }, 200);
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

    ASSERT_TRUE(MicrophoneFeed::feed(part));
    waitUntil([] { return false; }, 300);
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
    const QString module = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                               .split(QLatin1Char('\n'))
                               .filter(QStringLiteral("module-pipe-source"))
                               .value(0)
                               .section(QLatin1Char('\t'), 0, 0);
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(start());
    ASSERT_TRUE(MicrophoneFeed::feed(MicrophoneFeed::silence(1.0)));
    ASSERT_TRUE(recorded(1.0));

    pactl({QStringLiteral("unload-module"), module});
    waitUntil([] { return false; }, 500);
    const std::optional<QString> name = recorder.stop();
    // Put the microphone back for whatever runs next.
    pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"), QStringLiteral("source_name=fakemic"),
           QStringLiteral("file=") + MicrophoneFeed::fifo(), QStringLiteral("format=s16le"), QStringLiteral("rate=16000"),
           QStringLiteral("channels=1")});
    pactl({QStringLiteral("set-default-source"), QStringLiteral("fakemic")});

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

// Streams playing into the null sink.
int playing()
{
    return int(pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   .size());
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
    const int before = playing();
    player.playRecording(names[0]);
    ASSERT_TRUE(waitUntil([&] { return playing() == before + 1; }, 10000));
    player.playRecording(names[1]);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(playing(), before + 1);
    player.playRecording(QStringLiteral("junk.m4a"));
    EXPECT_TRUE(waitUntil([&] { return playing() == before; }, 5000)) << "a file that is not audio plays as silence";
    player.playRecording(QStringLiteral("missing.m4a"));
    EXPECT_FALSE(player.hasPlayer());
}

} // namespace
