#pragma once

#include "common/MacIdea.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace blumo::matching {

struct CachedVector;

struct WordHash {
    using is_transparent = void;
    std::size_t operator()(QStringView word) const { return qHash(word); }
};

struct WordEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const { return a == b; }
};

// Every keyword an idea or a context has had gets a number of its own, so that a ranking compares
// numbers, not strings.
class WordNumbers {
public:
    quint32 numberOf(QStringView word)
    {
        const auto it = numbers_.find(word);
        if (it != numbers_.end())
            return it->second;
        const quint32 n = quint32(numbers_.size());
        numbers_.emplace(word.toString(), n);
        return n;
    }
    std::size_t count() const { return numbers_.size(); }

private:
    std::unordered_map<QString, quint32, WordHash, WordEqual> numbers_;
};

// What a ranking needs of one idea and can keep while the idea's texts stay the same: the numbers
// of its keywords and the cached vector its text led to. While the memo holds the idea's strings
// they cannot change in place, so the same string data means the same text, and a ranking need
// not build, hash and scan every idea's text again.
struct IdeaMemo {
    QUuid id;
    QString title;
    QString words;
    QString note;
    // Where the idea's keyword numbers sit in IdeaMemos::keywords: each keyword once.
    quint32 firstKeyword = 0;
    quint32 keywordCount = 0;
    // Null until a ranking or warming looks it up, while it is on its way, and while the text has
    // none (it is then looked up again).
    const CachedVector* vector = nullptr;
    // Which making of the memo this is: a vector that comes for an earlier text of the idea is
    // not the one the memo's text leads to.
    quint32 made = 0;
    // The text's vector is on its way and will be linked here when it comes: until then the
    // text need not be looked up again.
    bool awaited = false;
};

// A memo waiting on the vector of its text.
struct AwaitedBy {
    quint32 entry = 0;
    quint32 made = 0;
};

// The memos in the order the ideas were first seen, which is how they are usually ranked, so a
// ranking reads them front to back like the vectors.
struct IdeaMemos {
    std::vector<IdeaMemo> entries;
    QHash<QUuid, quint32> byId;
    std::vector<quint32> keywords;
    // The entry of each idea of the last ranking, by its place in the list: ranking the same
    // list again finds every entry without hashing.
    std::vector<quint32> lastRanking;
    // How many memos have been made, counting those made again.
    quint32 made = 0;
    // By the text (cut to what is embedded) whose vector is on its way, the memos waiting on it.
    // Emptied with the memos, so an entry never names a memo of another jar.
    std::unordered_multimap<QString, AwaitedBy, WordHash, WordEqual> awaiting;
};

// The entry of the idea at `place` in the list being ranked (-1: not ranked), made again when
// any of its texts changed; new keywords get their numbers from `words`.
IdeaMemo& memoOf(IdeaMemos& memos, WordNumbers& words, const MacIdea& idea, qsizetype place);

// The memo's vector will come under `key`: linked to it then, unless the memo has been made again
// for another text meanwhile.
void awaitVector(IdeaMemos& memos, IdeaMemo& memo, const QString& key);
// The vector for `key` came (null: the text has none); every memo still waiting on it is told.
void vectorCame(IdeaMemos& memos, const QString& key, const CachedVector* vector);

} // namespace blumo::matching
