/*
 * Builds a trie from the vocabulary list, then splits texts with it. Encoding runs forward over
 * the code points, recording for each end position the best score and the last piece, then walks
 * back from the end to collect the ids and turns them round. The trie and the piece table are
 * filled once in fromJson and only read afterwards.
 */
#include "context/WordPieceTokenizer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace blumo {

namespace {

// Ids 0..5 are the unknown piece, sentence marks and spare ids: never produced by a split.
constexpr int kReservedIds = 6;
constexpr int kUnknownId = 0;
constexpr char16_t kSpaceMark = u'\u2581';

std::uint64_t edgeKey(int node, char32_t symbol)
{
    // The node fills the high half and the code point the low half, so no two pairs share a key:
    // node 1 with U+0061 gives 0x100000061.
    return (std::uint64_t(std::uint32_t(node)) << 32) | symbol;
}

} // namespace

std::optional<WordPieceTokenizer> WordPieceTokenizer::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // A failed parse leaves a null document, so this one test catches both broken JSON and a root
    // that is not a list.
    if (!doc.isArray()) {
        *error = QStringLiteral("vocabulary is not a JSON list (%1)").arg(parseError.errorString());
        return std::nullopt;
    }
    const QJsonArray entries = doc.array();
    if (entries.size() <= kReservedIds) {
        *error = QStringLiteral("vocabulary has only %1 pieces").arg(entries.size());
        return std::nullopt;
    }

    WordPieceTokenizer tokenizer;
    tokenizer.pieces_.resize(entries.size());
    tokenizer.terminal_.push_back(-1);
    for (qsizetype id = 0; id < entries.size(); ++id) {
        const QJsonArray entry = entries.at(id).toArray();
        if (entry.size() != 2 || !entry.at(0).isString() || !(entry.at(1).isDouble() || entry.at(1).isNull())) {
            *error = QStringLiteral("vocabulary entry %1 is not [piece, score]").arg(id);
            return std::nullopt;
        }
        const QString text = entry.at(0).toString();
        Piece& piece = tokenizer.pieces_[id];
        piece.score = entry.at(1).toDouble(0.0);
        // At least 1, so that an empty piece cannot stall the walk back in encode().
        piece.backStep = std::max<int>(1, int(text.size()));
        if (id < kReservedIds)
            continue;
        int node = 0;
        for (const uint symbol : text.toUcs4()) {
            int next = tokenizer.child(node, symbol);
            if (next < 0) {
                next = int(tokenizer.terminal_.size());
                tokenizer.terminal_.push_back(-1);
                tokenizer.edges_.emplace(edgeKey(node, symbol), next);
            }
            node = next;
        }
        // A piece listed twice keeps the later id, as in the reference.
        if (node != 0)
            tokenizer.terminal_[node] = int(id);
    }
    return tokenizer;
}

int WordPieceTokenizer::child(int node, char32_t symbol) const
{
    const auto it = edges_.find(edgeKey(node, symbol));
    return it == edges_.end() ? -1 : it->second;
}

std::vector<int> WordPieceTokenizer::encode(const QString& text) const
{
    QString marked = text.normalized(QString::NormalizationForm_KC);
    if (marked.isEmpty())
        return {};
    marked.replace(QLatin1Char(' '), QChar(kSpaceMark));
    // The first word then looks like any word after a space: "a b" becomes "▁a▁b". The empty text
    // has already returned, so it does not turn into a lone mark.
    marked.prepend(QChar(kSpaceMark));
    const QList<uint> symbols = marked.toUcs4();
    const qsizetype n = symbols.size();

    // best[e]: score of the best split of the first e symbols; word[e]: its last piece.
    std::vector<double> best(n + 1, 0.0);
    std::vector<int> word(n + 1, kUnknownId);
    // Candidates reach each end in order of their start, as in the reference, because every
    // start is final before any piece leaves it.
    const auto offer = [&](qsizetype start, qsizetype end, int id, double score) {
        const double total = score + best[start];
        // A zero total stands for "nothing offered yet". With -7 held, an offer of -7 from a later
        // start wins and one of -8 loses.
        if (best[end] == 0.0 || total >= best[end]) {
            best[end] = total;
            word[end] = id;
        }
    };
    for (qsizetype start = 0; start < n; ++start) {
        bool matched = false;
        int node = 0;
        for (qsizetype end = start; end < n; ++end) {
            node = child(node, symbols[end]);
            // No piece begins with the symbols read so far, so longer ends cannot match either.
            if (node < 0)
                break;
            const int id = terminal_[node];
            if (id >= 0) {
                offer(start, end + 1, id, pieces_[id].score);
                matched = true;
            }
        }
        if (!matched)
            offer(start, start + 1, kUnknownId, 0.0);
    }

    std::vector<int> reversed;
    // The walk may step past the start, because backStep counts UTF-16 units while at counts code
    // points; testing at > 0 ends it there too.
    for (qsizetype at = n; at > 0; at -= pieces_[word[at]].backStep)
        reversed.push_back(word[at]);

    std::vector<int> tokens;
    tokens.reserve(reversed.size());
    bool previousUnknown = false;
    for (auto it = reversed.begin(); it != reversed.end(); ++it) {
        const bool unknown = *it == kUnknownId;
        if (!(unknown && previousUnknown))
            tokens.push_back(*it);
        previousUnknown = unknown;
    }
    std::reverse(tokens.begin(), tokens.end());
    return tokens;
}

} // namespace blumo
