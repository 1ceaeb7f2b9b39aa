#pragma once

#include "context/SentenceEmbedding.h"

#include <QString>

#include <memory>

namespace blumo {

class UseLiteModel;
class WordPieceTokenizer;

// The English sentence embedding on this computer: the Universal Sentence Encoder lite weights
// shipped with blumo, run by our own code. The files are read on the first request, once; when
// they are missing or damaged there is no embedding (one run-log line says why) and every request
// answers nothing.
class UseLiteEmbedding : public SentenceEmbedding {
public:
    // The folder holds model.json, its weight shards and vocab.json.
    explicit UseLiteEmbedding(QString folder);
    ~UseLiteEmbedding() override;

    // The model folder inside the data folder; empty when it is not there.
    static QString installedFolder();

    std::optional<MeaningVector> vector(const QString& text) override;
    std::vector<std::optional<MeaningVector>> vectors(const QList<QString>& texts) override;
    // A digest of the model's description and vocabulary files; empty without them.
    QString identity() override;

    // Loads now rather than on the first request. False when there is no usable model.
    bool load();

private:
    QString folder_;
    bool tried_ = false;
    std::unique_ptr<WordPieceTokenizer> tokenizer_;
    std::unique_ptr<UseLiteModel> model_;
};

} // namespace blumo
