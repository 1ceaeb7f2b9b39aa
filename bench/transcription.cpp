// Speech to text on this computer: how long the model takes to load, and the real-time factor
// (seconds spent per second of speech) on the flite sentences of the transcription test.
//   bench_transcription [SENTENCES_FILE]
#include "platform/ffmpeg/FfmpegDecoder.h"
#include "platform/pocketsphinx/PocketSphinxSpeech.h"

#include "fakes/FakeSettings.h"
#include "support/MicrophoneFeed.h"

#include "CpuTime.h"
#include "SpokenSentences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <future>

using namespace blumo;
using bench::cpuSeconds;

// Writes the sentences out as WAV files first, then times the model load and the recognition
// separately, so speech synthesis enters neither figure.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<QStringList> read = bench::sentences(argc, argv, BLUMO_BENCH_SENTENCES);
    if (!read) {
        std::fprintf(stderr, "cannot read the sentences\n");
        return 1;
    }
    const QStringList& sentences = *read;

    QTemporaryDir dir;
    QStringList files;
    double audioSeconds = 0;
    for (const QString& sentence : sentences) {
        const QByteArray pcm = test::MicrophoneFeed::speech(sentence);
        if (pcm.isEmpty()) {
            std::fprintf(stderr, "flite could not speak \"%s\"\n", qPrintable(sentence));
            return 1;
        }
        // The divisor of the real-time factor, taken from the samples themselves.
        audioSeconds += test::MicrophoneFeed::seconds(pcm);
        // The name uses the count before the append, so files run 0.wav, 1.wav and so on in
        // sentence order.
        files << dir.filePath(QStringLiteral("%1.wav").arg(files.size()));
        QFile out(files.last());
        if (!out.open(QIODevice::WriteOnly) || out.write(bench::wav(pcm)) < 0)
            return 1;
    }

    test::FakeSettings settings;
    FfmpegDecoder decoder;
    PocketSphinxSpeech speech{settings, decoder};
    QElapsedTimer wall;
    double cpu = cpuSeconds();
    wall.start();
    if (!speech.loadModel()) {
        std::fprintf(stderr, "the speech model could not be loaded\n");
        return 1;
    }
    std::printf("model load: %.2f s wall, %.2f s CPU\n", double(wall.nsecsElapsed()) / 1e9, cpuSeconds() - cpu);

    const auto recognizer = speech.recognizer(QLocale(QStringLiteral("en_US")));
    // Both clocks start again here, leaving the model load out of the real-time factor.
    cpu = cpuSeconds();
    wall.restart();
    for (const QString& path : files) {
        std::promise<void> done;
        // The callback can run more than once, and a second set_value() on a promise throws. The
        // flag is shared, not local, so a call arriving after this iteration still finds it valid
        // and leaves the destroyed promise alone.
        auto finished = std::make_shared<bool>(false);
        recognizer->recognitionTask({path, true, true}, [&done, finished](const auto& result, const auto& error) {
            // Partial results are ignored. An error also ends the wait, so a failed sentence still
            // counts in the time and in the seconds of speech.
            if (!*finished && ((result && result->isFinal) || error)) {
                *finished = true;
                done.set_value();
            }
        });
        // Sentences are taken one at a time, so their times do not overlap. No event loop runs
        // during this wait, so the callback must not depend on one in this thread.
        done.get_future().wait();
    }
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpuUsed = cpuSeconds() - cpu;
    std::printf("%lld sentences, %.1f s of speech\n", static_cast<long long>(files.size()), audioSeconds);
    // Below 1 is faster than real time: 6 s spent on 30 s of speech gives 0.200.
    std::printf("real-time factor: %.3f wall (%.1f s), %.3f CPU (%.1f s)\n", wallSeconds / audioSeconds, wallSeconds,
                cpuUsed / audioSeconds, cpuUsed);
    return 0;
}
