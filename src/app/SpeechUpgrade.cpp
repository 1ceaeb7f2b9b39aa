/*
 * Downloads the whisper model that fits the language, then writes its name to the settings and
 * reloads the engines. start() sets the download going, and its progress and outcome arrive
 * through two callbacks that report by tell(). download_ marks a running upgrade, and the finish
 * callback empties it, so start() can be called again after a failure.
 */
#include "app/SpeechUpgrade.h"

#include "common/RunLog.h"

namespace blumo {

SpeechUpgrade::SpeechUpgrade(Settings& settings, SpeechEngines& engines, QObject* parent)
    : QObject(parent), settings_(settings), engines_(engines)
{
}

SpeechUpgrade::~SpeechUpgrade() = default;

// Only the exact code "en" gets base.en; "auto" gets base.
QString SpeechUpgrade::modelName() const
{
    return speechLanguage(settings_) == QLatin1String("en") ? QStringLiteral("base.en") : QStringLiteral("base");
}

void SpeechUpgrade::start()
{
    if (download_)
        return;
    const SpeechCatalog catalog = SpeechCatalog::load(settings_);
    const SpeechModel* model = catalog.find(modelName());
    if (!model) {
        tell(catalog.problem.isEmpty() ? QStringLiteral("the speech catalog has no %1 model").arg(modelName())
                                       : catalog.problem);
        return;
    }
    runLog(QStringLiteral("speech: getting %1").arg(model->name));
    shownPercent_ = -1;
    download_ = std::make_unique<ModelDownload>(*model, speechModelsFolder());
    // name is copied because model points into the local catalog, which ends with start().
    download_->onProgress = [this, name = model->name](qint64 have, qint64 total) {
        const int percent = total > 0 ? int(100 * have / total) : 0;
        // Whole-number division puts percents in steps of five: after 5, 7 stays silent and 10 is
        // told.
        if (percent / 5 != shownPercent_ / 5) {
            shownPercent_ = percent;
            tell(QStringLiteral("getting better speech recognition\u2026 %1 %").arg(percent));
        }
    };
    download_->onFinished = [this, name = model->name](const QString& problem) {
        // The download object is still on the stack of its own callback: let it go afterwards.
        download_.release()->deleteLater();
        runLog(QStringLiteral("speech: %1 %2").arg(name, problem.isEmpty() ? QStringLiteral("installed") : problem));
        if (!problem.isEmpty()) {
            tell(problem);
            return;
        }
        // The setting is written first because reload() reads it to choose the engine.
        speechModelSetting.write(settings_, name);
        engines_.reload();
        tell(QStringLiteral("blumo now listens with whisper %1").arg(name));
    };
    tell(QStringLiteral("getting better speech recognition\u2026"));
    download_->start();
}

void SpeechUpgrade::tell(const QString& line)
{
    if (onStatus)
        onStatus(line);
}

} // namespace blumo
