#include "app/TranscribeCommand.h"

#include "app/SpeechEngines.h"

#include "audio/TranscriptionRunner.h"
#include "platform/ffmpeg/FfmpegDecoder.h"
#include "platform/qt/JsonSettings.h"
#include "platform/qt/QtScheduler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace blumo::cli {

namespace {

const QString usage = QStringLiteral("usage: blumo transcribe FILE [--json]");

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
    for (const auto& a : t.attempts)
        if (!a.error)
            return {};
    return t.attempts.first().error.value_or(QString());
}

} // namespace

int transcribeCommand(int argc, char** argv, Arguments args)
{
    const bool json = args.flag(QStringLiteral("--json"));
    const QStringList rest = args.rest();
    if (rest.size() != 1 || rest.first().startsWith(QLatin1String("--"))) {
        err(QStringLiteral("transcribe: %1").arg(usage));
        return 2;
    }
    const QFileInfo file(rest.first());
    if (!file.isFile() || !file.isReadable()) {
        err(QStringLiteral("transcribe: cannot read %1: %2")
                .arg(rest.first(), file.exists() ? QStringLiteral("not a readable file") : QStringLiteral("no such file")));
        return 1;
    }

    QCoreApplication app(argc, argv);
    JsonSettings settings;
    FfmpegDecoder decoder;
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
    return app.exec();
}

} // namespace blumo::cli
