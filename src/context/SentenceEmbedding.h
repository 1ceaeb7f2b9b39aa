#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace blumo {

// A point in a sentence-meaning space; texts of like meaning have a high cosine.
using MeaningVector = std::vector<double>;

// The English sentence embedding the matcher asks for meaning. The one on this computer is
// UseLiteEmbedding; tests use a fake.
class SentenceEmbedding {
public:
    virtual ~SentenceEmbedding() = default;
    // The vector of the text, or nothing when there is no model or no vector for this text.
    virtual std::optional<MeaningVector> vector(const QString& text) = 0;
    // The vectors of several texts, in order, each as vector() gives it; an embedding that can
    // work on several at once is faster this way.
    virtual std::vector<std::optional<MeaningVector>> vectors(const QList<QString>& texts)
    {
        std::vector<std::optional<MeaningVector>> all;
        all.reserve(std::size_t(texts.size()));
        for (const QString& text : texts)
            all.push_back(vector(text));
        return all;
    }
    // What tells this model's vectors from another's, so that vectors kept on disk are used only
    // by the model that computed them; empty when its vectors are not to be kept. Cheap: it does
    // not load the model.
    virtual QString identity() { return {}; }
};

} // namespace blumo
