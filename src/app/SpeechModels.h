#pragma once

#include "platform/Settings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace blumo {

// The speech engine the user chose: a catalog model's name, or "pocketsphinx".
inline const SettingKey<QString> speechModelSetting{"speech.model", QStringLiteral("pocketsphinx")};
// Another catalog file in the same format (a company mirror); empty for the one blumo ships.
inline const SettingKey<QString> speechCatalogSetting{"speech.catalog", QString()};
// The language spoken to a multilingual model: a language code ("de"), or "auto". Absent means
// the user's locale's language.
inline const SettingKey<QString> speechLanguageSetting{"speech.language", QString()};

inline const QString pocketSphinxName = QStringLiteral("pocketsphinx");

// One model of the catalog.
struct SpeechModel {
    QString name;
    // A bare file name inside the models folder.
    QString file;
    QString url;
    qint64 size = 0;
    QString sha1;
    QStringList languages;

    bool multilingual() const { return languages.size() > 1; }
    friend bool operator==(const SpeechModel&, const SpeechModel&) = default;
};

// The known models, or why the catalog cannot be used.
struct SpeechCatalog {
    QList<SpeechModel> models;
    QString problem;

    // Reads a catalog: a JSON array of model objects. Anything unsafe or unclear refuses the
    // whole file, with the reason: a name or file that could leave the models folder, a URL
    // that is not HTTPS (plain HTTP only for this computer), a bad size or checksum.
    static SpeechCatalog parse(const QByteArray& json);
    // The catalog the settings name, or the one shipped with blumo.
    static SpeechCatalog load(const Settings& settings);

    const SpeechModel* find(const QString& name) const;
};

// The user's language for speech: the setting, or the locale's language code.
QString speechLanguage(const Settings& settings);

// $XDG_DATA_HOME/Blumo/Models, where downloaded models live.
QString speechModelsFolder();
// Where a catalog model lives once installed.
QString installedPath(const SpeechModel& model);
// Whether the model's file is in place with its full size (its checksum was checked on arrival
// and is checked again before it is loaded).
bool isInstalled(const SpeechModel& model);

// The model to transcribe with: the chosen one when it is in the catalog and installed; none
// means PocketSphinx. problem tells why a chosen model is not used.
struct ChosenSpeech {
    std::optional<SpeechModel> model;
    QString problem;
};
ChosenSpeech chosenSpeech(const Settings& settings);

// How fast a model transcribes next to base.en, from its size ("4×", "1×", "0.3×").
QString relativeSpeed(const SpeechModel& model);
// "75 MB", "1.5 GB".
QString diskSize(qint64 bytes);

} // namespace blumo
