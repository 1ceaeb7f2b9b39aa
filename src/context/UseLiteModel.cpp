/*
 * Reads a two-layer transformer's weights from disk and turns token lists into vectors scaled to
 * unit length. Loading goes in a fixed order: the manifest gives names, shapes and offsets, the
 * shards fill one block of floats, the Binder points the layers into that block, and only then are
 * the position signal computed and the matrices repacked in place. The layers own nothing; their
 * pointers live as long as the block. Encoding joins several texts into one run of rows, passes
 * them through both layers, averages each text's rows and finishes with a tanh layer. It changes
 * no member.
 */
#include "context/UseLiteModel.h"

#include "context/DenseKernel.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace blumo {

// Shard bytes are read straight into the float block with no swapping, so another byte order would
// give wrong weights without any error.
static_assert(std::endian::native == std::endian::little, "the weight shards are little-endian");

namespace {

// A layer's width must divide evenly by this: 256 / 4 gives heads of 64 in the first layer.
constexpr int kHeads = 4;
constexpr qint64 kMaxModelBytes = qint64(256) << 20;

// Weights are looked up by their exact names in model.json, so these prefixes must match it letter
// for letter, trailing slash included.
const QString kEncode = QStringLiteral("module_apply_default/Encoder_en/KonaTransformer/Encode/");
const QString kStack = kEncode + QStringLiteral("TransformerStack/");
const QString kVariables = QStringLiteral("module/Encoder_en/KonaTransformer/Encode/");

// Sums in eight interleaved parts, which the compiler turns into vector adds. Widths here are
// multiples of eight.
constexpr int kParts = 8;

// Reads eight values a round, so a count of 12 would read up to v[15]. The count must be a
// multiple of eight.
float sumOf(const float* v, int count)
{
    float part[kParts] = {};
    for (int c = 0; c < count; c += kParts)
        for (int l = 0; l < kParts; ++l)
            part[l] += v[c + l];
    float total = 0;
    for (float p : part)
        total += p;
    return total;
}

// Under the same rule as sumOf. Attention calls it with the width of one head, not of the layer,
// so that too must be a multiple of eight.
float dot(const float* a, const float* b, int count)
{
    float part[kParts] = {};
    for (int c = 0; c < count; c += kParts)
        for (int l = 0; l < kParts; ++l)
            part[l] += a[c + l] * b[c + l];
    float total = 0;
    for (float p : part)
        total += p;
    return total;
}

float sumOfSquares(const float* v, int count)
{
    return dot(v, v, count);
}

struct TensorEntry {
    // Counted in four-byte elements from the start of the block, not in bytes.
    std::size_t offset = 0;
    QList<qint64> shape;
    bool isFloat = false;
};

} // namespace

// Finds the weights the network needs by name and checks their shapes; the first problem is kept.
class UseLiteModel::Binder {
public:
    Binder(const float* block, const QHash<QString, TensorEntry>& entries, QString* error)
        : block_(block), entries_(entries), error_(error)
    {
    }

    // Gives a pointer into the block, not a copy. The shape must match exactly, and an empty shape
    // stands for a scalar. On a mismatch the result is null and the error is recorded, so the
    // caller can go on binding and check ok() once at the end.
    const float* get(const QString& name, QList<qint64> shape)
    {
        const auto it = entries_.constFind(name);
        if (it == entries_.constEnd())
            return fail(QStringLiteral("weight %1 is missing").arg(name));
        if (!it->isFloat || it->shape != shape)
            return fail(QStringLiteral("weight %1 has an unexpected type or shape").arg(name));
        return block_ + it->offset;
    }

    // Names a variable of layer L: "module/…/Layer_L/TransformerLayer/<rest>" and the like.
    static QString layerName(const QString& prefix, int layer, const QString& rest)
    {
        return prefix + QStringLiteral("Layer_%1/TransformerLayer/").arg(layer) + rest;
    }

    // Success is read from the error string itself, so the string given to load() must exist and
    // be empty beforehand; old text in it would count as a failure.
    bool ok() const { return error_->isEmpty(); }

private:
    const float* fail(const QString& message)
    {
        if (error_->isEmpty())
            *error_ = message;
        return nullptr;
    }

    const float* block_;
    const QHash<QString, TensorEntry>& entries_;
    QString* error_;
};

namespace {

// The shapes of this network's weights.
constexpr int kVocabularyRows = 8002;
// Token embeddings, and the first layer, are narrower than the rest of the network.
constexpr int kTokenWidth = 256;
// Half the token width, 128, since each timescale fills one sine and one cosine column.
constexpr int kTimescales = kTokenWidth / 2;
constexpr int kFeedForwardWidth = 1536;

// What model.json says of the weights: where each one starts in the block, which shards hold
// them, and how many bytes each group of shards must add up to.
struct Manifest {
    QHash<QString, TensorEntry> entries;
    // One flat list over all groups; shardsPerGroup tells how many of the next paths belong to
    // each group.
    QStringList shardPaths;
    QList<qsizetype> shardsPerGroup;
    QList<qint64> groupBytes;
    // Elements described so far, which is also the offset of the next weight. At the end it is the
    // size of the block.
    std::size_t count = 0;
};

// Adds one group's weights to the manifest; false, with the reason, for a type that is not
// supported or a shape larger than a model of this kind.
bool readWeights(const QJsonArray& weights, Manifest& m, qint64& bytes, QString* error)
{
    for (const QJsonValue& w : weights) {
        const QJsonObject weight = w.toObject();
        const QString dtype = weight.value(QStringLiteral("dtype")).toString();
        // Both accepted types take four bytes. The offsets and the byte count below rely on that,
        // so a type of another size would need more than a new name here. An int32 weight keeps
        // its place in the block, but the Binder refuses to hand it out as floats.
        if (dtype != QLatin1String("float32") && dtype != QLatin1String("int32")) {
            *error = QStringLiteral("weight type %1 is not supported").arg(dtype);
            return false;
        }
        TensorEntry entry;
        entry.offset = m.count;
        entry.isFloat = dtype == QLatin1String("float32");
        // Starts at 1, so a scalar, whose shape is empty, still takes one element.
        qint64 elements = 1;
        for (const QJsonValue& d : weight.value(QStringLiteral("shape")).toArray()) {
            const qint64 dim = d.toInteger(-1);
            // A dimension that is missing its integer value arrives as -1 and is refused. The
            // upper bound also keeps the product below from overflowing: elements and dim are each
            // at most 2^28 before the multiplication, so the result is at most 2^56 and fits in 64
            // bits.
            if (dim < 0 || dim > kMaxModelBytes) {
                *error =
                    QStringLiteral("weight %1 has a bad shape").arg(weight.value(QStringLiteral("name")).toString());
                return false;
            }
            entry.shape.append(dim);
            elements *= dim;
            if (elements > kMaxModelBytes) {
                *error = QStringLiteral("model.json describes more weights than a model of this kind has");
                return false;
            }
        }
        // Shapes {2, 3} and then {4} get offsets 0 and 6, leaving count at 10 and bytes at 40. The
        // count runs on across groups, while bytes starts from 0 for each.
        m.count += std::size_t(elements);
        bytes += elements * 4;
        // The limit holds for all groups together: 2^28 bytes are 67108864 elements.
        if (qint64(m.count) * 4 > kMaxModelBytes) {
            *error = QStringLiteral("model.json describes more weights than a model of this kind has");
            return false;
        }
        // A repeated name replaces the earlier entry, but both have advanced the count, so later
        // offsets still agree with the shards.
        m.entries.insert(weight.value(QStringLiteral("name")).toString(), entry);
    }
    return true;
}

// Weights follow one another through the shards of each group, groups in order.
std::optional<Manifest> readManifest(const QDir& dir, QString* error)
{
    QFile manifestFile(dir.filePath(QStringLiteral("model.json")));
    if (!manifestFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(manifestFile.fileName());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(manifestFile.readAll(), &parseError);
    const QJsonArray groups = document.object().value(QStringLiteral("weightsManifest")).toArray();
    // Unreadable JSON ends here too: it gives an empty document and so no groups, and the message
    // carries the parser's reason.
    if (groups.isEmpty()) {
        *error = QStringLiteral("model.json has no weight manifest (%1)").arg(parseError.errorString());
        return std::nullopt;
    }
    Manifest m;
    for (const QJsonValue& groupValue : groups) {
        const QJsonObject group = groupValue.toObject();
        qint64 bytes = 0;
        if (!readWeights(group.value(QStringLiteral("weights")).toArray(), m, bytes, error))
            return std::nullopt;
        const QJsonArray paths = group.value(QStringLiteral("paths")).toArray();
        for (const QJsonValue& p : paths) {
            const QString name = p.toString();
            // Shards sit next to model.json; a name that leaves the folder is not one of them.
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
                || name.startsWith(QLatin1Char('.'))) {
                *error = QStringLiteral("model.json names a shard outside its folder");
                return std::nullopt;
            }
            m.shardPaths.append(dir.filePath(name));
        }
        m.shardsPerGroup.append(paths.size());
        // A group without shards gets -1, which the bytes read, counted from 0, can never equal;
        // readShards therefore fails on it, even when the group describes no weights.
        m.groupBytes.append(paths.isEmpty() ? -1 : bytes);
    }
    return m;
}

// Reads every shard into the block, checking that each group holds exactly what the manifest
// describes.
bool readShards(const Manifest& m, char* to, QString* error)
{
    const char* const end = to + m.count * sizeof(float);
    qsizetype shard = 0;
    for (qsizetype g = 0; g < m.groupBytes.size(); ++g) {
        qint64 read = 0;
        // The shard index is not reset between groups, because the paths are in one flat list.
        for (qsizetype s = 0; s < m.shardsPerGroup.at(g); ++s, ++shard) {
            QFile file(m.shardPaths.at(shard));
            if (!file.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1").arg(file.fileName());
                return false;
            }
            const qint64 size = file.size();
            // The size is compared before anything is read, so nothing is written beyond this
            // group's part of the block. In a group of 100 bytes, a first shard of 60 leaves 40,
            // and a second of 41 is refused unread.
            if (size > m.groupBytes.at(g) - read || file.read(to, size) != size) {
                *error = QStringLiteral("%1 is larger than model.json says or unreadable").arg(file.fileName());
                return false;
            }
            to += size;
            read += size;
        }
        // Catches shards that are too short; the test above has already stopped those that are too
        // long.
        if (read != m.groupBytes.at(g)) {
            *error = QStringLiteral("the weight shards hold %1 bytes where model.json describes %2")
                         .arg(read)
                         .arg(m.groupBytes.at(g));
            return false;
        }
    }
    if (to != end) {
        *error = QStringLiteral("the weight shards do not cover every weight");
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<UseLiteModel> UseLiteModel::load(const QString& folder, QString* error)
{
    const std::optional<Manifest> manifest = readManifest(QDir(folder), error);
    if (!manifest)
        return nullptr;
    auto model = std::unique_ptr<UseLiteModel>(new UseLiteModel);
    model->weightCount_ = manifest->count;
    // The floats start uninitialised. That is enough because readShards either fills the whole
    // block or fails, and a failure discards the model.
    model->block_.reset(new float[std::max<std::size_t>(manifest->count, 1)]);
    if (!readShards(*manifest, reinterpret_cast<char*>(model->block_.get()), error))
        return nullptr;
    Binder bind(model->block_.get(), manifest->entries, error);
    const float* timescales = model->bindWeights(bind);
    // Until this test passes, timescales and the layers' pointers may be null, so the two steps
    // that read through them must come after it.
    if (!bind.ok())
        return nullptr;
    model->makePositionSignal(timescales);
    model->packWeights();
    return model;
}

const float* UseLiteModel::bindWeights(Binder& bind)
{
    // A missing scalar becomes 0 for now, and the recorded error makes load() give up before the
    // value is used.
    const auto scalar = [&](const QString& name) {
        const float* v = bind.get(name, {});
        return v ? *v : 0.0f;
    };
    tokenEmbedding_ = bind.get(QStringLiteral("module/Embeddings_en"), {kVocabularyRows, kTokenWidth});
    vocabularyRows_ = kVocabularyRows;
    const float* timescales =
        bind.get(kStack + QStringLiteral("Layer_0/AddTimingSignal/TimingSignal/ExpandDims_1"), {1, kTimescales});
    for (int l = 0; l < 2; ++l) {
        Layer& layer = layers_[l];
        // The first layer takes 256 columns in and gives kWidth out; the second has kWidth on both
        // sides.
        const int w = l == 0 ? kTokenWidth : kWidth;
        layer.width = w;
        layer.ffnWidth = kFeedForwardWidth;
        const auto name = [&](const QString& prefix, const char* rest) {
            return Binder::layerName(prefix, l, QString::fromLatin1(rest));
        };
        layer.normScale =
            bind.get(name(kEncode, "layer_prepostprocess/layer_norm/layer_norm_scale/ConcatPartitions/concat"), {w});
        layer.normBias =
            bind.get(name(kEncode, "layer_prepostprocess/layer_norm/layer_norm_bias/ConcatPartitions/concat"), {w});
        // One matrix makes query, key and value together, side by side in each output row, hence 3
        // * w columns.
        layer.qkv =
            bind.get(name(kVariables, "MultiheadAttention/qkv_transform_single/kernel/part_0"), {1, 1, w, 3 * w});
        layer.qkvBias =
            bind.get(name(kEncode, "MultiheadAttention/qkv_transform_single/bias/ConcatPartitions/concat"), {3 * w});
        layer.output =
            bind.get(name(kVariables, "MultiheadAttention/output_transform_single/kernel/part_0"), {1, 1, w, kWidth});
        layer.outputBias = bind.get(
            name(kEncode, "MultiheadAttention/output_transform_single/bias/ConcatPartitions/concat"), {kWidth});
        layer.queryScale = scalar(name(kStack, "MultiheadAttention/mul/y"));
        // Only the first layer changes the width, so only there must the input be widened before
        // it can be added to the attention output.
        if (l == 0) {
            layer.widen = bind.get(name(kEncode, "dense/kernel/ConcatPartitions/concat"), {w, kWidth});
            layer.widenBias = bind.get(name(kEncode, "dense/bias/ConcatPartitions/concat"), {kWidth});
        }
        layer.ffnNormScale = bind.get(
            name(kEncode, "FFN/layer_prepostprocess/layer_norm/layer_norm_scale/ConcatPartitions/concat"), {kWidth});
        layer.ffnNormBias = bind.get(
            name(kEncode, "FFN/layer_prepostprocess/layer_norm/layer_norm_bias/ConcatPartitions/concat"), {kWidth});
        layer.ffnIn = bind.get(name(kStack, "FFN/conv1/Tensordot/Reshape_1"), {kWidth, kFeedForwardWidth});
        layer.ffnInBias = bind.get(name(kEncode, "FFN/conv1/bias/ConcatPartitions/concat"), {kFeedForwardWidth});
        layer.ffnOut = bind.get(name(kStack, "FFN/conv2/Tensordot/Reshape_1"), {kFeedForwardWidth, kWidth});
        layer.ffnOutBias = bind.get(name(kEncode, "FFN/conv2/bias/ConcatPartitions/concat"), {kWidth});
    }
    // A single epsilon, taken from the second layer's feed-forward part, serves every
    // normalisation in both layers.
    normEpsilon_ =
        scalar(kStack + QStringLiteral("Layer_1/TransformerLayer/FFN/layer_prepostprocess/layer_norm/Cast/x"));
    tanhWeights_ = bind.get(QStringLiteral("module/Encoder_en/hidden_layers/tanh_layer_0/weights"), {kWidth, kWidth});
    tanhBias_ = bind.get(QStringLiteral("module/Encoder_en/hidden_layers/tanh_layer_0/bias"), {kWidth});
    unitEpsilon_ = scalar(QStringLiteral("module_apply_default/Encoder_en/hidden_layers/l2_normalize/Maximum/y"));
    return timescales;
}

void UseLiteModel::makePositionSignal(const float* timescales)
{
    // sin then cos of position × timescale, for every position a text can have.
    positionSignal_.resize(std::size_t(kMaxTokens) * kTokenWidth);
    for (int t = 0; t < kMaxTokens; ++t)
        for (int c = 0; c < kTimescales; ++c) {
            // A row holds 128 sines and then 128 cosines. Position 0 has angle 0 throughout, so
            // its row is 128 zeros followed by 128 ones.
            const float angle = float(t) * timescales[c];
            positionSignal_[std::size_t(t) * kTokenWidth + c] = float(std::sin(double(angle)));
            positionSignal_[std::size_t(t) * kTokenWidth + kTimescales + c] = float(std::cos(double(angle)));
        }
}

// From here on these matrices no longer have the row order of the shard files, so an element can't
// be found by row and column. The token embeddings are left alone because encodeMany picks out
// their rows directly. Casting const away is allowed since the block was allocated as plain
// floats.
void UseLiteModel::packWeights()
{
    // The products read each matrix in panels; reorder them once, inside the block.
    const auto pack = [](const float* w, int in, int out) { packDensePanels(const_cast<float*>(w), in, out); };
    for (const Layer& layer : layers_) {
        pack(layer.qkv, layer.width, 3 * layer.width);
        pack(layer.output, layer.width, kWidth);
        if (layer.widen)
            pack(layer.widen, layer.width, kWidth);
        pack(layer.ffnIn, kWidth, layer.ffnWidth);
        pack(layer.ffnOut, layer.ffnWidth, kWidth);
    }
    pack(tanhWeights_, kWidth, kWidth);
}

void UseLiteModel::normalizeRows(const float* x, int n, int width, const float* scale, const float* bias,
                                 float* y) const
{
    // Brings each row to mean 0 and variance 1, then applies the learned scale and bias. Four
    // values of 1 and four of 3 have mean 2 and variance 1, so apart from the epsilon they become
    // bias - scale and bias + scale. In a row of equal values the variance is 0 and only the
    // epsilon keeps the root from being zero.
    for (int t = 0; t < n; ++t) {
        const float* row = x + std::size_t(t) * width;
        float* out = y + std::size_t(t) * width;
        const float mean = sumOf(row, width) / float(width);
        for (int c = 0; c < width; ++c)
            out[c] = row[c] - mean;
        const float variance = sumOfSquares(out, width) / float(width);
        const float inverse = 1.0f / std::sqrt(variance + normEpsilon_);
        for (int c = 0; c < width; ++c)
            out[c] = scale[c] * inverse * out[c] + bias[c];
    }
}

// Fills h with n rows of kWidth: the attention output plus the block's own input. `starts` holds
// the first row of each text and, last, the total, so {0, 3, 5} means texts of three and two rows.
void UseLiteModel::attentionBlock(const Layer& layer, const float* x, const std::vector<int>& starts, float* h) const
{
    const int n = starts.back();
    const int w = layer.width;
    const int headWidth = w / kHeads;
    std::vector<float> normed(std::size_t(n) * w);
    std::vector<float> qkv(std::size_t(n) * 3 * w);
    std::vector<float> attended(std::size_t(n) * w, 0.0f);
    std::vector<float> weights(n);
    normalizeRows(x, n, w, layer.normScale, layer.normBias, normed.data());
    denseForward(normed.data(), n, w, layer.qkv, layer.qkvBias, 3 * w, qkv.data());

    const int stride = 3 * w;
    std::vector<float> query(headWidth);
    // Rows attend only to rows of their own text. That is what lets encodeMany put unrelated texts
    // in one batch without mixing their meanings.
    for (std::size_t text = 0; text + 1 < starts.size(); ++text) {
        const int first = starts[text];
        const int last = starts[text + 1];
        for (int head = 0; head < kHeads; ++head) {
            // Offsets of this head's query, key and value within a row. In the first layer, with a
            // width of 256 and a stride of 768, head 1 has its query at 64, its key at 320 and its
            // value at 576.
            const int q0 = head * headWidth;
            const int k0 = w + head * headWidth;
            const int v0 = 2 * w + head * headWidth;
            for (int i = first; i < last; ++i) {
                for (int c = 0; c < headWidth; ++c)
                    query[c] = qkv[std::size_t(i) * stride + q0 + c] * layer.queryScale;
                float top = -INFINITY;
                for (int j = first; j < last; ++j) {
                    const float s = dot(query.data(), &qkv[std::size_t(j) * stride + k0], headWidth);
                    weights[j] = s;
                    top = std::max(top, s);
                }
                float total = 0;
                for (int j = first; j < last; ++j) {
                    // Subtracting the highest score leaves the shares unchanged and keeps exp
                    // within range. Scores of 1000 and 999 would overflow a float; here they
                    // become 1 and about 0.37, giving shares of 0.73 and 0.27. The highest score
                    // contributes 1, so the total is never 0.
                    weights[j] = std::exp(weights[j] - top);
                    total += weights[j];
                }
                // Each head adds into its own columns of the row, at the offset its query had. The
                // sum needs the zeros that `attended` was filled with.
                float* out = &attended[std::size_t(i) * w + q0];
                for (int j = first; j < last; ++j) {
                    const float p = weights[j] / total;
                    const float* value = &qkv[std::size_t(j) * stride + v0];
                    for (int c = 0; c < headWidth; ++c)
                        out[c] += p * value[c];
                }
            }
        }
    }

    denseForward(attended.data(), n, w, layer.output, layer.outputBias, kWidth, h);
    // The input is added as it came in, not normalised. When the layer changes the width, it first
    // goes through a matrix of its own to reach kWidth.
    if (layer.widen) {
        std::vector<float> widened(std::size_t(n) * kWidth);
        denseForward(x, n, w, layer.widen, layer.widenBias, kWidth, widened.data());
        for (std::size_t k = 0; k < widened.size(); ++k)
            h[k] += widened[k];
    } else {
        for (std::size_t k = 0; k < std::size_t(n) * kWidth; ++k)
            h[k] += x[k];
    }
}

// Stops after the first product and the cut at zero, leaving the second product to encodeMany,
// which applies it per token in the first layer but once per text in the second.
void UseLiteModel::feedForwardHidden(const Layer& layer, const float* h, int n, float* hidden) const
{
    std::vector<float> normed(std::size_t(n) * kWidth);
    normalizeRows(h, n, kWidth, layer.ffnNormScale, layer.ffnNormBias, normed.data());
    denseForward(normed.data(), n, kWidth, layer.ffnIn, layer.ffnInBias, layer.ffnWidth, hidden);
    for (std::size_t k = 0; k < std::size_t(n) * layer.ffnWidth; ++k)
        hidden[k] = std::max(hidden[k], 0.0f);
}

std::vector<float> UseLiteModel::encode(const std::vector<int>& tokens) const
{
    return encodeMany({tokens}).front();
}

// Returns one vector per text, in order. Each text needs at least one token, since its sums are
// divided by its row count, and every token must be a row number of the embedding table, as
// neither is checked here. UseLiteEmbedding skips empty token lists and compares the vocabulary's
// size with vocabularyRows().
std::vector<std::vector<float>> UseLiteModel::encodeMany(const std::vector<std::vector<int>>& texts) const
{
    const int inputWidth = layers_[0].width;
    const int count = int(texts.size());
    // Where each text's rows begin; only its first kMaxTokens tokens count.
    std::vector<int> starts{0};
    for (const std::vector<int>& tokens : texts)
        starts.push_back(starts.back() + std::min<int>(int(tokens.size()), kMaxTokens));
    const int n = starts.back();

    // The graph adds each token's embedding to itself plus the position signal: e + (e + signal).
    std::vector<float> input(std::size_t(n) * inputWidth);
    for (int k = 0; k < count; ++k)
        for (int t = 0; t < starts[k + 1] - starts[k]; ++t) {
            const float* e = tokenEmbedding_ + std::size_t(texts[k][t]) * inputWidth;
            // The signal goes by the position within the text, not by the row in the batch, so
            // every text starts again at position 0 and gets the same input as it would alone.
            const float* signal = &positionSignal_[std::size_t(t) * inputWidth];
            float* row = &input[std::size_t(starts[k] + t) * inputWidth];
            for (int c = 0; c < inputWidth; ++c)
                row[c] = e[c] + (e[c] + signal[c]);
        }

    std::vector<float> h(std::size_t(n) * kWidth);
    // Used for both layers in turn. It fits because bindWeights gives them the same ffnWidth, and
    // the second call overwrites every element of the first.
    std::vector<float> hidden(std::size_t(n) * layers_[0].ffnWidth);

    const Layer& first = layers_[0];
    attentionBlock(first, input.data(), starts, h.data());
    feedForwardHidden(first, h.data(), n, hidden.data());
    std::vector<float> added(std::size_t(n) * kWidth);
    denseForward(hidden.data(), n, first.ffnWidth, first.ffnOut, first.ffnOutBias, kWidth, added.data());
    // Here each token needs its own sum, because the second layer attends over these rows.
    for (std::size_t k = 0; k < added.size(); ++k)
        h[k] += added[k];

    const Layer& second = layers_[1];
    std::vector<float> h2(std::size_t(n) * kWidth);
    attentionBlock(second, h.data(), starts, h2.data());
    feedForwardHidden(second, h2.data(), n, hidden.data());

    // Only the mean over tokens is kept, and the last product is linear: average first, then
    // multiply once per text instead of once per token.
    std::vector<float> meanHidden(std::size_t(count) * second.ffnWidth, 0.0f);
    std::vector<float> pooled(std::size_t(count) * kWidth, 0.0f);
    // Averaging early is exact because the mean of Wx + b is W times the mean of x, plus b. The
    // cut at zero must still come before it: hidden values -1 and 3 average to 1.5 after the cut,
    // but would give 1 if averaged first.
    for (int k = 0; k < count; ++k) {
        float* mean = &meanHidden[std::size_t(k) * second.ffnWidth];
        float* pool = &pooled[std::size_t(k) * kWidth];
        const int rows = starts[k + 1] - starts[k];
        for (int t = starts[k]; t < starts[k + 1]; ++t) {
            for (int c = 0; c < second.ffnWidth; ++c)
                mean[c] += hidden[std::size_t(t) * second.ffnWidth + c];
            for (int c = 0; c < kWidth; ++c)
                pool[c] += h2[std::size_t(t) * kWidth + c];
        }
        for (int c = 0; c < second.ffnWidth; ++c)
            mean[c] /= float(rows);
        for (int c = 0; c < kWidth; ++c)
            pool[c] /= float(rows);
    }
    std::vector<float> lastAdded(std::size_t(count) * kWidth);
    denseForward(meanHidden.data(), count, second.ffnWidth, second.ffnOut, second.ffnOutBias, kWidth, lastAdded.data());
    // Adds the averaged input of the feed-forward part to its averaged output, which equals the
    // average of the per-token sums.
    for (std::size_t k = 0; k < pooled.size(); ++k)
        pooled[k] += lastAdded[k];

    std::vector<float> tanhIn(std::size_t(count) * kWidth);
    denseForward(pooled.data(), count, kWidth, tanhWeights_, tanhBias_, kWidth, tanhIn.data());
    std::vector<std::vector<float>> vectors(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        std::vector<float>& out = vectors[std::size_t(k)];
        out.assign(tanhIn.begin() + std::ptrdiff_t(k) * kWidth, tanhIn.begin() + std::ptrdiff_t(k + 1) * kWidth);
        double squares = 0;
        for (float& v : out) {
            v = std::tanh(v);
            squares += double(v) * v;
        }
        // Scales the vector to length 1, so that the dot product of two results is their cosine.
        // Values 0.3 and 0.4 have squares adding up to 0.25, so the factor is 2 and they become
        // 0.6 and 0.8. The floor avoids dividing by zero; a vector whose squares add up to less
        // than it stays shorter than 1.
        const float inverse = 1.0f / std::sqrt(std::max(float(squares), unitEpsilon_));
        for (float& v : out)
            v *= inverse;
    }
    return vectors;
}

} // namespace blumo
