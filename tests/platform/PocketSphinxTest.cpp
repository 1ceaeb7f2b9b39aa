#include "platform/ffmpeg/FfmpegDecoder.h"
#include "platform/pocketsphinx/PocketSphinxSpeech.h"

#include "fakes/FakeSettings.h"
#include "support/Recognition.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// Runs one recognition and waits for its decisive callback.
SpeechOutcome recognize(SpeechRecognizer& recognizer, const QString& path)
{
    return startRecognition(recognizer, path).get();
}

void writeSilence(const QString& path, int samples)
{
    QFile wav(path);
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    const quint32 bytes = quint32(samples * 2);
    wav.write(QByteArray("RIFF") + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(16000)
              + le32(32000) + le16(2) + le16(16) + "data" + le32(bytes));
    wav.write(QByteArray(int(bytes), '\0'));
}

class PocketSphinxTest : public testing::Test {
protected:
    int authorization()
    {
        std::optional<int> status;
        speech.requestAuthorization([&](int s) { status = s; });
        QDeadlineTimer deadline(5000);
        while (!status && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return status.value_or(-1);
    }

    FakeSettings settings;
    FfmpegDecoder decoder;
    PocketSphinxSpeech speech{settings, decoder};
    QTemporaryDir dir;
};

TEST_F(PocketSphinxTest, GIVEN_the_speech_setting_THEN_authorised_unless_turned_off)
{
    EXPECT_EQ(authorization(), SpeechRecognition::authorized);
    speechEnabledSetting.write(settings, false);
    EXPECT_EQ(authorization(), SpeechRecognition::denied);
}

TEST_F(PocketSphinxTest, GIVEN_locales_THEN_english_ones_have_an_on_device_recognizer)
{
    for (const char* name : {"en_US", "en_GB", "en_IN"}) {
        const auto r = speech.recognizer(QLocale(QLatin1String(name)));
        ASSERT_TRUE(r) << name;
        EXPECT_TRUE(r->supportsOnDeviceRecognition());
    }
    for (const char* name : {"de_DE", "fr_FR", "C"})
        EXPECT_FALSE(speech.recognizer(QLocale(QLatin1String(name)))) << name;
}

TEST_F(PocketSphinxTest, GIVEN_silence_THEN_a_final_result_without_words)
{
    const QString path = dir.filePath(QStringLiteral("quiet.wav"));
    writeSilence(path, 16000);
    const SpeechOutcome o = recognize(*speech.recognizer(QLocale(QStringLiteral("en_US"))), path);
    ASSERT_TRUE(o.result);
    EXPECT_TRUE(o.result->isFinal);
    EXPECT_EQ(o.result->formattedString, QString());
}

TEST_F(PocketSphinxTest, GIVEN_a_file_that_is_not_audio_THEN_an_error_that_names_it)
{
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    QFile text(path);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("milk, eggs, bread\n");
    text.close();
    for (const QString& p : {path, dir.filePath(QStringLiteral("missing.m4a"))}) {
        const SpeechOutcome o = recognize(*speech.recognizer(QLocale(QStringLiteral("en_US"))), p);
        EXPECT_FALSE(o.result);
        ASSERT_TRUE(o.error);
        EXPECT_TRUE(o.error->localizedDescription.contains(QFileInfo(p).fileName()))
            << o.error->localizedDescription.toStdString();
    }
}

TEST(PocketSphinxModel, GIVEN_no_model_THEN_every_recognition_is_an_error)
{
    FakeSettings settings;
    FfmpegDecoder decoder;
    PocketSphinxSpeech speech{settings, decoder, QStringLiteral("/nonexistent/model")};
    EXPECT_FALSE(speech.loadModel());
    const SpeechOutcome o =
        recognize(*speech.recognizer(QLocale(QStringLiteral("en_US"))), QStringLiteral("/dev/null"));
    ASSERT_TRUE(o.error);
    EXPECT_TRUE(o.error->localizedDescription.contains(QLatin1String("model")));
}

TEST(PocketSphinxPunctuation, GIVEN_words_THEN_a_sentence)
{
    EXPECT_EQ(PocketSphinxSpeech::punctuate(QStringLiteral("buy a kite")), QStringLiteral("Buy a kite."));
    EXPECT_EQ(PocketSphinxSpeech::punctuate(QStringLiteral("i")), QStringLiteral("I."));
    EXPECT_EQ(PocketSphinxSpeech::punctuate(QString()), QString());
}

} // namespace
