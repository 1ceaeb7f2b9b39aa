/*
 * Transcribes either one file for the terminal or the ideas in the jar that still lack words. Both
 * paths build a scheduler, a runner and an engine on the stack, hand over the audio and then sit
 * in the Qt event loop until a callback calls exit(). The single file uses the engines the
 * settings choose, while the retry runs PocketSphinx through a queue and also writes its results
 * to the store and the retry record.
 */
#include "app/TranscribeCommand.h"

#include "app/JarWiring.h"
#include "app/SingleInstance.h"
#include "app/SpeechEngines.h"
#include "audio/TranscriptionQueue.h"
#include "audio/TranscriptionRetries.h"
#include "audio/TranscriptionRunner.h"
#include "jar/Store.h"
#include "model/BlumoModel.h"
#include "platform/modules/OnFirstUse.h"
#include "platform/qt/JsonSettings.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtScheduler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace blumo::cli {

namespace {

const QString usage = QStringLiteral("usage: blumo transcribe FILE [--json] | --retry-all");
const QString retryAllMessage = QStringLiteral("retry-all");

QJsonObject describe(const QString& file, const TranscriptionRunner::Transcript& t)
{
    QJsonArray attempts;
    for (const auto& a : t.attempts) {
        QJsonObject attempt{{QStringLiteral("locale"), a.locale},
                            {QStringLiteral("onDevice"), a.onDevice},
                            {QStringLiteral("characters"), qint64(a.characters)}};
        if (a.error)
            attempt.insert(QStringLiteral("error"), *a.error);
        attempts.append(attempt);
    }
    return {{QStringLiteral("file"), file},
            {QStringLiteral("text"), t.text},
            {QStringLiteral("authorized"), t.authorized},
            {QStringLiteral("attempts"), attempts}};
}

// Why there are no words, when something went wrong rather than nothing was said.
QString failure(const TranscriptionRunner::Transcript& t)
{
    if (!t.authorized)
        return QStringLiteral("speech recognition is turned off (the setting speech.enabled is false)");
    if (t.attempts.isEmpty())
        return QStringLiteral("no speech recognizer for this language");
    // One attempt without an error means the recognizer ran and found no words, which is silence
    // and not a failure, so the reason stays empty. Past the loop every attempt has failed, and
    // the first one's error speaks for all.
    for (const auto& a : t.attempts)
        if (!a.error)
            return {};
    return t.attempts.first().error.value_or(QString());
}

// Every spoken idea still waiting for its words, those resting after three launches without
// words included, one at a time; a line for each as it is done.
int retryAll(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The running companion holds the jar and its queue: it does the work, behind any new take.
    SingleInstance instance;
    if (!instance.claim(retryAllMessage)) {
        out(QStringLiteral("blumo is running; it transcribes every idea still waiting for its words"));
        return 0;
    }
    JsonSettings settings;
    QtClock clock;
    QtScheduler mainThread;
    LinuxJar linuxJar(settings, clock, mainThread);
    // The factory must be in place before the first Store::shared() below. It refers to linuxJar,
    // which therefore has to be alive whenever the store is opened.
    Store::setSharedFactory([&] { return linuxJar.open(); });
    DecoderOnFirstUse decoder;
    const std::unique_ptr<SpeechRecognition> speech = pocketSphinxOnFirstUse(settings, decoder);
    TranscriptionRunner runner(*speech, mainThread);
    TranscriptionQueue queue(runner);
    TranscriptionRetries retries(settings, Store::shared().recordingsFolder());

    int waiting = 0;
    int done = 0;
    int heard = 0;
    for (const MacIdea& idea : Store::shared().ideas()) {
        if (!BlumoModel::awaitsWords(idea))
            continue;
        ++waiting;
        // Copies for the callback, which captures them by value because they end with this pass of
        // the loop.
        const QUuid id = idea.id;
        const QString file = *idea.audioFile;
        queue.add(Store::shared().recordingsFolder() + QLatin1Char('/') + file, TranscriptionQueue::Priority::retry,
                  [&, id, file](const TranscriptionRunner::Transcript& t) {
                      // An empty transcript counts as a failed try in the retry record, whether
                      // the engine failed or nobody spoke.
                      if (t.text.isEmpty()) {
                          retries.failed(file);
                      } else {
                          retries.succeeded(file);
                          ++heard;
                      }
                      // The idea is updated with an empty text too, not only when words came.
                      Store::shared().update(id, BlumoModel::wordsArrived(t.text));
                      out(QStringLiteral("%1: %2").arg(file, t.text.isEmpty() ? QStringLiteral("no words") : t.text));
                      // With three ideas waiting, the third callback brings done to 3 and ends the
                      // event loop.
                      if (++done == waiting)
                          app.exit(0);
                  });
    }
    // With nothing queued no callback would ever call exit(), so exec() must not be entered.
    if (waiting == 0) {
        out(QStringLiteral("no idea is waiting for its words"));
        return 0;
    }
    app.exec();
    out(QStringLiteral("%1 of %2 ideas have their words").arg(heard).arg(waiting));
    // Ideas left without words do not make the command fail.
    return 0;
}

} // namespace

// Returns 2 for wrong usage, 1 for an unreadable file or a failed transcription, and 0 otherwise,
// silence included.
int transcribeCommand(int argc, char** argv, Arguments args)
{
    if (args.flag(QStringLiteral("--retry-all"))) {
        if (!args.rest().isEmpty()) {
            err(QStringLiteral("transcribe: %1").arg(usage));
            return 2;
        }
        return retryAll(argc, argv);
    }
    const bool json = args.flag(QStringLiteral("--json"));
    const QStringList rest = args.rest();
    // A leftover word starting with "--" is taken for an unknown option; a file of such a name can
    // be given as "./--name".
    if (rest.size() != 1 || rest.first().startsWith(QLatin1String("--"))) {
        err(QStringLiteral("transcribe: %1").arg(usage));
        return 2;
    }
    const QFileInfo file(rest.first());
    if (!file.isFile() || !file.isReadable()) {
        err(QStringLiteral("transcribe: cannot read %1: %2")
                .arg(rest.first(),
                     file.exists() ? QStringLiteral("not a readable file") : QStringLiteral("no such file")));
        return 1;
    }

    QCoreApplication app(argc, argv);
    JsonSettings settings;
    DecoderOnFirstUse decoder;
    SpeechEngines engines(settings, decoder);
    // The user learns in one line when the chosen model is not the one that listens.
    if (!engines.problem().isEmpty())
        err(QStringLiteral("transcribe: %1; pocketsphinx listens instead").arg(engines.problem()));
    engines.speech().onProblem = [](const QString& line) { err(QStringLiteral("transcribe: %1").arg(line)); };
    QtScheduler mainThread;
    TranscriptionRunner runner(engines.speech(), mainThread);
    runner.currentLocale = [locale = engines.locale()] { return locale; };
    int status = 0;
    runner.transcribe(file.absoluteFilePath(), [&](const TranscriptionRunner::Transcript& t) {
        // The JSON is printed even on failure, and the reason follows separately with status 1.
        // Silence keeps status 0: with --json the empty text tells it, otherwise a line does.
        const QString problem = t.text.isEmpty() ? failure(t) : QString();
        if (json)
            out(QString::fromUtf8(QJsonDocument(describe(rest.first(), t)).toJson(QJsonDocument::Compact)));
        else if (!t.text.isEmpty())
            out(t.text);
        if (!problem.isEmpty()) {
            err(QStringLiteral("transcribe: %1").arg(problem));
            status = 1;
        } else if (t.text.isEmpty() && !json) {
            err(QStringLiteral("transcribe: no words heard in %1").arg(rest.first()));
        }
        app.exit(status);
    });
    // exec() returns the status the callback gave to exit().
    return app.exec();
}

} // namespace blumo::cli
