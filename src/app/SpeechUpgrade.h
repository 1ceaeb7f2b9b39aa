#pragma once

#include "app/ModelDownload.h"
#include "app/SpeechEngines.h"

#include <QObject>

#include <functional>
#include <memory>

namespace blumo {

// "get better speech recognition…": fetches the whisper model that suits the user's language
// (base.en for English, base otherwise), then transcribes with it. The same download as
// `blumo speech get`; what happens is told in short lines for the user.
class SpeechUpgrade : public QObject {
    Q_OBJECT
public:
    SpeechUpgrade(Settings& settings, SpeechEngines& engines, QObject* parent = nullptr);
    ~SpeechUpgrade() override;

    // The model it would fetch; empty when the catalog offers none for the language.
    QString modelName() const;
    bool running() const { return download_ != nullptr; }
    void start();

    // Lines for the user: progress, then the outcome.
    std::function<void(const QString& line)> onStatus;

private:
    void tell(const QString& line);

    Settings& settings_;
    SpeechEngines& engines_;
    std::unique_ptr<ModelDownload> download_;
    int shownPercent_ = -1;
};

} // namespace blumo
