#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace blumo {

// The Universal Sentence Encoder lite network, run on the CPU from the weights of its TensorFlow.js
// export (model.json and its weight shards): token embeddings twice plus a sinusoidal position
// signal, two pre-norm transformer layers of four heads, the mean over tokens, a tanh layer and
// L2 normalisation. Every weight lives in one block read straight from the shards.
class UseLiteModel {
public:
    static constexpr int kWidth = 512;
    static constexpr int kMaxTokens = 128;

    // Reads model.json and its shards from the folder. Nothing, with the reason, when a file is
    // missing, malformed, of the wrong size, or lacks a weight of the expected shape.
    static std::unique_ptr<UseLiteModel> load(const QString& folder, QString* error);

    // The unit vector for the token ids; only the first kMaxTokens count. `tokens` must not be
    // empty and every id must be below vocabularyRows().
    std::vector<float> encode(const std::vector<int>& tokens) const;
    // The unit vectors of several texts at once, each exactly as encode() gives it. Every weight
    // matrix streams by once for all of them instead of once per text, which is most of the cost
    // of a short text.
    std::vector<std::vector<float>> encodeMany(const std::vector<std::vector<int>>& texts) const;

    int vocabularyRows() const { return vocabularyRows_; }
    std::size_t weightBytes() const { return weightCount_ * sizeof(float); }

private:
    struct Layer {
        int width = 0;
        const float* normScale = nullptr;
        const float* normBias = nullptr;
        const float* qkv = nullptr;
        const float* qkvBias = nullptr;
        const float* output = nullptr;
        const float* outputBias = nullptr;
        float queryScale = 0;
        // Layer 0 widens its input to kWidth on the residual path.
        const float* widen = nullptr;
        const float* widenBias = nullptr;
        const float* ffnNormScale = nullptr;
        const float* ffnNormBias = nullptr;
        const float* ffnIn = nullptr;
        const float* ffnInBias = nullptr;
        const float* ffnOut = nullptr;
        const float* ffnOutBias = nullptr;
        int ffnWidth = 0;
    };

    class Binder;

    // The steps of load(): every weight found by name and shape (returns the position signal's
    // timescales), the position signal made, and the matrices packed for the products.
    const float* bindWeights(Binder& bind);
    void makePositionSignal(const float* timescales);
    void packWeights();

    // Rows of all texts one after another; each text attends to its own rows, from
    // starts[k] to starts[k + 1].
    void attentionBlock(const Layer& layer, const float* x, const std::vector<int>& starts, float* h) const;
    // The layer's feed-forward part up to its ReLU, for every token: n × ffnWidth.
    void feedForwardHidden(const Layer& layer, const float* h, int n, float* hidden) const;
    void normalizeRows(const float* x, int n, int width, const float* scale, const float* bias, float* y) const;

    std::unique_ptr<float[]> block_;
    std::size_t weightCount_ = 0;
    int vocabularyRows_ = 0;
    const float* tokenEmbedding_ = nullptr;
    // The sinusoidal position signal, kMaxTokens rows of the first layer's width.
    std::vector<float> positionSignal_;
    Layer layers_[2];
    const float* tanhWeights_ = nullptr;
    const float* tanhBias_ = nullptr;
    float normEpsilon_ = 0;
    float unitEpsilon_ = 0;
};

} // namespace blumo
