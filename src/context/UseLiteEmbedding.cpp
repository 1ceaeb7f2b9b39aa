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

} // namespace

UseLiteEmbedding::UseLiteEmbedding(QString folder)
    : folder_(std::move(folder))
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
    if (!load())
        return std::nullopt;
    const std::vector<int> tokens = tokenizer_->encode(text);
    if (tokens.empty())
        return std::nullopt;
    const std::vector<float> v = model_->encode(tokens);
    return MeaningVector(v.begin(), v.end());
}

} // namespace blumo
