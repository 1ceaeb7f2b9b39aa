/*
 * Keeps one memo per idea id and links it to its text's vector when that arrives. memoOf finds or
 * remakes the memo, awaitVector queues it under the text's key, and vectorCame answers the memos
 * queued there. The made number ties a queued wait to the text it was for.
 */
#include "context/IdeaMemos.h"

#include "context/TextRuns.h"

#include <algorithm>

namespace blumo::matching {

namespace {

bool sameString(const QString& a, const QString& b)
{
    // Compares buffers, not characters, so equal text in another buffer counts as changed and the
    // memo is made again.
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

IdeaMemo& memoOf(IdeaMemos& memos, WordNumbers& words, const MacIdea& idea, qsizetype place)
{
    // One past the end marks an unknown id: with 5 entries, at stays 5, fails the range test below
    // and becomes the new entry's index.
    quint32 at = quint32(memos.entries.size());
    const bool samePlace = place >= 0 && std::size_t(place) < memos.lastRanking.size()
        && memos.entries[memos.lastRanking[place]].id == idea.id;
    if (samePlace)
        at = memos.lastRanking[place];
    else
        at = memos.byId.value(idea.id, at);
    if (at < memos.entries.size()) {
        IdeaMemo& memo = memos.entries[at];
        if (sameString(memo.title, idea.title) && sameString(memo.words, idea.words)
            && sameString(memo.note, idea.note))
            return memo;
    } else {
        memos.entries.emplace_back();
        memos.byId.insert(idea.id, at);
    }
    // The separators between title, words and note in the idea's text end every run, so each
    // field is read on its own. A changed idea's old numbers are left where they are.
    const std::size_t first = memos.keywords.size();
    for (const QString* piece : {&idea.title, &idea.words, &idea.note})
        forEachLongRun(*piece, [&](QStringView word) {
            if (!isStopWord(word))
                memos.keywords.push_back(words.numberOf(word));
        });
    // Taken after the pushes, which may move the storage. Only this idea's tail is sorted: 7, 3, 7
    // appended at 10 become 3, 7, with firstKeyword 10 and keywordCount 2.
    const auto begin = memos.keywords.begin() + qptrdiff(first);
    std::sort(begin, memos.keywords.end());
    memos.keywords.erase(std::unique(begin, memos.keywords.end()), memos.keywords.end());
    memos.entries[at] = IdeaMemo{.id = idea.id,
                                 .title = idea.title,
                                 .words = idea.words,
                                 .note = idea.note,
                                 .firstKeyword = quint32(first),
                                 .keywordCount = quint32(memos.keywords.size() - first),
                                 .made = ++memos.made};
    return memos.entries[at];
}

void awaitVector(IdeaMemos& memos, IdeaMemo& memo, const QString& key)
{
    if (memo.awaited)
        return;
    memo.awaited = true;
    // An index stays good when entries grows and moves its memos; memo must be an element of
    // entries.
    memos.awaiting.emplace(key, AwaitedBy{quint32(&memo - memos.entries.data()), memo.made});
}

void vectorCame(IdeaMemos& memos, const QString& key, const CachedVector* vector)
{
    const auto [begin, end] = memos.awaiting.equal_range(key);
    if (begin == end)
        return;
    for (auto it = begin; it != end; ++it) {
        if (it->second.entry >= memos.entries.size())
            continue;
        IdeaMemo& memo = memos.entries[it->second.entry];
        // A memo queued as made 4 and since remade as 9 is skipped here.
        if (memo.made != it->second.made)
            continue;
        memo.vector = vector;
        memo.awaited = false;
    }
    memos.awaiting.erase(begin, end);
}

} // namespace blumo::matching
