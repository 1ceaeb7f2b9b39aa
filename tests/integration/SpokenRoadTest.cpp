// A spoken idea from the companion key's tap to its words, on real parts: the recorder on the
// test desktop's pipe microphone fed with flite's speech, the jar on this computer, PocketSphinx.
#include "app/CompanionServices.h"
#include "app/JarWiring.h"
#include "app/StoreJar.h"
#include "audio/Recorder.h"
#include "audio/TranscriptionRunner.h"
#include "common/AppFolder.h"
#include "context/OfferPolicy.h"
#include "input/Feedback.h"
#include "model/BlumoModel.h"
#include "platform/ffmpeg/AacEncoder.h"
#include "platform/ffmpeg/FfmpegDecoder.h"
#include "platform/pocketsphinx/PocketSphinxSpeech.h"
#include "platform/qt/JsonSettings.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qtmedia/QtAudioCapture.h"
#include "support/MicrophoneFeed.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

using namespace blumo;
using namespace blumo::test;

namespace {

// A global's initializer runs before main(), so the variable is set before Qt Multimedia loads and
// chooses its backend. The bool exists only to give the call a place to run.
const bool mediaBackend = qputenv("QT_MEDIA_BACKEND", "ffmpeg");

TEST(SpokenRoadTest, GIVEN_a_tap_speech_and_a_tap_THEN_the_idea_is_kept_at_once_and_its_words_follow)
{
    if (MicrophoneFeed::fifo().isEmpty())
        GTEST_SKIP() << "no test microphone: run under scripts/test-desktop";
    const QString sentence = QStringLiteral("plan the budget for the summer trip");
    const QByteArray fed =
        MicrophoneFeed::silence(0.3) + MicrophoneFeed::speech(sentence) + MicrophoneFeed::silence(0.4);
    // The silences alone make 0.7 s, so anything above 1.0 s means that flite added at least 0.3 s
    // of speech.
    ASSERT_GT(MicrophoneFeed::seconds(fed), 1.0) << "flite made no speech";

    // Declared first and so destroyed last, after the settings, the jar and the recorder below.
    TempHome home;
    JsonSettings settings;
    QtClock clock;
    QtScheduler scheduler;
    LinuxJar linuxJar(settings, clock, scheduler);
    // The factory holds a reference to linuxJar, so it has to be in place before the shared store
    // is first used and must not be called once this test has returned.
    Store::setSharedFactory([&] { return linuxJar.open(); });

    QtAudioCapture capture;
    AacEncoder encoder;
    Recorder recorder(capture, capture, encoder, scheduler);
    FfmpegDecoder decoder;
    PocketSphinxSpeech speech(settings, decoder);
    TranscriptionRunner runner(speech, scheduler);
    // A fixed locale keeps the choice of language independent of the computer the test runs on.
    runner.currentLocale = [] { return QLocale(QStringLiteral("en_US")); };
    OfferPolicy policy(settings, clock);
    Feedback::setShared(std::make_unique<Feedback>());

    StoreJar jar;
    RecorderVoice voice(recorder);
    RunnerTranscriber transcriber(runner);
    SharedFeedback feedback;
    PolicyOffers offers(policy);
    BlumoModel model({settings, scheduler, clock, jar, voice, transcriber, feedback, offers});
    model.resumeTranscriptions(); // the launch opens the jar here

    model.tap();
    // Nothing is fed until the model listens; speech sent earlier could be missing from the
    // recording.
    ASSERT_TRUE(waitUntil([&] { return model.phase() == Phase::listening; }, 10000));
    ASSERT_TRUE(MicrophoneFeed::feed(fed, 2.0));
    // The second tap waits until the recorder has taken in all the sound but 0.03 s: for 3.0 s
    // fed, until 2.97 s. A tap before that would cut off the end of the sentence.
    ASSERT_TRUE(waitUntil([&] { return recorder.elapsed() >= MicrophoneFeed::seconds(fed) - 0.03; }, 5000));
    model.tap();
    QElapsedTimer sinceKept;
    sinceKept.start();

    // Checked without any wait: the tap itself must keep the idea, with its recording, a
    // placeholder title and no words yet.
    EXPECT_EQ(model.phase(), Phase::resting);
    EXPECT_EQ(model.toast(), QStringLiteral("kept"));
    ASSERT_EQ(Store::shared().ideas().size(), 1);
    // A copy, so it goes on showing the idea as first kept; the words are read later from the
    // store again.
    const MacIdea kept = Store::shared().ideas().first();
    EXPECT_EQ(kept.title, BlumoModel::placeholderTitle);
    EXPECT_TRUE(kept.words.isEmpty());
    ASSERT_TRUE(kept.audioFile);
    EXPECT_TRUE(QFile::exists(recordingsFolder() + QLatin1Char('/') + *kept.audioFile));

    // Turning waitUntil lets the transcription finish and reach the store. The minute is only an
    // upper bound; the time really taken is printed, not checked.
    ASSERT_TRUE(waitUntil([&] { return !Store::shared().ideas().first().words.isEmpty(); }, 60000));
    const double seconds = sinceKept.elapsed() / 1000.0;
    const MacIdea heard = Store::shared().ideas().first();
    std::cout << "heard \"" << heard.words.toStdString() << "\" titled \"" << heard.title.toStdString() << "\" "
              << seconds << " s after the second tap (" << MicrophoneFeed::seconds(fed) << " s of speech)" << std::endl;
    EXPECT_NE(heard.title, BlumoModel::placeholderTitle);
    EXPECT_FALSE(heard.title.isEmpty());
    // One of the two words is enough, because a recognizer may mishear parts of synthetic speech.
    EXPECT_TRUE(heard.words.contains(QStringLiteral("budget")) || heard.words.contains(QStringLiteral("trip")))
        << heard.words.toStdString();

    // The shared feedback and store outlive this function unless cleared, while the parts they
    // were built on are locals about to be destroyed.
    Feedback::setShared(nullptr);
    Store::setShared(nullptr);
}

} // namespace
