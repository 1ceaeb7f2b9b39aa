// The whole voice road against the file road, on the test desktop's pipe microphone:
//  - word error rate of the same flite sentences through the road (tap, speak at real time, tap,
//    words in the jar) and through a fresh recognizer reading the same audio as a file, as
//    `blumo transcribe` does;
//  - the delay from the second tap to the words in the jar, alone and behind ten retries
//    started by a launch.
//   bench_voice_road [SENTENCES_FILE]     (run under scripts/test-desktop start pulse)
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

#include "SpokenSentences.h"
#include "support/MicrophoneFeed.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"
#include "support/WordErrors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using namespace blumo;
using namespace blumo::test;

namespace {

struct Road {
    JsonSettings settings;
    QtClock clock;
    QtScheduler scheduler;
    LinuxJar linuxJar{settings, clock, scheduler};
    QtAudioCapture capture;
    AacEncoder encoder;
    Recorder recorder{capture, capture, encoder, scheduler};
    FfmpegDecoder decoder;
    PocketSphinxSpeech speech{settings, decoder};
    TranscriptionRunner runner{speech, scheduler};
    OfferPolicy policy{settings, clock};
    StoreJar jar;
    RecorderVoice voice{recorder};
    RunnerTranscriber transcriber{runner};
    SharedFeedback feedback;
    PolicyOffers offers{policy};
    BlumoModel model{{settings, scheduler, clock, jar, voice, transcriber, feedback, offers}};

    Road()
    {
        runner.currentLocale = [] { return QLocale(QStringLiteral("en_US")); };
        Store::setSharedFactory([this] { return linuxJar.open(); });
    }

    // One idea said through the road; its words and the seconds from the second tap to them.
    std::optional<std::pair<QString, double>> say(const QByteArray& speechPcm)
    {
        const QByteArray fed = MicrophoneFeed::silence(0.3) + speechPcm + MicrophoneFeed::silence(0.4);
        model.tap();
        if (!waitUntil([&] { return model.phase() == Phase::listening; }, 10000))
            return std::nullopt;
        if (!MicrophoneFeed::feed(fed))
            return std::nullopt;
        waitUntil([&] { return recorder.elapsed() >= MicrophoneFeed::seconds(fed) - 0.05; }, 3000);
        model.tap();
        QElapsedTimer sinceTap;
        sinceTap.start();
        if (Store::shared().ideas().isEmpty())
            return std::nullopt;
        const QUuid id = Store::shared().ideas().first().id;
        const auto idea = [&]() -> const MacIdea* {
            for (const MacIdea& i : Store::shared().ideas())
                if (i.id == id)
                    return &i;
            return nullptr;
        };
        if (!waitUntil([&] { return idea() && idea()->title != BlumoModel::placeholderTitle; }, 120000))
            return std::nullopt;
        return std::pair{idea()->words, double(sinceTap.nsecsElapsed()) / 1e9};
    }
};

// The words the recognizer alone reads off each spoken sentence, as files.
QStringList wordsFromFiles(Road& road, const QList<QByteArray>& spoken, const QString& folder)
{
    QStringList fileWords;
    for (const QByteArray& pcm : spoken) {
        const QString path = folder + QStringLiteral("/sentence.wav");
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)
            || out.write(bench::wav(MicrophoneFeed::silence(0.3) + pcm + MicrophoneFeed::silence(0.4))) < 0)
            return {};
        out.close();
        // A recognizer of its own for each file, as each `blumo transcribe` is a process of its own.
        PocketSphinxSpeech speech{road.settings, road.decoder};
        TranscriptionRunner runner{speech, road.scheduler};
        runner.currentLocale = road.runner.currentLocale;
        std::optional<QString> text;
        runner.recognize(path, [&](const QString& t) { text = t; });
        waitUntil([&] { return text.has_value(); }, 120000);
        fileWords << text.value_or(QString());
    }
    return fileWords;
}

// Each sentence said through the road: its word errors beside the file's, and the delay from
// the second tap to the words. False when the road lost one.
bool measureRoad(Road& road, const QStringList& sentences, const QList<QByteArray>& spoken,
                 const QStringList& fileWords)
{
    int roadErrors = 0;
    int fileErrors = 0;
    int total = 0;
    std::vector<double> delays;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const auto heard = road.say(spoken[i]);
        if (!heard) {
            std::fprintf(stderr, "the road lost \"%s\"\n", qPrintable(sentences[i]));
            return false;
        }
        const QStringList reference = words(sentences[i]);
        const int r = wordErrors(reference, words(heard->first));
        const int f = wordErrors(reference, words(fileWords.value(i)));
        roadErrors += r;
        fileErrors += f;
        total += int(reference.size());
        delays.push_back(heard->second);
        std::printf("  %-42s road %d  file %d  (%.2f s)  %s\n", qPrintable(sentences[i]), r, f, heard->second,
                    qPrintable(heard->first));
    }
    std::sort(delays.begin(), delays.end());
    std::printf("word error rate: road %d / %d = %.1f %%, file %d / %d = %.1f %%\n", roadErrors, total,
                100.0 * roadErrors / total, fileErrors, total, 100.0 * fileErrors / total);
    std::printf("second tap to words, nothing waiting: median %.2f s, max %.2f s\n", delays[delays.size() / 2],
                delays.back());
    return true;
}

// Ten ideas whose words never came, retried by a launch, and then a new take: its delay behind
// them. False when the road lost the take.
bool measureBehindBacklog(Road& road, const QByteArray& pcm)
{
    const QList<MacIdea> kept = Store::shared().ideas();
    for (int i = 0; i < 10; ++i) {
        const MacIdea& source = kept[i % kept.size()];
        MacIdea retry = source;
        retry.id = QUuid::createUuid();
        retry.title = BlumoModel::placeholderTitle;
        retry.words.clear();
        retry.audioFile = QStringLiteral("retry-%1.m4a").arg(i);
        QFile::copy(recordingsFolder() + QLatin1Char('/') + *source.audioFile,
                    recordingsFolder() + QLatin1Char('/') + *retry.audioFile);
        Store::shared().add(retry);
    }
    road.model.resumeTranscriptions();
    const auto behind = road.say(pcm);
    if (!behind) {
        std::fprintf(stderr, "the road lost the take behind the backlog\n");
        return false;
    }
    int stillWaiting = 0;
    for (const MacIdea& idea : Store::shared().ideas())
        stillWaiting += idea.title == BlumoModel::placeholderTitle ? 1 : 0;
    std::printf("second tap to words behind 10 retries: %.2f s (%d retries still waiting then)\n", behind->second,
                stillWaiting);
    waitUntil(
        [&] {
            for (const MacIdea& idea : Store::shared().ideas())
                if (idea.title == BlumoModel::placeholderTitle)
                    return false;
            return true;
        },
        300000);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QCoreApplication app(argc, argv);
    if (MicrophoneFeed::fifo().isEmpty()) {
        std::fprintf(stderr, "no test microphone: run under scripts/test-desktop start pulse\n");
        return 1;
    }
    const std::optional<QStringList> read = bench::sentences(argc, argv, BLUMO_BENCH_SENTENCES);
    if (!read) {
        std::fprintf(stderr, "cannot read the sentences\n");
        return 1;
    }
    const QStringList& sentences = *read;

    TempHome home;
    Feedback::setShared(std::make_unique<Feedback>());
    Road road;
    road.model.resumeTranscriptions(); // the launch: the jar opens

    QList<QByteArray> spoken;
    for (const QString& sentence : sentences) {
        spoken << MicrophoneFeed::speech(sentence);
        if (spoken.last().isEmpty()) {
            std::fprintf(stderr, "flite could not speak \"%s\"\n", qPrintable(sentence));
            return 1;
        }
    }
    // The same audio as files, read by the recognizer alone.
    const QStringList fileWords = wordsFromFiles(road, spoken, home.path());
    if (fileWords.size() != spoken.size())
        return 1;
    if (!measureRoad(road, sentences, spoken, fileWords) || !measureBehindBacklog(road, spoken[0]))
        return 1;
    Store::setShared(nullptr);
    Feedback::setShared(nullptr);
    return 0;
}
