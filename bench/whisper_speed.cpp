// The whisper engine's load time and real-time factor (seconds spent per second of audio), on
// the small random-weight model the tests generate and, when given, on a real model with the
// recording that ships with the whisper.cpp sources.
//   bench_whisper_speed [MODEL.bin [AUDIO]]
#include "platform/ffmpeg/FfmpegDecoder.h"
#include "platform/whisper/WhisperSpeech.h"

#include "support/Recognition.h"
#include "support/TinyWhisperModel.h"

#include "CpuTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace blumo;
using bench::cpuSeconds;

namespace {

// Decodes the whole recording just to count its samples: at a rate of 16000, 176000 samples give
// 11.0 s.
double audioSeconds(AudioDecoder& decoder, const QString& path)
{
    qint64 samples = 0;
    decoder.decodeMono16(path, WhisperSpeech::sampleRate,
                         [&](std::span<const qint16> chunk) { samples += qint64(chunk.size()); });
    return double(samples) / WhisperSpeech::sampleRate;
}

// Every call builds its own engine, so the load time is measured anew for each thread count. A
// model that fails to load is reported and skipped; the run goes on and the exit code stays 0.
void measure(const char* what, const QString& model, const QString& audio, AudioDecoder& decoder, int threads)
{
    WhisperSpeech speech({model, {}, 0, false}, decoder, {QString(), threads, {}});
    QElapsedTimer wall;
    wall.start();
    const QString problem = speech.loadModel();
    if (!problem.isEmpty()) {
        std::printf("%s: %s\n", what, qPrintable(problem));
        return;
    }
    const double load = double(wall.nsecsElapsed()) / 1e9;
    // Decoded before either clock starts, so this extra pass is not charged to the recognition.
    const double seconds = audioSeconds(decoder, audio);
    const auto recognizer = speech.recognizer(QLocale(QStringLiteral("en_US")));
    double cpu = cpuSeconds();
    wall.restart();
    // get() blocks until the outcome is there, so the clocks span the whole recognition.
    const test::SpeechOutcome heard = test::startRecognition(*recognizer, audio).get();
    // A failed recognition prints its error in angle brackets where the text would be, and the
    // timings still follow.
    const QString text =
        heard.result ? heard.result->formattedString : QStringLiteral("<%1>").arg(heard.error->localizedDescription);
    const double spent = double(wall.nsecsElapsed()) / 1e9;
    cpu = cpuSeconds() - cpu;
    // Below 1 is faster than real time: 11 s of audio in 2.2 s of wall time and 8.8 s of CPU gives
    // 0.200 and 0.800.
    std::printf("%s, %d thread(s): load %.2f s; %.1f s of audio in %.2f s: real-time factor %.3f wall, %.3f CPU\n",
                what, threads, load, seconds, spent, spent / seconds, cpu / seconds);
    std::printf("  heard: %s\n", qPrintable(text.left(160)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FfmpegDecoder decoder;
    const QString audio = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(BLUMO_BENCH_JFK);
    if (!QFileInfo::exists(audio)) {
        std::fprintf(stderr, "no recording at %s\n", qPrintable(audio));
        return 1;
    }
    // Removed with its contents when main returns, so it has to outlive the measurements that load
    // the model from it.
    QTemporaryDir dir;
    const QString generated = dir.filePath(QStringLiteral("tiny-random.bin"));
    if (!test::TinyWhisperModel().write(generated))
        return 1;
    for (const int threads : {1, WhisperSpeech::defaultThreads()})
        measure("generated model (random weights)", generated, audio, decoder, threads);
    // The temporaries behind qPrintable last until the call returns, so the name stays valid
    // throughout measure.
    if (argc > 1)
        for (const int threads : {1, WhisperSpeech::defaultThreads()})
            measure(qPrintable(QFileInfo(QString::fromLocal8Bit(argv[1])).fileName()), QString::fromLocal8Bit(argv[1]),
                    audio, decoder, threads);
    return 0;
}
