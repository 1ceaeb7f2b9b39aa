/*
 * Derives the locale, the problem text and the preferred whisper engine from the settings, and
 * does so again on each reload, while the PocketSphinx engine made at construction stays as the
 * fallback.
 */
#include "app/SpeechEngines.h"

#include "app/SpeechModels.h"
#include "common/RunLog.h"
#include "platform/modules/OnFirstUse.h"

namespace blumo {

// choice_ is built from *pocketSphinx_, so pocketSphinx_ must stay declared before it in the
// class.
SpeechEngines::SpeechEngines(const Settings& settings, AudioDecoder& decoder)
    : settings_(settings), decoder_(decoder), pocketSphinx_(pocketSphinxOnFirstUse(settings, decoder)),
      choice_(*pocketSphinx_)
{
    reload();
}

void SpeechEngines::reload()
{
    const QString language = speechLanguage(settings_);
    locale_ = language == QLatin1String("auto") || language.isEmpty() ? QLocale::system() : QLocale(language);
    const ChosenSpeech chosen = chosenSpeech(settings_);
    problem_ = chosen.problem;
    if (!problem_.isEmpty())
        runLog(QStringLiteral("speech: ") + problem_);
    if (!chosen.model) {
        // An earlier reload may have preferred a whisper model, so that preference is cleared
        // here.
        choice_.prefer(nullptr, {});
        return;
    }
    const SpeechModel& m = *chosen.model;
    choice_.prefer(whisperOnFirstUse(WhisperModelFile{installedPath(m), m.sha1, m.size, m.multilingual()}, decoder_,
                                     language == QLatin1String("auto") ? language : QString()),
                   m.name);
}

QString SpeechEngines::inUse() const
{
    const QString whisper = choice_.preferredInUse();
    return whisper.isEmpty() ? pocketSphinxName : QStringLiteral("whisper ") + whisper;
}

} // namespace blumo
