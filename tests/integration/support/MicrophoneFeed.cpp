/*
 * Produces raw 16-bit mono samples and plays them into a FIFO at a chosen pace. speech, silence
 * and tone return the same format, so their results can be joined before feed writes them to a
 * temporary file and lets pv pass it on.
 */
#include "MicrophoneFeed.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

namespace blumo::test {

QString MicrophoneFeed::fifo()
{
    return qEnvironmentVariable("BLUMO_TEST_MIC_FIFO");
}

QByteArray MicrophoneFeed::speech(const QString& text)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    QProcess flite;
    // flite writes a WAV file, which sox then resamples to bare samples on its standard output.
    flite.start(
        QStringLiteral("flite"),
        {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text, QStringLiteral("-o"), wav});
    if (!flite.waitForFinished(30000) || flite.exitCode() != 0)
        return {};
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {wav, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"), QStringLiteral("1"),
               QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed"),
               QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-")});
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return {};
    return sox.readAllStandardOutput();
}

QByteArray MicrophoneFeed::silence(double seconds)
{
    // Whole samples are counted before doubling, so a sample is never split: 0.5 s is 8000
    // samples, 16000 bytes.
    return QByteArray(qsizetype(std::lround(seconds * rate)) * 2, '\0');
}

QByteArray MicrophoneFeed::tone(double hz, double seconds, double amplitude)
{
    const qsizetype count = qsizetype(std::lround(seconds * rate));
    QByteArray pcm(count * 2, '\0');
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    // Amplitude has to stay within 1, or the product no longer fits qint16.
    for (qsizetype i = 0; i < count; ++i)
        samples[i] = qint16(std::lround(32767.0 * amplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
    return pcm;
}

bool MicrophoneFeed::feed(const QByteArray& pcm, double speed)
{
    if (fifo().isEmpty())
        return false;
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("feed.raw"));
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly) || file.write(pcm) != pcm.size())
        return false;
    // Flushes what QFile still buffers; pv opens the file by name.
    file.close();
    // pv paces the bytes; the FIFO takes them as a microphone would deliver them.
    QProcess pv;
    pv.setStandardOutputFile(fifo(), QIODevice::Append);
    // The rate is in bytes per second: speed 2 gives 64000.
    pv.start(QStringLiteral("pv"), {QStringLiteral("-qL"), QString::number(qint64(bytesPerSecond * speed)), raw});
    if (!pv.waitForStarted(10000))
        return false;
    // Playing time plus ten seconds of slack: 5 s of sound at speed 2 gets 12500 ms. Speed must be
    // above 0.
    const int budget = int(seconds(pcm) / speed * 1000) + 10000;
    waitUntil([&] { return pv.state() == QProcess::NotRunning; }, budget);
    if (pv.state() != QProcess::NotRunning) {
        // Part of the sound may already be in the FIFO when false is returned.
        pv.kill();
        pv.waitForFinished(5000);
        return false;
    }
    return pv.exitStatus() == QProcess::NormalExit && pv.exitCode() == 0;
}

} // namespace blumo::test
