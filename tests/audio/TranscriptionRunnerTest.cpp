/*
 * Runs a TranscriptionRunner against scripted recognizers and compares the text, the list of
 * attempts and the run log. For each candidate locale the runner tries an on-device pass first
 * where the recognizer offers one, then a pass without that demand, and it ends at the first
 * words. In the fixture the work runs on the test's own thread and answers for the main thread
 * wait in a ManualScheduler until runPosted(). The later suites use real threads, to check that
 * the wait gets a final text and that a runner can go while a question is still open.
 */
#include "audio/TranscriptionRunner.h"
#include "audio/TranscriptionQueue.h"

#include "common/AppFolder.h"
#include "fakes/FakeSpeech.h"
#include "fakes/ManualScheduler.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace blumo;
using namespace blumo::test;

namespace {

using Attempt = TranscriptionRunner::Attempt;

// The tests only pass this path along and compare it; the words come from the scripts of the fake
// recognizer.
const QString file = QStringLiteral("/recordings/A.m4a");

// The run log without its time stamps.
QStringList runLogLines()
{
    // Read anew on each call, and a log that cannot be opened counts as no lines.
    QFile log(appFolder() + QStringLiteral("/run.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // Drops everything up to the first space, so "12:30:05 speech permission: 3" becomes "speech
    // permission: 3". With a twelve hour clock the AM or PM is still in front, and the loop below
    // removes it.
    for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << line.section(QLatin1Char(' '), 1).trimmed();
    // Some locales put AM/PM after the time.
    for (QString& line : lines)
        if (line.startsWith(QLatin1String("AM ")) || line.startsWith(QLatin1String("PM ")))
            line = line.mid(3);
    return lines;
}

class TranscriptionRunnerTest : public testing::Test {
protected:
    // Runs everything on the test's thread: the waits are answered by then.
    TranscriptionRunner::Worker inline_ = [](std::function<void()> work) { work(); };

    void speak(const QString& locale)
    {
        // The locale is captured by value because the runner calls this later, when the argument
        // is gone.
        runner.currentLocale = [locale] { return QLocale(locale); };
    }
    std::shared_ptr<FakeRecognizer> add(const QString& locale, bool onDevice)
    {
        // Shared between the fake and the test, so a test can set the scripts and later look at
        // the requests.
        auto r = std::make_shared<FakeRecognizer>(onDevice);
        speech.recognizers.insert(locale, r);
        return r;
    }

    TempHome home;
    FakeSpeechRecognition speech;
    ManualScheduler mainThread;
    // Members are built in the order they are declared, so inline_, speech and mainThread have to
    // stand above the runner that takes them.
    TranscriptionRunner runner{speech, mainThread, inline_};
};

TEST_F(TranscriptionRunnerTest, GIVEN_permission_denied_THEN_empty_and_the_status_is_logged)
{
    speech.status = SpeechRecognition::denied;
    // A working recognizer is there, so the empty result comes from the permission alone.
    add(QStringLiteral("en_US"), true);
    speak(QStringLiteral("en_US"));
    const auto transcript = runner.recognizeAndWait(file);
    EXPECT_FALSE(transcript.authorized);
    EXPECT_TRUE(transcript.text.isEmpty());
    EXPECT_TRUE(transcript.attempts.isEmpty());
    EXPECT_EQ(runLogLines(), QStringList{"speech permission: 1"});
}

TEST_F(TranscriptionRunnerTest, GIVEN_an_english_user_THEN_one_locale_on_device_first_then_without)
{
    auto en = add(QStringLiteral("en_GB"), true);
    // Each inner list holds the callbacks of one request, in order. A final result without text
    // counts as no words and leads to the second pass.
    en->scripts = {{finalResult(QString())}, {finalResult(QStringLiteral("Buy a kite."))}};
    speak(QStringLiteral("en_GB"));
    const auto transcript = runner.recognizeAndWait(file);
    EXPECT_EQ(transcript.text, QStringLiteral("Buy a kite."));
    EXPECT_EQ(transcript.attempts,
              (QList<Attempt>{{"en_GB", true, 0, std::nullopt}, {"en_GB", false, 11, std::nullopt}}));
    // British English is English already, so en_US is not asked for.
    EXPECT_EQ(speech.asked, QStringList{"en_GB"});
    // Has to stop the test on failure, because the lines below index both requests.
    ASSERT_EQ(en->requests.size(), 2u);
    EXPECT_TRUE(en->requests[0].requiresOnDeviceRecognition);
    EXPECT_FALSE(en->requests[1].requiresOnDeviceRecognition);
    EXPECT_TRUE(en->requests[0].addsPunctuation);
    EXPECT_EQ(en->requests[0].path, file);
    EXPECT_EQ(runLogLines(),
              (QStringList{"speech permission: 3", "words (en_GB, on device true): 0 characters",
                           "words (en_GB, on device false): 11 characters"}));
}

TEST_F(TranscriptionRunnerTest, GIVEN_words_on_the_device_THEN_no_second_pass)
{
    auto en = add(QStringLiteral("en_US"), true);
    // The partial result must not end the attempt, or the text would be "buy".
    en->scripts = {{partialResult(QStringLiteral("buy")), finalResult(QStringLiteral("Buy milk."))}};
    speak(QStringLiteral("en_US"));
    EXPECT_EQ(runner.recognizeAndWait(file).text, QStringLiteral("Buy milk."));
    EXPECT_EQ(en->requests.size(), 1u);
}

TEST_F(TranscriptionRunnerTest, GIVEN_a_recognizer_of_this_computer_alone_and_no_words_THEN_the_file_is_decoded_once)
{
    auto en = add(QStringLiteral("en_US"), true);
    // Such a recognizer has no other place to send the sound, so a pass without the on-device
    // demand would only decode the same file again.
    en->localOnly = true;
    speak(QStringLiteral("en_US"));
    const auto transcript = runner.recognizeAndWait(file);
    EXPECT_TRUE(transcript.text.isEmpty());
    EXPECT_EQ(en->requests.size(), 1u);
    EXPECT_EQ(transcript.attempts, (QList<Attempt>{{"en_US", true, 0, std::nullopt}}));
}

TEST_F(TranscriptionRunnerTest, GIVEN_ten_retries_waiting_WHEN_a_new_take_comes_THEN_its_words_come_next)
{
    auto en = add(QStringLiteral("en_US"), true);
    en->localOnly = true;
    speak(QStringLiteral("en_US"));
    TranscriptionQueue queue(runner);
    QStringList answered;
    // This local add hides the fixture's add for the rest of the test. It copies the path into the
    // callback, which runs after the call has returned.
    const auto add = [&](const QString& path, TranscriptionQueue::Priority priority) {
        queue.add(path, priority, [&answered, path](const TranscriptionRunner::Transcript&) { answered << path; });
    };
    for (int i = 0; i < 10; ++i)
        add(QStringLiteral("retry%1.m4a").arg(i), TranscriptionQueue::Priority::retry);
    EXPECT_TRUE(queue.busy());
    // The first retry is taken up at once and keeps the queue busy, which leaves nine of the ten
    // waiting.
    EXPECT_EQ(queue.waiting(), 9u) << "one at a time";
    add(QStringLiteral("new.m4a"), TranscriptionQueue::Priority::newTake);
    // One call has to carry the whole chain, since each answer makes way for the next file. The
    // order is retry0, new, then retry1 to retry9.
    mainThread.runPosted();
    ASSERT_EQ(answered.size(), 11);
    EXPECT_EQ(answered[0], QStringLiteral("retry0.m4a")) << "already under way";
    EXPECT_EQ(answered[1], QStringLiteral("new.m4a"));
    EXPECT_EQ(answered.last(), QStringLiteral("retry9.m4a"));
    EXPECT_EQ(en->requests.size(), 11u) << "each file decoded once";
    EXPECT_FALSE(queue.busy());
}

TEST_F(TranscriptionRunnerTest, GIVEN_a_german_user_and_no_words_anywhere_THEN_three_attempts_and_empty)
{
    // The German recognizer has no on-device mode and gets one pass, the English one gets two,
    // which makes three attempts.
    add(QStringLiteral("de_DE"), false);
    add(QStringLiteral("en_US"), true);
    speak(QStringLiteral("de_DE"));
    const auto transcript = runner.recognizeAndWait(file);
    EXPECT_TRUE(transcript.text.isEmpty());
    EXPECT_EQ(transcript.attempts,
              (QList<Attempt>{{"de_DE", false, 0, std::nullopt},
                              {"en_US", true, 0, std::nullopt},
                              {"en_US", false, 0, std::nullopt}}));
    EXPECT_EQ(
        runLogLines(),
        (QStringList{"speech permission: 3", "words (de_DE, on device false): 0 characters",
                     "words (en_US, on device true): 0 characters", "words (en_US, on device false): 0 characters"}));
}

TEST_F(TranscriptionRunnerTest, GIVEN_no_recognizer_for_the_users_language_THEN_logged_and_english_tried)
{
    // The returned pointer is dropped after the script is set; speech.recognizers keeps the
    // recognizer alive.
    add(QStringLiteral("en_US"), true)->scripts = {{finalResult(QStringLiteral("Ein Test."))}};
    speak(QStringLiteral("fr_FR"));
    EXPECT_EQ(runner.recognizeAndWait(file).text, QStringLiteral("Ein Test."));
    // Only the first two lines are compared; what follows belongs to the English pass.
    EXPECT_EQ(runLogLines().mid(0, 2), (QStringList{"speech permission: 3", "no recognizer for fr_FR"}));
}

TEST_F(TranscriptionRunnerTest, GIVEN_callbacks_after_the_answer_THEN_the_first_decisive_one_wins)
{
    auto en = add(QStringLiteral("en_US"), true);
    // All three callbacks belong to one request. The first final result settles it, and the later
    // error must reach neither the text nor the log.
    en->scripts = {{finalResult(QStringLiteral("Plant tulips.")), speechError(QStringLiteral("late failure")),
                    finalResult(QStringLiteral("something else"))}};
    speak(QStringLiteral("en_US"));
    EXPECT_EQ(runner.recognizeAndWait(file).text, QStringLiteral("Plant tulips."));
    EXPECT_FALSE(runLogLines().join(QLatin1Char('\n')).contains(QLatin1String("late failure")));
}

TEST_F(TranscriptionRunnerTest, GIVEN_an_error_on_the_device_THEN_logged_and_the_next_pass_follows)
{
    auto en = add(QStringLiteral("en_US"), true);
    // An error is decisive too: it ends the pass with 0 characters, and the final result behind it
    // is ignored.
    en->scripts = {{speechError(QStringLiteral("no speech detected")), finalResult(QStringLiteral("ignored"))},
                   {finalResult(QStringLiteral("Call Ana."))}};
    speak(QStringLiteral("en_US"));
    const auto transcript = runner.recognizeAndWait(file);
    EXPECT_EQ(transcript.text, QStringLiteral("Call Ana."));
    EXPECT_EQ(transcript.attempts.first().error, QStringLiteral("no speech detected"));
    EXPECT_EQ(
        runLogLines(),
        (QStringList{"speech permission: 3", "speech error: no speech detected",
                     "words (en_US, on device true): 0 characters", "words (en_US, on device false): 9 characters"}));
}

TEST_F(TranscriptionRunnerTest, GIVEN_a_task_dropped_without_an_answer_THEN_no_words_and_no_hang)
{
    auto en = add(QStringLiteral("en_US"), false);
    en->scripts = {{}};
    speak(QStringLiteral("en_US"));
    const auto transcript = runner.recognizeAndWait(file);
    EXPECT_TRUE(transcript.text.isEmpty());
    // The error marks a task that gave no answer, where a pass that merely heard no words has
    // none.
    EXPECT_TRUE(transcript.attempts.first().error);
}

TEST_F(TranscriptionRunnerTest, GIVEN_characters_beyond_ascii_THEN_counted_as_a_reader_counts_them)
{
    add(QStringLiteral("en_US"), false)->scripts = {{finalResult(QStringLiteral("Caf\u00e9 \U0001F600."))}};
    speak(QStringLiteral("en_US"));
    // Seven characters: four in the word, the space, the emoji and the full stop. QString::size()
    // would say 8, since the emoji takes two UTF-16 units.
    EXPECT_EQ(runner.recognizeAndWait(file).attempts.first().characters, 7);
}

TEST_F(TranscriptionRunnerTest, GIVEN_recognize_THEN_the_text_comes_back_on_the_main_thread_never_inline)
{
    add(QStringLiteral("en_US"), true)->scripts = {{finalResult(QStringLiteral("Fix the bike."))}};
    speak(QStringLiteral("en_US"));
    std::optional<QString> text;
    runner.recognize(file, [&](const QString& t) { text = t; });
    // Even with a worker that runs at once on this thread, the callback is posted and not called
    // from within recognize().
    EXPECT_FALSE(text);
    mainThread.runPosted();
    EXPECT_EQ(text, QStringLiteral("Fix the bike."));
}

TEST(TranscriptionLocales, GIVEN_the_users_locale_THEN_english_is_added_only_when_it_is_not_english)
{
    struct Case {
        const char* locale;
        QStringList candidates;
    };
    // The language decides, not the country: en_GB stands alone, while the C locale is not English
    // and gets en_US as well.
    const Case cases[] = {{"en_US", {"en_US"}},
                          {"en_GB", {"en_GB"}},
                          {"de_DE", {"de_DE", "en_US"}},
                          {"ja_JP", {"ja_JP", "en_US"}},
                          {"C", {"C", "en_US"}}};
    for (const Case& c : cases) {
        QStringList names;
        for (const QLocale& l : TranscriptionRunner::candidateLocales(QLocale(QLatin1String(c.locale))))
            names << l.name();
        EXPECT_EQ(names, c.candidates) << c.locale;
    }
}

// A recognizer that answers from a thread of its own, as real ones do.
class ThreadedRecognizer : public SpeechRecognizer {
public:
    bool supportsOnDeviceRecognition() const override { return true; }
    void recognitionTask(const SpeechRequest&, SpeechCallback callback) override
    {
        // The callback is copied into the thread, because the parameter is gone once this function
        // returns. The first result is not final, so the waiting side has to go on until the
        // second.
        threads.emplace_back([callback] {
            callback(SpeechResult{QStringLiteral("Walk"), false}, std::nullopt);
            callback(SpeechResult{QStringLiteral("Walk the dog."), true}, std::nullopt);
        });
    }
    ~ThreadedRecognizer() override
    {
        // Destroying a std::thread that was not joined ends the program.
        for (auto& t : threads)
            t.join();
    }
    std::vector<std::thread> threads;
};

TEST(TranscriptionThreads, GIVEN_a_recognizer_on_its_own_thread_THEN_the_wait_gets_its_final_text)
{
    TempHome home;
    auto recognizer = std::make_shared<ThreadedRecognizer>();
    FakeSpeechRecognition speech;
    ManualScheduler mainThread;
    TranscriptionRunner runner{speech, mainThread, [](std::function<void()> work) { work(); }};
    runner.currentLocale = [] { return QLocale(QStringLiteral("en_US")); };
    // Blocks on this thread while the recognizer calls back from its own, so the result has to be
    // passed safely between the two.
    EXPECT_EQ(runner.run(*recognizer, file, true), QStringLiteral("Walk the dog."));
}

} // namespace

namespace {

// Keeps the permission question and never answers it.
class UnansweredSpeech : public FakeSpeechRecognition {
public:
    // Held and not dropped, so the runner gets no sign of any kind, neither a call nor the end of
    // the callback.
    void requestAuthorization(std::function<void(int)> answer) override { kept = std::move(answer); }
    std::function<void(int)> kept;
};

TEST(TranscriptionShutdown, GIVEN_an_answer_that_never_comes_WHEN_the_runner_goes_THEN_it_does_not_wait_for_ever)
{
    TempHome home;
    UnansweredSpeech speech;
    ManualScheduler mainThread;
    {
        // Its own threads, as in the program: leaving this scope must not hang.
        TranscriptionRunner runner{speech, mainThread};
        // Leaves a request that waits for the permission answer, so the runner is destroyed with
        // work under way.
        runner.recognize(file, {});
    }
    // Runs whatever was posted before the runner went, so such work must not use the runner any
    // more.
    mainThread.runPosted();
    // Getting here is the result; a runner that waited for the answer would never leave the scope
    // above.
    SUCCEED();
}

} // namespace
