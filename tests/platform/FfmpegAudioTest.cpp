/*
 * Encodes a generated tone to AAC, decodes it again and compares length and loudness, since a
 * lossy codec does not give the same samples back. The remaining tests hand the decoder and the
 * duration reader files that are missing, empty, foreign or cut short, and the encoder targets it
 * cannot write. All files live in a temporary folder that goes away with the fixture.
 */
#include "platform/ffmpeg/AacEncoder.h"
#include "platform/ffmpeg/AudioDuration.h"
#include "platform/ffmpeg/FfmpegDecoder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace blumo;

namespace {

// Amplitude 1 is full scale. The length is seconds times rate, so 2.5 s at 44100 gives 110250
// samples.
std::vector<float> sine(double seconds, double hz, float amplitude, int rate = 44100)
{
    std::vector<float> s(size_t(seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return s;
}

// The result and the samples are kept apart, so a test can see that a failed decode also delivered
// nothing.
struct Decoded {
    bool ok = false;
    std::vector<qint16> samples;
};

Decoded decode(const QString& path)
{
    Decoded d;
    // The decoder hands over the sound piece by piece. Each piece is copied, so nothing depends on
    // the span after the callback returns.
    d.ok = FfmpegDecoder().decodeMono16(
        path, 16000, [&](std::span<const qint16> s) { d.samples.insert(d.samples.end(), s.begin(), s.end()); });
    return d;
}

// Loudness on a scale where 1 is full: a sine of amplitude 0.5 gives about 0.354. The sum is a
// double because the squares of a few loud samples already overflow 32 bits. No samples give 0
// instead of a division by zero.
double rms(const std::vector<qint16>& s)
{
    double sum = 0;
    for (const qint16 v : s)
        sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size())) / 32768.0;
}

class FfmpegAudioTest : public testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // A recording made the way the recorder makes one: odd-sized chunks, paused in the middle.
    QString record(const char* name, double seconds)
    {
        // The encoder is a temporary that is gone after this line, so the writer has to work
        // without it.
        auto writer = AacEncoder().create(path(name), 44100);
        EXPECT_TRUE(writer);
        const std::vector<float> tone = sine(seconds, 440, 0.5f);
        // 777 does not fit AAC's frames of 1024 samples, so the writer must carry leftovers from
        // call to call. For 2.5 s the last chunk has 693 samples.
        for (size_t at = 0; at < tone.size(); at += 777)
            EXPECT_TRUE(writer->write(std::span(tone).subspan(at, std::min<size_t>(777, tone.size() - at))));
        EXPECT_TRUE(writer->finish());
        EXPECT_FALSE(writer->write(std::span(tone).first(10))) << "a finished file takes no more";
        return path(name);
    }

    QTemporaryDir dir;
};

TEST_F(FfmpegAudioTest, GIVEN_samples_WHEN_encoded_THEN_an_m4a_of_that_length_that_decodes_back)
{
    const QString file = record("tone.m4a", 2.5);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first four bytes hold the size of the box and are skipped; its type and brand follow.
    EXPECT_EQ(f.read(12).mid(4, 7), QByteArray("ftypM4A")) << "an MPEG-4 audio file";
    EXPECT_NEAR(audioFileDuration(file), 2.5, 0.03);

    const Decoded d = decode(file);
    ASSERT_TRUE(d.ok);
    // 2.5 s at 16 kHz is 40000 samples. The tolerance of 0.03 s, 480 samples, leaves room for the
    // codec's padding.
    EXPECT_NEAR(double(d.samples.size()) / 16000, 2.5, 0.03);
    EXPECT_NEAR(rms(d.samples), 0.5 / std::sqrt(2.0), 0.03);
}

TEST_F(FfmpegAudioTest, GIVEN_files_that_are_not_audio_THEN_decoding_says_so)
{
    // Opening for writing is enough to create the file with no bytes in it, and the temporary
    // closes it at once.
    QFile(path("empty.m4a")).open(QIODevice::WriteOnly);
    QFile text(path("notes.m4a"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Plain text under an audio name: the content has to decide, not the extension.
    text.write(QByteArray("buy milk, call Ana, plant tulips\n").repeated(200));
    text.close();
    // Cut before the index at its end: the container cannot be read.
    QFile whole(record("whole.m4a", 2.0));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(path("cut.m4a"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(whole.size() / 2));
    cut.close();

    for (const char* name : {"missing.m4a", "empty.m4a", "notes.m4a", "cut.m4a"}) {
        const Decoded d = decode(path(name));
        EXPECT_FALSE(d.ok) << name;
        EXPECT_TRUE(d.samples.empty()) << name;
        EXPECT_EQ(audioFileDuration(path(name)), 0) << name;
    }
}

TEST_F(FfmpegAudioTest, GIVEN_a_truncated_wav_THEN_what_is_there_is_read)
{
    QFile wav(path("speech.wav"));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    // The header announces 64000 bytes of sound, but only 32000 follow.
    const quint32 dataBytes = 32000 * 2; // the header promises two seconds at 16 kHz
    QByteArray header("RIFF");
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    header += le32(36 + dataBytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2)
        + le16(16) + "data" + le32(dataBytes);
    wav.write(header);
    wav.write(QByteArray(16000 * 2, '\x10')); // only one second is there
    wav.close();
    const Decoded d = decode(path("speech.wav"));
    // A WAV file has its format at the front, so unlike the cut m4a it can be read up to where it
    // ends.
    EXPECT_TRUE(d.ok);
    EXPECT_NEAR(double(d.samples.size()), 16000, 200);
}

TEST_F(FfmpegAudioTest, GIVEN_a_folder_that_does_not_exist_THEN_no_writer_and_no_file)
{
    EXPECT_FALSE(AacEncoder().create(path("nowhere/x.m4a"), 44100));
    // A rate of 0 is refused as well, and the refusal must not leave an empty file behind.
    EXPECT_FALSE(AacEncoder().create(path("zero.m4a"), 0));
    EXPECT_FALSE(QFile::exists(path("zero.m4a")));
}

} // namespace
