#pragma once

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
    // What tells this model's vectors from another's, so that vectors kept on disk are used only
    // by the model that computed them; empty when its vectors are not to be kept. Cheap: it does
    // not load the model.
    virtual QString identity() { return {}; }
};

} // namespace blumo
