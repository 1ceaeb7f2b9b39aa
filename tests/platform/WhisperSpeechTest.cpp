#include "platform/whisper/WhisperSpeech.h"

#include "fakes/FakeAudio.h"
#include "support/Recognition.h"
#include "support/TinyWhisperModel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

QString sha1(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

class WhisperSpeechTest : public testing::Test {
protected:
    // Writes the bytes as a model file and describes it as the catalog would.
    WhisperModelFile install(const QByteArray& bytes, bool multilingual = false)
    {
        const QString path = dir.filePath(QStringLiteral("ggml-test.bin"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return {path, sha1(bytes), bytes.size(), multilingual};
    }

    QTemporaryDir dir;
    FakeAudioDecoder decoder;
};

TEST_F(WhisperSpeechTest,
       GIVEN_a_generated_model_WHEN_a_recording_is_recognised_THEN_a_final_result_on_the_threads_asked_for)
{
    decoder.files[QStringLiteral("idea.m4a")] = 2.0;
    for (const int threads : {1, 2}) {
        WhisperSpeech speech(install(TinyWhisperModel().bytes()), decoder, {QString(), threads, {}});
        EXPECT_EQ(speech.threads(), threads);
        EXPECT_EQ(speech.loadModel(), QString());
        const SpeechOutcome o =
            startRecognition(*speech.recognizer(QLocale(QStringLiteral("en_US"))), QStringLiteral("idea.m4a")).get();
        ASSERT_TRUE(o.result) << o.error->localizedDescription.toStdString();
        EXPECT_TRUE(o.result->isFinal);
    }
}

TEST_F(WhisperSpeechTest, GIVEN_an_unreadable_recording_THEN_an_error_that_leaves_the_engine_usable)
{
    WhisperSpeech speech(install(TinyWhisperModel().bytes()), decoder, {});
    const SpeechOutcome o =
        startRecognition(*speech.recognizer(QLocale(QStringLiteral("en_GB"))), QStringLiteral("gone.m4a")).get();
    ASSERT_TRUE(o.error);
    EXPECT_TRUE(o.error->localizedDescription.contains(QLatin1String("gone.m4a")));
    EXPECT_FALSE(o.error->engineFailed);
}

TEST_F(WhisperSpeechTest, GIVEN_a_running_recognition_WHEN_cancelled_THEN_it_ends_with_an_error_and_the_next_one_runs)
{
    decoder.files[QStringLiteral("long.m4a")] = 60.0;
    decoder.files[QStringLiteral("short.m4a")] = 1.0;
    WhisperSpeech speech(install(TinyWhisperModel().bytes()), decoder, {});
    ASSERT_EQ(speech.loadModel(), QString());
    const auto recognizer = speech.recognizer(QLocale(QStringLiteral("en_US")));
    std::future<SpeechOutcome> running = startRecognition(*recognizer, QStringLiteral("long.m4a"));
    std::future<SpeechOutcome> waiting = startRecognition(*recognizer, QStringLiteral("long.m4a"));
    speech.cancel();
    for (std::future<SpeechOutcome>* f : {&running, &waiting}) {
        const SpeechOutcome o = f->get();
        ASSERT_TRUE(o.error);
        EXPECT_TRUE(o.error->localizedDescription.contains(QLatin1String("cancelled")));
        EXPECT_FALSE(o.error->engineFailed);
    }
    EXPECT_TRUE(startRecognition(*recognizer, QStringLiteral("short.m4a")).get().result);
}

TEST_F(WhisperSpeechTest, GIVEN_a_broken_model_THEN_every_task_fails_as_an_engine_failure_with_the_reason)
{
    const QByteArray model = TinyWhisperModel().bytes();
    struct Case {
        const char* what;
        std::function<WhisperModelFile()> file;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"truncated",
         [&] {
             WhisperModelFile f = install(model);
             QFile(f.path).resize(f.size / 2);
             return f;
         },
         "incomplete"},
        {"wrong checksum",
         [&] {
             WhisperModelFile f = install(model);
             f.sha1 = sha1("another model");
             return f;
         },
         "checksum"},
        {"not a model", [&] { return install(QByteArray(4096, 'x')); }, "cannot be loaded as a whisper model"},
        {"missing",
         [&] {
             WhisperModelFile f = install(model);
             QFile::remove(f.path);
             return f;
         },
         "not there"},
    };
    decoder.files[QStringLiteral("idea.m4a")] = 1.0;
    for (const Case& c : cases) {
        WhisperSpeech speech(c.file(), decoder, {});
        EXPECT_TRUE(speech.loadModel().contains(QLatin1String(c.reason)))
            << c.what << ": " << speech.loadModel().toStdString();
        const SpeechOutcome o =
            startRecognition(*speech.recognizer(QLocale(QStringLiteral("en_US"))), QStringLiteral("idea.m4a")).get();
        ASSERT_TRUE(o.error) << c.what;
        EXPECT_TRUE(o.error->engineFailed) << c.what;
    }
}

TEST_F(WhisperSpeechTest, GIVEN_models_and_languages_THEN_a_recognizer_only_for_a_language_the_model_knows)
{
    TinyWhisperModel multilingual;
    multilingual.vocabulary = 51865;
    const WhisperModelFile englishOnly = install(TinyWhisperModel().bytes());
    struct Case {
        bool multilingual;
        const char* setting;
        const char* locale;
        bool served;
    };
    for (const Case& c : std::vector<Case>{{false, "", "en_US", true},
                                           {false, "", "de_DE", false},
                                           {false, "auto", "fr_FR", false},
                                           {true, "", "de_DE", true},
                                           {true, "", "C", false},
                                           {true, "auto", "C", true}}) {
        WhisperModelFile file = englishOnly;
        file.multilingual = c.multilingual;
        WhisperSpeech speech(file, decoder, {QString::fromLatin1(c.setting), 1, {}});
        EXPECT_EQ(bool(speech.recognizer(QLocale(QLatin1String(c.locale)))), c.served) << c.setting << " " << c.locale;
    }
}

TEST(WhisperThreads, GIVEN_this_computer_THEN_all_cores_but_one_and_at_least_one)
{
    EXPECT_EQ(WhisperSpeech::defaultThreads(), qMax(1, QThread::idealThreadCount() - 1));
    FakeAudioDecoder decoder;
    EXPECT_EQ(WhisperSpeech({}, decoder, {QString(), 0, {}}).threads(), 1);
}

} // namespace
