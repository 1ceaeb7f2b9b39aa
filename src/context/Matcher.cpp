#include "context/Matcher.h"

#include "context/UseLiteEmbedding.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

namespace blumo {

namespace {

constexpr QLatin1StringView kStopWords[] = {
    QLatin1StringView("this"),  QLatin1StringView("that"),     QLatin1StringView("with"),     QLatin1StringView("from"),
    QLatin1StringView("have"),  QLatin1StringView("what"),     QLatin1StringView("when"),     QLatin1StringView("there"),
    QLatin1StringView("their"), QLatin1StringView("about"),    QLatin1StringView("would"),    QLatin1StringView("could"),
    QLatin1StringView("should"), QLatin1StringView("which"),   QLatin1StringView("where"),    QLatin1StringView("these"),
    QLatin1StringView("those"), QLatin1StringView("into"),     QLatin1StringView("just"),     QLatin1StringView("like"),
    QLatin1StringView("then"),  QLatin1StringView("than"),     QLatin1StringView("them"),     QLatin1StringView("they"),
    QLatin1StringView("your"),  QLatin1StringView("will"),     QLatin1StringView("been"),     QLatin1StringView("were"),
    QLatin1StringView("some"),  QLatin1StringView("more"),     QLatin1StringView("also"),     QLatin1StringView("only"),
    QLatin1StringView("untitled"), QLatin1StringView("document"), QLatin1StringView("new"),   QLatin1StringView("tab"),
    QLatin1StringView("window"), QLatin1StringView("edited")};

bool isStopWord(QStringView word)
{
    return std::any_of(std::begin(kStopWords), std::end(kStopWords), [&](QLatin1StringView w) { return word == w; });
}

// Values kept one after another in large blocks, in the order they were cached. Ideas are
// usually ranked in the order they were first seen, so a ranking reads the vectors front to back,
// which the processor's prefetching rewards, instead of chasing one heap block per vector.
template <typename T>
class Arena {
public:
    template <typename Source>
    const T* append(const Source* values, std::size_t n)
    {
        if (blocks_.empty() || used_ + n > capacity_) {
            capacity_ = std::max(kBlockBytes / sizeof(T), n);
            blocks_.push_back(std::make_unique_for_overwrite<T[]>(capacity_));
            used_ = 0;
        }
        T* at = blocks_.back().get() + used_;
        std::transform(values, values + n, at, [](Source x) { return T(x); });
        used_ += n;
        return at;
    }

private:
    static constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

// A cached vector with its sum of squares, worked out once: every ranking reads it again. The
// model's values are single-precision numbers, so they are kept in half the memory whenever that
// loses nothing, which halves what a ranking has to read. Exactly one of narrow and wide holds
// the values.
struct CachedVector {
    const float* narrow = nullptr;
    const double* wide = nullptr;
    std::size_t size = 0;
    double squares = 0;

    MeaningVector toDoubles() const
    {
        return narrow ? MeaningVector(narrow, narrow + size) : MeaningVector(wide, wide + size);
    }
};

// The embedding cache: text (already cut) -> its vector.
struct VectorCache {
    Arena<float> narrow;
    Arena<double> wide;
    // Entries keep their addresses however many are added.
    std::deque<CachedVector> entries;
    QHash<QString, const CachedVector*> byText;
};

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
    // Where the idea's keyword numbers sit in IdeaMemos::keywords: each keyword once. Found the
    // first time a ranking needs them: a search by meaning needs only the vector.
    quint32 firstKeyword = 0;
    quint32 keywordCount = 0;
    bool keyed = false;
    // Null until a ranking asks, and while the text has none (it is then asked again).
    const CachedVector* vector = nullptr;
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
    // The same for the last search by meaning, which goes through the whole jar.
    std::vector<quint32> lastSearch;
};

// The process-wide embedding handle, its cache and what is remembered of each idea; main thread
// only.
struct Meaning {
    bool chosen = false;
    std::shared_ptr<SentenceEmbedding> embedding;
    // Set: vectors not ready are asked of it, never computed here.
    matcher::VectorRequests* requests = nullptr;
    VectorCache cache;
    WordNumbers words;
    IdeaMemos memos;
    // Texts asked of `requests` and not answered yet, and those answered without a vector.
    QSet<QString> asked;
    QSet<QString> without;
    // The jar as last prepared, and the texts of the last contexts: what trimming keeps.
    QList<MacIdea> jar;
    std::deque<QString> recentContexts;
};

// Contexts whose vectors outlive a trim: the user goes back and forth between a few windows.
constexpr std::size_t kRecentContexts = 32;

Meaning& meaning()
{
    static Meaning state;
    if (!state.chosen) {
        state.chosen = true;
        state.embedding = std::make_shared<UseLiteEmbedding>(UseLiteEmbedding::installedFolder());
    }
    return state;
}

// Four doubles: two SSE registers, or one AVX register where the processor has it.
typedef double Doubles __attribute__((vector_size(32)));
typedef float Floats __attribute__((vector_size(16)));

[[gnu::always_inline]] inline void loadFour(Doubles& v, const double* p)
{
    std::memcpy(&v, p, sizeof v);
}

[[gnu::always_inline]] inline void loadFour(Doubles& v, const float* p)
{
    Floats f;
    std::memcpy(&f, p, sizeof f);
    v = __builtin_convertvector(f, Doubles);
}

// The dot products of `a` with each of Rows rows. Each sum runs in four interleaved parts so the
// loop runs on vector units, always in the same order whatever the element types, the number of
// rows or the instruction set, so that every path gives the same value to the last bit. Several
// rows at once keep the adder busy: each sum alone would wait on its previous addition.
template <int Rows, typename A, typename B>
[[gnu::always_inline]] inline void dotRows(const A* a, const B* const* rows, std::size_t n, double* out)
{
    Doubles sum[Rows];
    for (int r = 0; r < Rows; ++r)
        sum[r] = Doubles {};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Doubles x;
        loadFour(x, a + i);
        for (int r = 0; r < Rows; ++r) {
            Doubles y;
            loadFour(y, rows[r] + i);
            sum[r] += x * y;
        }
    }
    for (int r = 0; r < Rows; ++r) {
        double tail = 0;
        for (std::size_t j = i; j < n; ++j)
            tail += double(a[j]) * double(rows[r][j]);
        out[r] = (sum[r][0] + sum[r][1]) + (sum[r][2] + sum[r][3]) + tail;
    }
}

template <typename A, typename B>
double dotProduct(const A* a, const B* b, std::size_t n)
{
    double out;
    dotRows<1>(a, &b, n, &out);
    return out;
}

template <typename A>
double sumOfSquares(const A* a, std::size_t n)
{
    return dotProduct(a, a, n);
}

// Zero vectors and empty ones were ruled out by the caller.
double cosineFromDot(double dot, double squaresA, double squaresB)
{
    return dot / (std::sqrt(squaresB) * std::sqrt(squaresA));
}

template <typename B>
double cosineOf(const double* a, double squaresA, const B* b, double squaresB, std::size_t n)
{
    if (n == 0 || !(squaresA > 0) || !(squaresB > 0))
        return 0;
    return cosineFromDot(dotProduct(a, b, n), squaresA, squaresB);
}

// Below U+0300 (Latin, IPA) every code unit is a user-perceived character of its own, except CR
// LF, and a character's case changes without changing its length (except İ). Most texts are
// made of these alone and take a path that needs no segmentation.
constexpr char16_t kSimpleLimit = 0x300;
constexpr char16_t kDottedCapitalI = 0x130;

const std::array<bool, kSimpleLimit>& simpleLetterOrNumber()
{
    static const std::array<bool, kSimpleLimit> table = [] {
        std::array<bool, kSimpleLimit> t {};
        for (char16_t c = 0; c < kSimpleLimit; ++c)
            t[c] = QChar(c).isLetterOrNumber();
        return t;
    }();
    return table;
}

bool isSimpleText(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < kSimpleLimit; });
}

QChar simpleLower(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
    return c.toLower();
}

// Calls `run(word, characters)` for each run of letters and numbers in an already lower-cased
// text, counted in user-perceived characters.
template <typename Run>
void forEachRun(QStringView text, Run&& run)
{
    qsizetype start = -1;
    int characters = 0;
    const auto close = [&](qsizetype end) {
        if (start >= 0)
            run(text.sliced(start, end - start), characters);
        start = -1;
        characters = 0;
    };
    const auto visit = [&](qsizetype at, bool letterOrNumber) {
        if (!letterOrNumber) {
            close(at);
            return;
        }
        if (start < 0)
            start = at;
        ++characters;
    };
    if (isSimpleText(text)) {
        const auto& letterOrNumber = simpleLetterOrNumber();
        for (qsizetype i = 0; i < text.size(); ++i)
            visit(i, letterOrNumber[text.at(i).unicode()]);
        close(text.size());
        return;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0; from = to, to = graphemes.toNextBoundary()) {
        // A character is a letter or number by its base: "é" as e and a combining accent is one.
        char32_t base = text.at(from).unicode();
        if (QChar::isHighSurrogate(base) && from + 1 < to && text.at(from + 1).isLowSurrogate())
            base = QChar::surrogateToUcs4(text.at(from), text.at(from + 1));
        visit(from, QChar::isLetterOrNumber(base));
    }
    close(text.size());
}

// Calls `keyword(word)` for each run of four characters or more of the lower-cased text, stop
// words included: callers that need them out check isStopWord.
template <typename Candidate>
void forEachLongRun(const QString& text, Candidate&& candidate)
{
    const QString lower = text.toLower();
    forEachRun(lower, [&](QStringView word, int characters) {
        if (characters >= 4)
            candidate(word);
    });
}

// UTF-16 order is code-point order except that surrogates (above U+FFFF) sort below U+E000..U+FFFF.
bool codePointLess(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        if (x >= 0xD800 && y >= 0xD800) {
            const auto fix = [](char16_t u) -> char16_t { return u >= 0xE000 ? u - 0x800 : u + 0x2000; };
            x = fix(x);
            y = fix(y);
        }
        return x < y;
    }
    return a.size() < b.size();
}

// How much of the text is embedded: its first maxEmbeddedLength user-perceived characters. Only a
// bounded prefix is segmented, so a megabyte of text costs no more than a short one.
qsizetype embeddedLength(QStringView text)
{
    constexpr qsizetype kMax = matcher::maxEmbeddedLength;
    if (text.size() <= kMax)
        return text.size();
    // Simple characters are one each, CR LF one together; the character after the cut must be
    // simple too, or it might belong to the last character.
    qsizetype at = 0;
    for (qsizetype n = 0; n < kMax && at < text.size(); ++n) {
        if (text.at(at).unicode() >= kSimpleLimit)
            break;
        at += (text.at(at) == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n') ? 2 : 1;
        if (n + 1 == kMax && (at == text.size() || text.at(at).unicode() < kSimpleLimit))
            return at;
    }
    qsizetype window = 4 * kMax;
    for (;;) {
        const bool whole = window >= text.size();
        const QStringView part = whole ? text : text.first(window);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, part.data(), int(part.size()));
        qsizetype end = 0;
        for (int n = 0; n < kMax && end >= 0; ++n)
            end = graphemes.toNextBoundary();
        // A boundary before the window's end does not depend on what was left out.
        if (whole)
            return end < 0 ? text.size() : end;
        if (end >= 0 && end < window)
            return end;
        window *= 4;
    }
}

const CachedVector* store(VectorCache& cache, const QString& key, const MeaningVector* v)
{
    CachedVector& entry = cache.entries.emplace_back();
    entry.size = v->size();
    entry.squares = sumOfSquares(v->data(), v->size());
    if (std::all_of(v->begin(), v->end(), [](double x) { return double(float(x)) == x; }))
        entry.narrow = cache.narrow.append(v->data(), v->size());
    else
        entry.wide = cache.wide.append(v->data(), v->size());
    cache.byText.insert(key, &entry);
    return &entry;
}

// What a lookup found besides the vector: whether the text is waiting for one.
struct Lookup {
    bool urgent = false;
    bool pending = false;
};

const CachedVector* cachedByKey(Meaning& state, const QString& key, Lookup& lookup)
{
    VectorCache& cache = state.cache;
    const auto it = cache.byText.constFind(key);
    if (it != cache.byText.constEnd())
        return *it;
    if (state.requests) {
        if (state.without.contains(key))
            return nullptr;
        lookup.pending = true;
        if (!state.asked.contains(key)) {
            state.asked.insert(key);
            state.requests->ask(key, lookup.urgent);
        }
        return nullptr;
    }
    if (!state.embedding)
        return nullptr;
    const std::optional<MeaningVector> v = state.embedding->vector(key);
    if (!v)
        return nullptr;
    return store(cache, key, &*v);
}

// Buffers reused from one idea to the next, so that a ranking hardly allocates.
struct Scratch {
    QString text;
    QString key;
};

// The cached vector, or null when the text has none (yet: lookup says).
const CachedVector* cachedEmbedding(Meaning& state, const QString& text, Scratch& scratch, Lookup& lookup)
{
    const qsizetype length = embeddedLength(text);
    if (length == text.size())
        return cachedByKey(state, text, lookup);
    scratch.key.resize(0);
    scratch.key.append(text.constData(), length);
    return cachedByKey(state, scratch.key, lookup);
}

const CachedVector* cachedEmbedding(Meaning& state, const QString& text, Scratch& scratch)
{
    Lookup lookup;
    return cachedEmbedding(state, text, scratch, lookup);
}

// What every idea is compared with, worked out once per context.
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

void rememberContext(Meaning& state, const QString& text)
{
    const QString key = text.left(embeddedLength(text));
    if (std::find(state.recentContexts.begin(), state.recentContexts.end(), key) != state.recentContexts.end())
        return;
    state.recentContexts.push_back(key);
    if (state.recentContexts.size() > kRecentContexts)
        state.recentContexts.pop_front();
}

void fillTerms(ContextTerms& terms, const WorkContext& context, Scratch& scratch)
{
    Meaning& state = meaning();
    const QString text = matcher::contextText(context);
    Lookup lookup {true, false};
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

bool sameString(const QString& a, const QString& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// The entry of the idea at `place` in the list being gone through (-1: not in a list), made again
// when any of its texts changed. `last` holds the entries of the list gone through before.
IdeaMemo& memoOf(Meaning& state, const MacIdea& idea, qsizetype place, const std::vector<quint32>& last)
{
    IdeaMemos& memos = state.memos;
    quint32 at = quint32(memos.entries.size());
    const bool samePlace = place >= 0 && std::size_t(place) < last.size() && memos.entries[last[place]].id == idea.id;
    if (samePlace)
        at = last[place];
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
    memos.entries[at] = IdeaMemo {idea.id, idea.title, idea.words, idea.note, 0, 0, false, nullptr};
    return memos.entries[at];
}

// The memo's keyword numbers, found once per text of the idea.
void keyMemo(Meaning& state, IdeaMemo& memo)
{
    if (memo.keyed)
        return;
    IdeaMemos& memos = state.memos;
    // The separators between title, words and note in the idea's text end every run, so each
    // field is read on its own. A changed idea's old numbers are left where they are.
    const std::size_t first = memos.keywords.size();
    for (const QString* piece : {&memo.title, &memo.words, &memo.note})
        forEachLongRun(*piece, [&](QStringView word) {
            if (!isStopWord(word))
                memos.keywords.push_back(state.words.numberOf(word));
        });
    const auto begin = memos.keywords.begin() + qptrdiff(first);
    std::sort(begin, memos.keywords.end());
    memos.keywords.erase(std::unique(begin, memos.keywords.end()), memos.keywords.end());
    memo.firstKeyword = quint32(first);
    memo.keywordCount = quint32(memos.keywords.size() - first);
    memo.keyed = true;
}

// The vector of the idea's text, or null (lookup says whether it is on its way).
const CachedVector* ideaVector(Meaning& state, const MacIdea& idea, Scratch& scratch, Lookup& lookup)
{
    QString& text = scratch.text;
    text.resize(0);
    text.append(idea.title).append(QStringLiteral(". ")).append(idea.words);
    text.append(QLatin1Char(' ')).append(idea.note);
    return cachedEmbedding(state, text, scratch, lookup);
}

// What the matcher remembers of ideas and window words that are gone is dropped once it
// outweighs what is still in use: the vectors of the jar's ideas and of the last contexts are
// kept, the ideas' memos and the word numbers are built again at the next ranking. Between two
// trims each only grows, so the waste stays below about what is in use.
void trimIfWasteful(Meaning& state)
{
    const std::size_t ideas = std::size_t(state.jar.size());
    const std::size_t live = ideas + state.recentContexts.size();
    const std::size_t slack = std::max<std::size_t>(256, live / 2);
    // Keywords of window titles and of ideas as they were before an edit have numbers too.
    const std::size_t wordsSlack = std::max<std::size_t>(4096, 16 * live);
    const bool wasteful = state.cache.entries.size() > live + slack || std::size_t(state.without.size()) > live + slack
        || state.memos.entries.size() > ideas + slack || state.words.count() > wordsSlack
        || state.memos.keywords.size() > 2 * wordsSlack;
    if (!wasteful)
        return;
    VectorCache kept;
    QSet<QString> without;
    const auto keep = [&](const QString& text) {
        const QString key = text.left(embeddedLength(text));
        if (const auto it = state.cache.byText.constFind(key); it != state.cache.byText.constEnd()) {
            if (!kept.byText.contains(key)) {
                const MeaningVector v = (*it)->toDoubles();
                store(kept, key, &v);
            }
        } else if (state.without.contains(key)) {
            without.insert(key);
        }
    };
    for (const MacIdea& idea : std::as_const(state.jar))
        keep(matcher::ideaText(idea));
    for (const QString& context : state.recentContexts)
        keep(context);
    state.cache = std::move(kept);
    state.without = std::move(without);
    state.memos = {};
    state.words = {};
}

// The meaning term from the dot product and the sums of squares over the first n elements.
double meaningFromDot(double dot, double squaresC, double squaresI, std::size_t n)
{
    if (n == 0 || !(squaresC > 0) || !(squaresI > 0))
        return 0;
    return std::max(0.0, cosineFromDot(dot, squaresC, squaresI));
}

template <typename B>
double meaningAgainst(const MeaningVector& c, double squaresC, const B* values, std::size_t size, double squares)
{
    const std::size_t n = std::min(c.size(), size);
    // The whole-vector sums stand for the sums over n when the lengths agree.
    if (n != c.size())
        squaresC = sumOfSquares(c.data(), n);
    if (n != size)
        squares = sumOfSquares(values, n);
    return meaningFromDot(dotProduct(c.data(), values, n), squaresC, squares, n);
}

double meaningOf(const MeaningVector& c, double squaresC, const CachedVector& v)
{
    if (v.narrow)
        return meaningAgainst(c, squaresC, v.narrow, v.size, v.squares);
    return meaningAgainst(c, squaresC, v.wide, v.size, v.squares);
}

// Rows the batched dot product takes at once.
constexpr int kRows = 4;
using DotRowsFunction = void (*)(const double*, const float* const*, std::size_t, double*);

void dotRowsBaseline(const double* a, const float* const* rows, std::size_t n, double* out)
{
    dotRows<kRows>(a, rows, n, out);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)

// Without fused multiply-add, which would round differently from the other paths.
__attribute__((target("avx2"))) void dotRowsAvx2(const double* a, const float* const* rows, std::size_t n,
                                                 double* out)
{
    dotRows<kRows>(a, rows, n, out);
}

DotRowsFunction pickDotRows()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? dotRowsAvx2 : dotRowsBaseline;
}

#else

DotRowsFunction pickDotRows()
{
    return dotRowsBaseline;
}

#endif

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
    static const DotRowsFunction dotRowsChosen = pickDotRows();
    std::size_t k = 0;
    for (; k + kRows <= batched.size(); k += kRows) {
        const float* rows[kRows];
        double dots[kRows];
        for (int r = 0; r < kRows; ++r)
            rows[r] = vectors[batched[k + r]]->narrow;
        dotRowsChosen(c.data(), rows, c.size(), dots);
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
    Scoring(const WorkContext& context, bool ranking)
        : ranking_(ranking)
    {
        fillTerms(terms_, context, scratch_);
    }

    void reserve(qsizetype ideas)
    {
        scored_.reserve(std::size_t(ideas));
        memos_.reserve(std::size_t(ideas));
    }

    // `index` says which idea this is to the caller.
    void add(const MacIdea& idea, qsizetype index)
    {
        Meaning& state = meaning();
        IdeaMemo& memo = memoOf(state, idea, ranking_ ? qsizetype(scored_.size()) : -1, state.memos.lastRanking);
        keyMemo(state, memo);
        if (ranking_)
            memos_.push_back(quint32(&memo - state.memos.entries.data()));
        Scored& s = scored_.emplace_back();
        s.index = index;
        // The idea's vector is not looked up at all when the context has none.
        if (terms_.vector) {
            if (!memo.vector) {
                Lookup lookup;
                memo.vector = ideaVector(state, idea, scratch_, lookup);
                waiting_ += lookup.pending ? 1 : 0;
            }
            s.vector = memo.vector;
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
// idea's memory is asked for this many matches ahead, its strings' when the idea has come.
constexpr std::size_t kFetchAhead = 8;

// The header just before a string's characters holds the reference count that a copy changes.
void fetchString(const QString& s)
{
    const auto at = reinterpret_cast<std::uintptr_t>(s.constData());
    __builtin_prefetch(reinterpret_cast<const void*>(at - 16), 1);
}

void fetchIdea(const MacIdea& idea)
{
    const auto* bytes = reinterpret_cast<const char*>(&idea);
    for (std::size_t at = 0; at < sizeof idea; at += 64)
        __builtin_prefetch(bytes + at);
}

void fetchStrings(const MacIdea& idea)
{
    fetchString(idea.title);
    fetchString(idea.words);
    fetchString(idea.note);
}

} // namespace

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

QString ideaText(const MacIdea& idea)
{
    return idea.title + QStringLiteral(". ") + idea.words + QLatin1Char(' ') + idea.note;
}

QString contextText(const WorkContext& context)
{
    return context.window.isEmpty() ? context.app : context.window;
}

QStringList keywords(const QString& text)
{
    QStringList list;
    forEachLongRun(text, [&](QStringView word) {
        if (!isStopWord(word) && !list.contains(word))
            list.append(word.toString());
    });
    std::sort(list.begin(), list.end(), codePointLess);
    return list;
}

std::optional<MeaningVector> embedding(const QString& text)
{
    Scratch scratch;
    const CachedVector* v = cachedEmbedding(meaning(), text, scratch);
    return v ? std::optional<MeaningVector>(v->toDoubles()) : std::nullopt;
}

double cosine(const MeaningVector& a, const MeaningVector& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    return cosineOf(a.data(), sumOfSquares(a.data(), n), b.data(), sumOfSquares(b.data(), n), n);
}

Match match(const MacIdea& idea, const WorkContext& context)
{
    Scoring scoring(context, false);
    scoring.add(idea, 0);
    Scored& s = scoring.finish().front();
    return Match {idea, s.score, s.meaning, std::move(s.shared), s.saidHere};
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
            fetchStrings(ideas.at(scored[order[k + kFetchAhead].second].index));
        if (k + 2 * kFetchAhead < order.size())
            fetchIdea(ideas.at(scored[order[k + 2 * kFetchAhead].second].index));
        Scored& s = scored[order[k].second];
        matches.append(Match {ideas.at(s.index), s.score, s.meaning, std::move(s.shared), s.saidHere});
    }
    return matches;
}

std::vector<double> closeness(const QList<MacIdea>& ideas, const QString& text, bool* complete)
{
    Meaning& state = meaning();
    std::vector<double> out(std::size_t(ideas.size()), 0.0);
    Scratch scratch;
    Lookup lookup {true, false};
    const CachedVector* typed = cachedEmbedding(state, text, scratch, lookup);
    bool ready = !lookup.pending;
    if (typed && typed->size > 0 && typed->squares > 0) {
        const MeaningVector c = typed->toDoubles();
        std::vector<const CachedVector*> vectors;
        std::vector<double*> meanings;
        vectors.reserve(out.size());
        meanings.reserve(out.size());
        std::vector<quint32> places;
        places.reserve(out.size());
        for (qsizetype i = 0; i < ideas.size(); ++i) {
            IdeaMemo& memo = memoOf(state, ideas.at(i), i, state.memos.lastSearch);
            places.push_back(quint32(&memo - state.memos.entries.data()));
            if (!memo.vector) {
                Lookup idea;
                memo.vector = ideaVector(state, ideas.at(i), scratch, idea);
                ready = ready && !idea.pending;
            }
            if (memo.vector) {
                vectors.push_back(memo.vector);
                meanings.push_back(&out[std::size_t(i)]);
            }
        }
        measure(c, typed->squares, vectors, meanings);
        state.memos.lastSearch.swap(places);
    }
    if (complete)
        *complete = ready;
    return out;
}

void useEmbedding(std::shared_ptr<SentenceEmbedding> embedding)
{
    Meaning& state = meaning();
    state.embedding = std::move(embedding);
    state.requests = nullptr;
    state.memos = {};
    state.cache = {};
    state.words = {};
    state.asked = {};
    state.without = {};
    state.jar = {};
    state.recentContexts = {};
}

void askFrom(VectorRequests* requests)
{
    useEmbedding(nullptr);
    meaning().requests = requests;
}

void deliver(const QString& text, const std::optional<MeaningVector>& vector)
{
    Meaning& state = meaning();
    state.asked.remove(text);
    if (!vector || vector->empty()) {
        if (!state.cache.byText.contains(text))
            state.without.insert(text);
        return;
    }
    state.without.remove(text);
    if (!state.cache.byText.contains(text))
        store(state.cache, text, &*vector);
}

bool isWaiting(const QString& text)
{
    return meaning().asked.contains(embeddedText(text));
}

qsizetype waiting()
{
    return meaning().asked.size();
}

QString embeddedText(const QString& text)
{
    return text.left(embeddedLength(text));
}

qsizetype prepare(const QList<MacIdea>& ideas)
{
    Meaning& state = meaning();
    state.jar = ideas;
    trimIfWasteful(state);
    if (!state.requests)
        return 0;
    // Only the texts are looked up: the keywords of ten thousand ideas would hold the main
    // thread up at every start; the first ranking reads them.
    Scratch scratch;
    qsizetype waiting = 0;
    for (const MacIdea& idea : ideas) {
        Lookup lookup;
        ideaVector(state, idea, scratch, lookup);
        waiting += lookup.pending ? 1 : 0;
    }
    return waiting;
}

Footprint footprint()
{
    const Meaning& state = meaning();
    return {qsizetype(state.cache.entries.size()), qsizetype(state.memos.entries.size()),
            qsizetype(state.words.count()), qsizetype(state.without.size())};
}

} // namespace matcher

} // namespace blumo
