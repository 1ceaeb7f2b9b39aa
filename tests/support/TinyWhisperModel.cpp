/*
 * Builds a small whisper.cpp model file in memory, with random weights instead of trained ones.
 * bytes() goes through the header, mel filters, tokens, encoder and decoder in the order they take
 * in the file, and Writer appends each to one buffer, which write() then saves. One seed drives
 * all random values, so repeated calls on the same model give the same bytes.
 */
#include "support/TinyWhisperModel.h"

#include <QFile>
#include <QFloat16>

#include <random>
#include <vector>

namespace blumo::test {

namespace {

constexpr std::uint32_t ggmlMagic = 0x67676d6c;
constexpr int audioContext = 1500;
constexpr int mels = 80;
constexpr int fftBins = 201;

class Writer {
public:
    explicit Writer(std::uint32_t seed) : random_(seed) {}

    // Copies the four bytes as the machine holds them, so the file has the host's byte order.
    void i32(std::int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
    void f32(float v) { out.append(reinterpret_cast<const char*>(&v), 4); }
    void text(const QByteArray& t)
    {
        i32(std::int32_t(t.size()));
        out.append(t);
    }

    enum class Fill { random, ones, zeros };

    // One tensor: its dimensions (innermost first), its name and its values; the weight
    // matrices and convolutions in 16-bit floats as whisper.cpp computes with them, the rest
    // in 32-bit ones.
    void tensor(const QByteArray& name, std::vector<int> dims, Fill fill = Fill::random)
    {
        // The number of dimensions alone does not decide this: the convolution biases are {1,
        // state} and still take 32-bit floats. A {4, 4} weight takes 16 × 2 = 32 bytes, a {4} bias
        // 4 × 4 = 16.
        const bool half = dims.size() >= 2 && !name.contains("positional_embedding") && !name.endsWith(".bias");
        i32(std::int32_t(dims.size()));
        i32(std::int32_t(name.size()));
        i32(half ? 1 : 0);
        qint64 count = 1;
        for (const int d : dims) {
            i32(d);
            count *= d;
        }
        out.append(name);
        // Ones and zeros draw nothing from random_, so adding a constant tensor leaves the later
        // weights unchanged.
        std::uniform_real_distribution<float> weight(-0.08f, 0.08f);
        for (qint64 i = 0; i < count; ++i) {
            const float v = fill == Fill::ones ? 1.0f : fill == Fill::zeros ? 0.0f : weight(random_);
            if (half) {
                const qfloat16 h(v);
                out.append(reinterpret_cast<const char*>(&h), 2);
            } else {
                f32(v);
            }
        }
    }

    // The layer norm, attention and feed-forward weights of one transformer block.
    void block(const QByteArray& prefix, int state, bool cross)
    {
        norm(prefix + "attn_ln", state);
        attention(prefix + "attn.", state);
        if (cross) {
            norm(prefix + "cross_attn_ln", state);
            attention(prefix + "cross_attn.", state);
        }
        norm(prefix + "mlp_ln", state);
        tensor(prefix + "mlp.0.weight", {state, 4 * state});
        tensor(prefix + "mlp.0.bias", {4 * state}, Fill::zeros);
        tensor(prefix + "mlp.2.weight", {4 * state, state});
        tensor(prefix + "mlp.2.bias", {state}, Fill::zeros);
    }

    void norm(const QByteArray& name, int state)
    {
        // Scale one and shift zero leave the normalised values as they are.
        tensor(name + ".weight", {state}, Fill::ones);
        tensor(name + ".bias", {state}, Fill::zeros);
    }

    void attention(const QByteArray& prefix, int state)
    {
        tensor(prefix + "query.weight", {state, state});
        tensor(prefix + "query.bias", {state}, Fill::zeros);
        // The key projection has no bias in Whisper, unlike the other three.
        tensor(prefix + "key.weight", {state, state});
        tensor(prefix + "value.weight", {state, state});
        tensor(prefix + "value.bias", {state}, Fill::zeros);
        tensor(prefix + "out.weight", {state, state});
        tensor(prefix + "out.bias", {state}, Fill::zeros);
    }

    QByteArray out;

private:
    std::mt19937 random_;
};

} // namespace

QByteArray TinyWhisperModel::bytes() const
{
    Writer w(seed);
    w.i32(std::int32_t(ggmlMagic));
    // State, heads and layers appear twice, first for the encoder and then for the decoder, which
    // share their sizes here.
    for (const int v : {vocabulary, audioContext, state, heads, layers, textContext, state, heads, layers, mels})
        w.i32(v);
    w.i32(1); // 16-bit weights

    w.i32(mels);
    w.i32(fftBins);
    // A generator of its own, so the filter values do not shift the weights drawn by the writer.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> filter(0.0f, 0.02f);
    for (int i = 0; i < mels * fftBins; ++i)
        w.f32(filter(random));

    // A few printable tokens; whisper.cpp names the rest itself.
    w.i32(95);
    // Space to tilde is codes 32 to 126, which makes exactly the 95 tokens announced above; the
    // two must agree.
    for (char c = ' '; c <= '~'; ++c)
        w.text(QByteArray(1, c));

    w.tensor("encoder.positional_embedding", {state, audioContext});
    w.tensor("encoder.conv1.weight", {3, mels, state});
    w.tensor("encoder.conv1.bias", {1, state}, Writer::Fill::zeros);
    w.tensor("encoder.conv2.weight", {3, state, state});
    w.tensor("encoder.conv2.bias", {1, state}, Writer::Fill::zeros);
    w.norm("encoder.ln_post", state);
    for (int i = 0; i < layers; ++i)
        w.block("encoder.blocks." + QByteArray::number(i) + ".", state, false);

    w.tensor("decoder.positional_embedding", {state, textContext});
    w.tensor("decoder.token_embedding.weight", {state, vocabulary});
    w.norm("decoder.ln", state);
    for (int i = 0; i < layers; ++i)
        w.block("decoder.blocks." + QByteArray::number(i) + ".", state, true);
    return w.out;
}

bool TinyWhisperModel::write(const QString& path) const
{
    QFile file(path);
    const QByteArray data = bytes();
    // False when the file cannot be opened or accepts fewer bytes than were built.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace blumo::test
