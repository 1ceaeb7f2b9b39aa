// CPU used by recording: the microphone at 44.1 kHz, the AAC encoder and the 30 Hz meter, while
// the test desktop's pipe microphone is fed speech at real time.
//   bench_recording_cpu [SECONDS]      (run under scripts/test-desktop start pulse)
#include "audio/Recorder.h"
#include "common/AppFolder.h"
#include "platform/ffmpeg/AacEncoder.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qtmedia/QtAudioCapture.h"

#include "support/MicrophoneFeed.h"
#include "support/WaitUntil.h"

#include "CpuTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace blumo;
using bench::cpuSeconds;

// Speech is prepared first and the recorder started next; only then are both clocks read, so
// set-up stays out of the figures. Returns 1 without a microphone or when recording does not
// begin.
int main(int argc, char** argv)
{
    // Qt Multimedia picks its backend from this variable when it first loads, so it has to be set
    // before any capture object exists.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (test::MicrophoneFeed::fifo().isEmpty()) {
        std::fprintf(stderr, "no test microphone: source the test desktop's env first\n");
        return 1;
    }
    QTemporaryDir home;
    // Set before the recorder is built, so a data folder looked up through this variable lies in
    // the temporary directory and goes with it.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());

    QByteArray speech;
    while (test::MicrophoneFeed::seconds(speech) < seconds)
        speech += test::MicrophoneFeed::speech(QStringLiteral("Plan a trip to the mountains in June, and bring a map."))
            + test::MicrophoneFeed::silence(0.5);
    // The loop overshoots by up to one sentence and its pause, so the surplus is cut. Clearing the
    // lowest bit keeps 16-bit samples whole: 88201 bytes would become 88200.
    speech.truncate(qsizetype(seconds * test::MicrophoneFeed::bytesPerSecond) & ~qsizetype(1));

    QtAudioCapture capture;
    AacEncoder encoder;
    QtScheduler scheduler;
    Recorder recorder{capture, capture, encoder, scheduler};
    // Empty means no answer yet; a refusal and a ten-second timeout both end in the error below.
    std::optional<bool> began;
    recorder.start([&](bool b) { began = b; });
    test::waitUntil([&] { return began.has_value(); }, 10000);
    if (!began.value_or(false)) {
        std::fprintf(stderr, "the recorder did not start\n");
        return 1;
    }
    const double cpu = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    int levelChanges = 0;
    QObject::connect(&recorder, &Recorder::levelChanged, [&] { ++levelChanges; });
    test::MicrophoneFeed::feed(speech);
    // Feeding can finish before the recorder has taken in the last audio. With 10 seconds asked
    // for, 9.95 is enough, and the wait gives up after five more.
    test::waitUntil([&] { return recorder.elapsed() >= seconds - 0.05; }, 5000);
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    // Read before stop(), so the cost of closing the recording is not counted.
    const double cpuUsed = cpuSeconds() - cpu;
    const std::optional<QString> name = recorder.stop();

    std::printf("recorded %.2f s in %.2f s; %d level updates\n", recorder.elapsed(), wallSeconds, levelChanges);
    // For example, 0.2 s of processor over 10 s of wall time prints 2.00 %.
    std::printf("CPU: %.3f s, %.2f %% of one core\n", cpuUsed, 100.0 * cpuUsed / wallSeconds);
    if (name)
        std::printf("file: %.1f KB for %.1f s\n",
                    double(QFile(recordingsFolder() + QLatin1Char('/') + *name).size()) / 1024.0, recorder.elapsed());
    return 0;
}
