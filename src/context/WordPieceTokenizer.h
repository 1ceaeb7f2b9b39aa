#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace blumo {

// Splits a text into the word pieces of the sentence model's vocabulary, choosing the split with
// the best total score. It reproduces the model's reference tokenizer exactly, quirks included
// (the first zero score is always replaced, ties go to the later start, runs of unknown symbols
// collapse into one), because a different split gives a different vector.
class WordPieceTokenizer {
public:
    // vocab.json: a list of [piece, score] pairs; the index is the token id. A null score counts
    // as 0. Nothing when the text is not such a list.
    static std::optional<WordPieceTokenizer> fromJson(const QByteArray& json, QString* error);

    // Token ids of the text after NFKC normalisation, spaces written as U+2581 and one U+2581 in
    // front. An empty text has no tokens.
    std::vector<int> encode(const QString& text) const;

    int size() const { return int(pieces_.size()); }

private:
    struct Piece {
        double score = 0;
        // Length in UTF-16 units, which is how the reference walks back along the best split.
        int backStep = 1;
    };

    int child(int node, char32_t symbol) const;

    std::vector<Piece> pieces_;
    // Trie over code points: (node << 32 | code point) -> child node; node 0 is the root.
    std::unordered_map<std::uint64_t, int> edges_;
    // The token id that ends at each node, or -1.
    std::vector<int> terminal_;
};

} // namespace blumo
