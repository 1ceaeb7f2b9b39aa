// Spoken ideas through the whole road: flite speaks into the test desktop's pipe microphone, the
// recorder makes .m4a files of them, and PocketSphinx turns the files back into words.
#include "audio/Recorder.h"
#include "audio/TranscriptionRunner.h"
#include "common/AppFolder.h"
#include "fakes/FakeSettings.h"
#include "platform/ffmpeg/AacEncoder.h"
#include "platform/ffmpeg/FfmpegDecoder.h"
#include "platform/pocketsphinx/PocketSphinxSpeech.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qtmedia/QtAudioCapture.h"
#include "support/MicrophoneFeed.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"
#include "support/WordErrors.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

using namespace blumo;
using namespace blumo::test;

namespace {

const bool mediaBackend = qputenv("QT_MEDIA_BACKEND", "ffmpeg");

TEST(WordErrors, GIVEN_two_sentences_THEN_the_edits_between_them)
{
    EXPECT_EQ(wordErrors(words(QStringLiteral("call my mother")), words(QStringLiteral("Call my mother."))), 0);
    EXPECT_EQ(wordErrors(words(QStringLiteral("ask the doctor")), words(QStringLiteral("cascade doctor"))), 2);
    EXPECT_EQ(wordErrors(words(QStringLiteral("a b c")), {}), 3);
}

TEST(Transcription, GIVEN_ideas_spoken_into_the_microphone_THEN_the_recordings_come_back_as_their_words)
{
    if (MicrophoneFeed::fifo().isEmpty())
        GTEST_SKIP() << "no test microphone: run under scripts/test-desktop";
    QFile fixture(QStringLiteral(BLUMO_TEST_FIXTURES "/idea-sentences.txt"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QStringList sentences = QString::fromUtf8(fixture.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(sentences.size(), 10);

    TempHome home;
    QtAudioCapture capture;
    AacEncoder encoder;
    QtScheduler scheduler;
    Recorder recorder{capture, capture, encoder, scheduler};

    // Record every idea first, as the companion would.
    QStringList files;
    for (const QString& sentence : sentences) {
        const QByteArray fed =
            MicrophoneFeed::silence(0.3) + MicrophoneFeed::speech(sentence) + MicrophoneFeed::silence(0.4);
        std::optional<bool> began;
        recorder.start([&](bool b) { began = b; });
        ASSERT_TRUE(waitUntil([&] { return began.has_value(); }, 10000) && *began);
        // Faster than real time: the microphone takes it at any pace and the test stays short.
        ASSERT_TRUE(MicrophoneFeed::feed(fed, 4.0));
        ASSERT_TRUE(waitUntil([&] { return recorder.elapsed() >= MicrophoneFeed::seconds(fed) - 0.03; }, 5000));
        const std::optional<QString> name = recorder.stop();
        ASSERT_TRUE(name);
        files << recordingsFolder() + QLatin1Char('/') + *name;
    }

    FakeSettings settings;
    FfmpegDecoder decoder;
    PocketSphinxSpeech speech{settings, decoder};
    TranscriptionRunner runner{speech, scheduler};
    runner.currentLocale = [] { return QLocale(QStringLiteral("en_US")); };
    // One after another, as ideas are kept: the recognizer adapts to the microphone as it goes,
    // so the order is part of the result.
    QStringList heard;
    for (const QString& file : files) {
        std::optional<QString> text;
        runner.recognize(file, [&](const QString& t) { text = t; });
        ASSERT_TRUE(waitUntil([&] { return text.has_value(); }, 60000));
        heard << *text;
    }

    int errors = 0;
    int total = 0;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const QStringList reference = words(sentences[i]);
        const int e = wordErrors(reference, words(heard[i]));
        errors += e;
        total += int(reference.size());
        std::cout << (e ? "  ~ " : "  = ") << sentences[i].toStdString() << "  ->  " << heard[i].toStdString() << '\n';
        EXPECT_FALSE(heard[i].isEmpty()) << sentences[i].toStdString();
    }
    const double wer = double(errors) / total;
    std::cout << "word error rate: " << errors << " / " << total << " = " << wer * 100 << " %" << std::endl;
    // Each recording is now normalised on its own rather than on a mean carried over from the
    // ones before: people reading go from 31 % to 27 % wrong words and an old noisy recording
    // from 73 % to 18 % (bench_speech_accuracy), while this synthetic voice, which profited from
    // the carried-over mean, goes from 14 % to 18 %.
    EXPECT_LE(wer, 0.2);
}

} // namespace
