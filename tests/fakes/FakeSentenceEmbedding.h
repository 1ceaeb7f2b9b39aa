#pragma once

#include "context/SentenceEmbedding.h"

#include <QHash>

namespace blumo::test {

// Vectors by exact text; a text it was not given has no vector.
class FakeSentenceEmbedding : public SentenceEmbedding {
public:
    std::optional<MeaningVector> vector(const QString& text) override
    {
        const auto it = vectors.constFind(text);
        if (it == vectors.constEnd())
            return std::nullopt;
        return *it;
    }

    QHash<QString, MeaningVector> vectors;
};

} // namespace blumo::test
