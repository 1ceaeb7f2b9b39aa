/*
 * Writes small files into a temporary home and checks the length in seconds that is read from
 * each. The WAV bytes are built by hand, so the expected length follows from the frame count and
 * the rate alone.
 */
#include "platform/ffmpeg/AudioDuration.h"

#include "support/TempHome.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace blumo;

namespace {

// A mono 16-bit PCM WAV file of `frames` silent sample frames at `rate`.
QByteArray wav(quint32 rate, quint32 frames)
{
    QByteArray b;
    auto u32 = [&](quint32 v) {
        char x[4];
        qToLittleEndian(v, x);
        b.append(x, 4);
    };
    auto u16 = [&](quint16 v) {
        char x[2];
        qToLittleEndian(v, x);
        b.append(x, 2);
    };
    b.append("RIFF");
    // The size leaves out the first 8 bytes: 36 bytes of header remain, plus 2 per frame, so 12000
    // frames give 24036.
    u32(36 + frames * 2);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    b.append("data");
    u32(frames * 2);
    b.append(QByteArray(int(frames * 2), '\0'));
    return b;
}

} // namespace

TEST(AudioFileDuration, GIVEN_files_THEN_the_length_is_frames_over_rate_and_anything_unreadable_is_zero)
{
    test::TempHome home;
    // 12000 frames at 8000 per second last 1.5 s. The cut to 20 bytes ends just before the format
    // fields, so no rate can be read.
    const std::pair<QByteArray, double> cases[] = {
        {wav(8000, 12000), 1.5},
        {wav(44100, 0), 0},
        {QByteArray("not audio at all"), 0},
        {wav(8000, 12000).left(20), 0},
    };
    int n = 0;
    for (const auto& [bytes, seconds] : cases) {
        const QString path = home.path() + QStringLiteral("/%1.wav").arg(n++);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The counter has already moved on, so a failure printed as 1 is about 0.wav.
        EXPECT_NEAR(audioFileDuration(path), seconds, 0.001) << n;
    }
    EXPECT_EQ(audioFileDuration(home.path() + QStringLiteral("/missing.m4a")), 0);
    EXPECT_EQ(audioFileDuration(home.path()), 0);
}
