#pragma once

#include "context/SentenceEmbedding.h"

#include <QHash>

#include <functional>
#include <memory>

namespace blumo::test {

// Vectors by exact text; a text it was not given has no vector, unless `otherwise` gives one.
// Counts the texts it was asked for.
class FakeSentenceEmbedding : public SentenceEmbedding {
public:
    std::optional<MeaningVector> vector(const QString& text) override
    {
        ++calls;
        asked.append(text);
        const auto it = vectors.constFind(text);
        if (it != vectors.constEnd())
            return *it;
        return otherwise ? otherwise(text) : std::nullopt;
    }
    QString identity() override { return model; }

    QHash<QString, MeaningVector> vectors;
    std::function<std::optional<MeaningVector>(const QString&)> otherwise;
    // Empty: its vectors are not kept.
    QString model;
    int calls = 0;
    QStringList asked;
};

// The same fake handed to a worker that wants one of its own.
class SharedFakeEmbedding : public SentenceEmbedding {
public:
    explicit SharedFakeEmbedding(FakeSentenceEmbedding& fake) : fake_(fake) {}
    std::optional<MeaningVector> vector(const QString& text) override { return fake_.vector(text); }
    QString identity() override { return fake_.identity(); }

private:
    FakeSentenceEmbedding& fake_;
};

} // namespace blumo::test
