// Word error rate of PocketSphinx as it was and as it is tuned now, on people reading (the
// LibriVox passages of Debian's pocketsphinx-testdata, and the old noisy recording that ships with
// whisper.cpp's sources) and on flite's synthetic voice with the speech starting at the very
// first sample (the idea sentences of the transcription test).
//   bench_speech_accuracy [-- DECODER OPTIONS…]   extra options are tried as a third setup
#include "platform/ffmpeg/FfmpegDecoder.h"
#include "platform/pocketsphinx/PocketSphinxSpeech.h"

#include "fakes/FakeSettings.h"
#include "support/MicrophoneFeed.h"
#include "support/Recognition.h"
#include "support/WordErrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace blumo;

namespace {

// An audio file and the reference text its transcript is scored against.
struct Sample {
    QString path;
    QString words;
};

// Blocks until recognition ends. A failure comes back as its description in angle brackets, so it
// is scored as wrong words instead of stopping the run. An outcome without a result must carry an
// error, since that is dereferenced unchecked.
QString transcribe(SpeechRecognizer& recognizer, const QString& path)
{
    const test::SpeechOutcome heard = test::startRecognition(recognizer, path, false).get();
    return heard.result ? heard.result->formattedString : QStringLiteral("<%1>").arg(heard.error->localizedDescription);
}

// An unreadable transcription file gives an empty list, which main reports and then skips.
QList<Sample> librivox()
{
    const QString folder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");
    QFile file(folder + QStringLiteral("/transcription"));
    QList<Sample> samples;
    if (!file.open(QIODevice::ReadOnly))
        return samples;
    // A line such as "<s> he was here </s> (part-01)" gives the words "he was here" and the file
    // part-01.wav in the same folder. Lines of another shape are passed over.
    static const QRegularExpression line(QStringLiteral("^<s> (.*) </s> \\((.*)\\)$"));
    for (const QString& l : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (const auto m = line.match(l.trimmed()); m.hasMatch())
            samples.append({folder + QLatin1Char('/') + m.captured(2) + QStringLiteral(".wav"), m.captured(1)});
    return samples;
}

// Puts a 44-byte header before raw mono 16-bit samples at 16000 Hz, hence 32000 bytes a second and
// 2 bytes a frame. The RIFF size leaves out its own first 8 bytes: 32000 bytes of sound give 32036
// there and a file of 32044.
QByteArray wav(const QByteArray& pcm)
{
    // Both helpers copy the number as it lies in memory, so the header is right on a little-endian
    // host, the order WAV requires.
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    return QByteArray("RIFF") + le32(36 + quint32(pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(16000)
        + le32(32000) + le16(2) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}

// flite's sentences with their leading quiet cut away, so the first word starts at once.
QList<Sample> syntheticFromFirstSample(const QString& sentencesFile, const QTemporaryDir& dir)
{
    QFile file(sentencesFile);
    QList<Sample> samples;
    if (!file.open(QIODevice::ReadOnly))
        return samples;
    for (const QString& sentence : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QByteArray pcm = test::MicrophoneFeed::speech(sentence);
        const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
        qsizetype first = 0;
        // The first sample with an amplitude of 500 or more counts as the start of speech. If none
        // reaches it, everything is removed below and the sentence is skipped as empty.
        while (first < pcm.size() / 2 && std::abs(s[first]) < 500)
            ++first;
        // The index counts samples and remove() counts bytes, hence the doubling. The pointer s
        // must not be used after this, as the buffer may have moved.
        pcm.remove(0, first * 2);
        // Numbered by the samples kept so far, so a skipped sentence leaves no gap and its number
        // is used again. The file is flushed and closed when out goes out of scope, before
        // anything reads it.
        const QString path = dir.filePath(QStringLiteral("%1.wav").arg(samples.size()));
        QFile out(path);
        if (pcm.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(wav(pcm)) < 0)
            continue;
        samples.append({path, sentence});
    }
    return samples;
}

// Running totals for one set; the rate is a percentage, and 0 when there were no words.
struct Score {
    int errors = 0;
    int words = 0;
    double rate() const { return words ? 100.0 * errors / words : 0; }
};

// Runs the samples one after another through one recognizer and pools the counts, so long passages
// weigh more than short ones. One error in 10 words and 9 in 30 make 10 in 40, or 25 %, not the 20
// % that averaging the two rates would give.
Score score(PocketSphinxSpeech& speech, const QList<Sample>& samples, bool verbose)
{
    const auto recognizer = speech.recognizer(QLocale(QStringLiteral("en_US")));
    Score total;
    for (const Sample& s : samples) {
        const QString heard = transcribe(*recognizer, s.path);
        const QStringList ref = test::words(s.words);
        const int errors = test::wordErrors(ref, test::words(heard));
        total.errors += errors;
        total.words += int(ref.size());
        if (verbose)
            std::printf("    %2d/%2lld  %s\n", errors, static_cast<long long>(ref.size()), qPrintable(heard));
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList extra;
    for (int i = 1; i < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) != QLatin1String("--"))
            extra << QString::fromLocal8Bit(argv[i]);

    // Holds the synthetic WAV files, so it must outlive the scoring loop at the end of main.
    QTemporaryDir dir;
    struct Set {
        const char* name;
        QList<Sample> samples;
    };
    // The order matters: the checks below reach the LibriVox set as index 0 and the old recording
    // as index 1.
    std::vector<Set> sets{
        {"LibriVox read passages", librivox()},
        {"old noisy recording (jfk)",
         {{QStringLiteral(BLUMO_BENCH_JFK),
           QStringLiteral("and so my fellow americans ask not what your country can do for you ask what you "
                          "can do for your country")}}},
        {"flite, speech from the first sample", syntheticFromFirstSample(QStringLiteral(BLUMO_BENCH_SENTENCES), dir)}};
    if (sets[0].samples.isEmpty())
        std::fprintf(stderr, "no LibriVox passages: install pocketsphinx-testdata\n");
    // An emptied set is skipped in the loop, so a missing recording does not count as errors.
    if (!QFile::exists(sets[1].samples.first().path))
        sets[1].samples.clear();

    struct Setup {
        const char* name;
        PocketSphinxSpeech::Tuning tuning;
    };
    std::vector<Setup> setups{{"before tuning", PocketSphinxSpeech::Tuning::untuned()}, {"tuned", {}}};
    if (!extra.isEmpty()) {
        // Starts from the default tuning, the same as the second setup, and replaces only its
        // options with those from the command line.
        PocketSphinxSpeech::Tuning tried;
        tried.options = extra;
        setups.push_back({"tuned, with the options given", tried});
    }

    FfmpegDecoder decoder;
    test::FakeSettings settings;
    // Being set is enough, even to an empty value; each transcript is then printed with its
    // errors.
    const bool verbose = qEnvironmentVariableIsSet("BLUMO_BENCH_VERBOSE");
    for (const Setup& setup : setups) {
        // The tuning is handed over at construction, so each setup gets its own object and loads
        // the model anew. A failed load ends the whole run.
        PocketSphinxSpeech speech(settings, decoder, PocketSphinxSpeech::defaultModelFolder(), setup.tuning);
        if (!speech.loadModel()) {
            std::fprintf(stderr, "the speech model could not be loaded\n");
            return 1;
        }
        std::printf("%s:\n", setup.name);
        for (const Set& set : sets) {
            if (set.samples.isEmpty())
                continue;
            const Score s = score(speech, set.samples, verbose);
            std::printf("  %-38s word error rate %5.1f %% (%d errors in %d words, %lld files)\n", set.name, s.rate(),
                        s.errors, s.words, static_cast<long long>(set.samples.size()));
        }
    }
    return 0;
}
