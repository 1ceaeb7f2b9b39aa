#include "context/UseLiteEmbedding.h"

#include "common/DataFiles.h"
#include "common/RunLog.h"
#include "context/UseLiteModel.h"
#include "context/WordPieceTokenizer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace blumo {

namespace {

const QString kFolder = QStringLiteral("embedding-en");
// vocab.json is about 200 KB; anything far larger is not a vocabulary.
constexpr qint64 kMaxVocabularyBytes = qint64(16) << 20;
// Token rows embedded in one pass at most.
constexpr std::size_t kRowsTogether = 96;

} // namespace

UseLiteEmbedding::UseLiteEmbedding(QString folder) : folder_(std::move(folder))
{
}

UseLiteEmbedding::~UseLiteEmbedding() = default;

QString UseLiteEmbedding::installedFolder()
{
    return dataFile(kFolder);
}

QString UseLiteEmbedding::identity()
{
    if (folder_.isEmpty())
        return {};
    // model.json names every weight with its shape and the shards' layout; with the vocabulary it
    // tells one release of the model from another without reading the weights.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const char* name : {"model.json", "vocab.json"}) {
        QFile file(QDir(folder_).filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxVocabularyBytes || !digest.addData(&file))
            return {};
    }
    return QStringLiteral("use-lite-en:") + QString::fromLatin1(digest.result().toHex().left(32));
}

bool UseLiteEmbedding::load()
{
    if (tried_)
        return model_ != nullptr;
    tried_ = true;

    QString error;
    if (folder_.isEmpty()) {
        runLog(QStringLiteral("sentence embedding: no model in the data folder, meaning is 0"));
        return false;
    }
    QFile vocabulary(QDir(folder_).filePath(QStringLiteral("vocab.json")));
    if (!vocabulary.open(QIODevice::ReadOnly) || vocabulary.size() > kMaxVocabularyBytes) {
        runLog(QStringLiteral("sentence embedding: cannot read %1, meaning is 0").arg(vocabulary.fileName()));
        return false;
    }
    std::optional<WordPieceTokenizer> tokenizer = WordPieceTokenizer::fromJson(vocabulary.readAll(), &error);
    std::unique_ptr<UseLiteModel> model;
    if (tokenizer)
        model = UseLiteModel::load(folder_, &error);
    if (model && tokenizer->size() > model->vocabularyRows())
        error = QStringLiteral("vocabulary has more pieces than the model has embeddings");
    if (!tokenizer || !model || !error.isEmpty()) {
        runLog(QStringLiteral("sentence embedding: model in %1 unusable, meaning is 0: %2").arg(folder_, error));
        return false;
    }
    tokenizer_ = std::make_unique<WordPieceTokenizer>(std::move(*tokenizer));
    model_ = std::move(model);
    return true;
}

std::optional<MeaningVector> UseLiteEmbedding::vector(const QString& text)
{
    return vectors({text}).front();
}

std::vector<std::optional<MeaningVector>> UseLiteEmbedding::vectors(const QList<QString>& texts)
{
    std::vector<std::optional<MeaningVector>> all(std::size_t(texts.size()));
    if (!load())
        return all;
    std::vector<std::vector<int>> tokens;
    std::vector<std::size_t> places;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        std::vector<int> t = tokenizer_->encode(texts.at(i));
        if (t.empty())
            continue;
        tokens.push_back(std::move(t));
        places.push_back(std::size_t(i));
    }
    // Short texts go together, so the weights stream once for several; long ones alone, since
    // the rows of many long texts no longer fit the caches and each product slows down.
    std::size_t k = 0;
    while (k < tokens.size()) {
        std::size_t end = k + 1;
        std::size_t rows = std::min<std::size_t>(tokens[k].size(), UseLiteModel::kMaxTokens);
        while (end < tokens.size()
               && rows + std::min<std::size_t>(tokens[end].size(), UseLiteModel::kMaxTokens) <= kRowsTogether) {
            rows += std::min<std::size_t>(tokens[end].size(), UseLiteModel::kMaxTokens);
            ++end;
        }
        const std::vector<std::vector<float>> encoded = model_->encodeMany(
            std::vector<std::vector<int>>(tokens.begin() + std::ptrdiff_t(k), tokens.begin() + std::ptrdiff_t(end)));
        for (std::size_t j = 0; j < encoded.size(); ++j)
            all[places[k + j]] = MeaningVector(encoded[j].begin(), encoded[j].end());
        k = end;
    }
    return all;
}

} // namespace blumo
