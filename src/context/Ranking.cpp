#include "context/DotKernels.h"
#include "context/Matcher.h"
#include "context/MatcherState.h"
#include "context/TextRuns.h"

#include <QVarLengthArray>

#include <algorithm>
#include <unordered_map>

namespace blumo {

namespace matching {

namespace {

struct ContextTerms {
    std::optional<MeaningVector> vector;
    double squares = 0;
    // In code-point order, which the shared words of each match keep.
    QStringList keywords;
    // By word number: 1 + the word's place in `keywords`, 0 for a word the context lacks.
    std::vector<quint32> places;
    QString app;
    QString window;
    QString lowerWindow;
    // The context's vector is on its way: every idea's meaning waits for it.
    bool pending = false;
};

void fillTerms(ContextTerms& terms, const WorkContext& context, Scratch& scratch)
{
    Meaning& state = meaning();
    const QString text = matcher::contextText(context);
    Lookup lookup{true, false};
    if (const CachedVector* v = cachedEmbedding(state, text, scratch, lookup)) {
        terms.vector = v->toDoubles();
        terms.squares = v->squares;
    }
    terms.pending = lookup.pending;
    if (state.requests)
        rememberContext(state, text);
    terms.keywords = matcher::keywords(text);
    std::vector<quint32> numbers;
    numbers.reserve(std::size_t(terms.keywords.size()));
    for (const QString& word : std::as_const(terms.keywords))
        numbers.push_back(state.words.numberOf(word));
    terms.places.assign(state.words.count(), 0);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        terms.places[numbers[i]] = quint32(i + 1);
    terms.app = context.app;
    terms.window = context.window;
    terms.lowerWindow = context.window.toLower();
}

double meaningOf(const MeaningVector& c, double squaresC, const CachedVector& v)
{
    if (v.narrow)
        return meaningAgainst(c, squaresC, v.narrow, v.size, v.squares);
    return meaningAgainst(c, squaresC, v.wide, v.size, v.squares);
}

// The meaning term of each vector against c, into *out[k]. The model's vectors are single
// precision and all of one length, so nearly every one goes through the batched product with the
// sums of squares cached.
void measure(const MeaningVector& c, double squaresC, const std::vector<const CachedVector*>& vectors,
             const std::vector<double*>& out)
{
    std::vector<std::size_t> batched;
    batched.reserve(vectors.size());
    for (std::size_t k = 0; k < vectors.size(); ++k) {
        if (vectors[k]->narrow && vectors[k]->size == c.size())
            batched.push_back(k);
        else
            *out[k] = meaningOf(c, squaresC, *vectors[k]);
    }
    std::size_t k = 0;
    for (; k + kRows <= batched.size(); k += kRows) {
        const float* rows[kRows];
        double dots[kRows];
        for (int r = 0; r < kRows; ++r)
            rows[r] = vectors[batched[k + r]]->narrow;
        dotRows(c.data(), rows, c.size(), dots);
        for (int r = 0; r < kRows; ++r)
            *out[batched[k + r]] = meaningFromDot(dots[r], squaresC, vectors[batched[k + r]]->squares, c.size());
    }
    for (; k < batched.size(); ++k)
        *out[batched[k]] = meaningOf(c, squaresC, *vectors[batched[k]]);
}

// Equal after lower-casing both. Below U+0300, but for İ, lower-casing maps each code unit to one
// code unit, so such a title is compared as it stands rather than lower-cased into a copy.
bool sameWindow(const QString& said, const ContextTerms& terms)
{
    if (said == terms.window)
        return true;
    const QString& lower = terms.lowerWindow;
    qsizetype i = 0;
    for (; i < said.size(); ++i) {
        const char16_t u = said.at(i).unicode();
        if (u >= kSimpleLimit || u == kDottedCapitalI)
            break;
        if (i >= lower.size() || simpleLower(said.at(i)) != lower.at(i))
            return false;
    }
    if (i == said.size())
        return i == lower.size();
    return said.toLower() == lower;
}

// One idea on its way through a ranking.
struct Scored {
    qsizetype index = 0;
    const CachedVector* vector = nullptr;
    double bonus = 0;
    double meaning = 0;
    double score = 0;
    QStringList shared;
    bool saidHere = false;
};

// Scores ideas against one context: each idea as it is added, then the meaning of all of them in
// one pass over their vectors.
class Scoring {
public:
    // A ranking remembers where each idea's memo is for the next ranking of the same list.
    Scoring(const WorkContext& context, bool ranking) : ranking_(ranking) { fillTerms(terms_, context, scratch_); }

    void reserve(qsizetype ideas)
    {
        scored_.reserve(std::size_t(ideas));
        memos_.reserve(std::size_t(ideas));
    }

    // `index` says which idea this is to the caller.
    void add(const MacIdea& idea, qsizetype index)
    {
        Meaning& state = meaning();
        IdeaMemo& memo = memoOf(state.memos, state.words, idea, ranking_ ? qsizetype(scored_.size()) : -1);
        if (ranking_)
            memos_.push_back(quint32(&memo - state.memos.entries.data()));
        Scored& s = scored_.emplace_back();
        s.index = index;
        // The idea's vector is not looked up at all when the context has none.
        if (terms_.vector) {
            bool pending = false;
            s.vector = memoVector(state, memo, idea, scratch_, pending);
            waiting_ += pending ? 1 : 0;
        }
        s.shared = sharedWords(state.memos, memo);
        s.saidHere = !terms_.window.isEmpty() && idea.saidInWindow && sameWindow(*idea.saidInWindow, terms_);
        const bool sameApp = idea.saidInApp && *idea.saidInApp == terms_.app;
        s.bonus = s.saidHere ? 0.5 : (sameApp ? 0.05 : 0.0);
    }

    // Every vector the scores need was there: none is on its way.
    bool complete() const { return !terms_.pending && waiting_ == 0; }

    // The ideas added, scored, in the order they were added.
    std::vector<Scored>& finish()
    {
        measureMeanings();
        for (Scored& s : scored_)
            s.score = 0.6 * s.meaning + 0.35 * std::min(1.0, 0.5 * double(s.shared.size())) + s.bonus;
        if (ranking_)
            meaning().memos.lastRanking.swap(memos_);
        return scored_;
    }

private:
    // The idea's keywords that the context has too, in the context's order. Ideas that share
    // the same words share one list.
    QStringList sharedWords(const IdeaMemos& memos, const IdeaMemo& memo)
    {
        if (terms_.keywords.isEmpty())
            return {};
        QVarLengthArray<quint32, 16> places;
        const quint32* numbers = memos.keywords.data() + memo.firstKeyword;
        for (quint32 i = 0; i < memo.keywordCount; ++i)
            if (numbers[i] < terms_.places.size() && terms_.places[numbers[i]])
                places.append(terms_.places[numbers[i]] - 1);
        if (places.isEmpty())
            return {};
        std::sort(places.begin(), places.end());
        const bool keyed = terms_.keywords.size() <= 64;
        quint64 key = 0;
        for (const quint32 place : places)
            key |= keyed ? quint64(1) << place : 0;
        QStringList unkeyed;
        QStringList& shared = keyed ? sharedLists_[key] : unkeyed;
        if (shared.isEmpty()) {
            shared.reserve(places.size());
            for (const quint32 place : places)
                shared.append(terms_.keywords.at(place));
        }
        return shared;
    }

    void measureMeanings()
    {
        if (!terms_.vector)
            return;
        std::vector<const CachedVector*> vectors;
        std::vector<double*> meanings;
        vectors.reserve(scored_.size());
        meanings.reserve(scored_.size());
        for (Scored& s : scored_) {
            if (!s.vector)
                continue;
            vectors.push_back(s.vector);
            meanings.push_back(&s.meaning);
        }
        measure(*terms_.vector, terms_.squares, vectors, meanings);
    }

    const bool ranking_;
    // Ideas whose vector is on its way.
    qsizetype waiting_ = 0;
    Scratch scratch_;
    ContextTerms terms_;
    std::vector<Scored> scored_;
    // Where the memo of each idea added is, for the next ranking.
    std::vector<quint32> memos_;
    // By the places of the shared words in the context's keywords, one bit each.
    std::unordered_map<quint64, QStringList> sharedLists_;
};

// Matches are built in score order, which visits the ideas out of their order in memory: each
// idea's memory is asked for this many matches ahead.
constexpr std::size_t kFetchAhead = 8;

void fetchIdea(const MacIdea& idea)
{
    const auto* bytes = reinterpret_cast<const char*>(&idea);
    for (std::size_t at = 0; at < sizeof idea; at += 64)
        __builtin_prefetch(bytes + at);
}

} // namespace

} // namespace matching

using namespace matching;

QString Match::summary() const
{
    QStringList pieces;
    pieces << QStringLiteral("meaning %1").arg(qint64(meaning * 100));
    if (!shared.isEmpty())
        pieces << QStringLiteral("shares ") + shared.mid(0, 3).join(QStringLiteral(", "));
    if (saidHere)
        pieces << QStringLiteral("said here");
    return pieces.join(QStringLiteral(" · "));
}

namespace matcher {

Match match(const MacIdea& idea, const WorkContext& context)
{
    Scoring scoring(context, false);
    scoring.add(idea, 0);
    Scored& s = scoring.finish().front();
    return Match{idea, s.score, s.meaning, std::move(s.shared), s.saidHere};
}

QList<Match> rank(const QList<MacIdea>& ideas, const WorkContext& context, bool* complete)
{
    QList<Match> matches;
    if (complete)
        *complete = true;
    if (ideas.isEmpty())
        return matches;
    Scoring scoring(context, true);
    scoring.reserve(ideas.size());
    for (qsizetype i = 0; i < ideas.size(); ++i)
        if (!ideas.at(i).usedAt && !ideas.at(i).restAt)
            scoring.add(ideas.at(i), i);
    std::vector<Scored>& scored = scoring.finish();
    if (complete)
        *complete = scoring.complete();
    std::vector<std::pair<double, quint32>> order(scored.size());
    for (std::size_t k = 0; k < scored.size(); ++k)
        order[k] = {scored[k].score, quint32(k)};
    // Scores and places only: cheaper to move about than whole scored ideas.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    matches.reserve(qsizetype(scored.size()));
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + kFetchAhead < order.size())
            fetchIdea(ideas.at(scored[order[k + kFetchAhead].second].index));
        Scored& s = scored[order[k].second];
        matches.append(Match{ideas.at(s.index), s.score, s.meaning, std::move(s.shared), s.saidHere});
    }
    return matches;
}

std::vector<double> closeness(const QList<MacIdea>& ideas, const QString& text, bool* complete)
{
    Meaning& state = meaning();
    std::vector<double> out(std::size_t(ideas.size()), 0.0);
    Scratch scratch;
    Lookup lookup{true, false};
    const CachedVector* typed = cachedEmbedding(state, text, scratch, lookup);
    bool ready = !lookup.pending;
    if (typed && typed->size > 0 && typed->squares > 0) {
        const MeaningVector c = typed->toDoubles();
        std::vector<const CachedVector*> vectors;
        std::vector<double*> meanings;
        vectors.reserve(out.size());
        meanings.reserve(out.size());
        for (qsizetype i = 0; i < ideas.size(); ++i) {
            IdeaMemo& memo = memoOf(state.memos, state.words, ideas.at(i), -1);
            bool pending = false;
            if (const CachedVector* v = memoVector(state, memo, ideas.at(i), scratch, pending)) {
                vectors.push_back(v);
                meanings.push_back(&out[std::size_t(i)]);
            }
            ready = ready && !pending;
        }
        measure(c, typed->squares, vectors, meanings);
    }
    if (complete)
        *complete = ready;
    return out;
}

} // namespace matcher

} // namespace blumo
