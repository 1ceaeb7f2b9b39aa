#include "context/Matcher.h"

#include "context/UseLiteEmbedding.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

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

// A cached vector with its sum of squares, worked out once: every ranking reads it again. The
// model's values are single-precision numbers, so they are kept in half the memory whenever that
// loses nothing, which halves what a ranking has to read.
struct CachedVector {
    std::vector<float> narrow;
    MeaningVector wide;
    double squares = 0;

    std::size_t size() const { return narrow.empty() ? wide.size() : narrow.size(); }
    MeaningVector toDoubles() const { return narrow.empty() ? wide : MeaningVector(narrow.begin(), narrow.end()); }
};

// The process-wide embedding handle and its cache; main thread only.
// Which cached vector an idea's text led to. While the memo holds the idea's strings they cannot
// change in place, so the same string data means the same text, and a ranking need not build and
// hash every idea's text again.
struct IdeaMemo {
    QString title;
    QString words;
    QString note;
    const CachedVector* vector = nullptr;
};

struct Meaning {
    bool chosen = false;
    std::shared_ptr<SentenceEmbedding> embedding;
    // Entries live on their own, so their addresses hold however the map grows.
    QHash<QString, std::shared_ptr<const CachedVector>> cache;
    QHash<QUuid, IdeaMemo> memo;
};

Meaning& meaning()
{
    static Meaning state;
    if (!state.chosen) {
        state.chosen = true;
        state.embedding = std::make_shared<UseLiteEmbedding>(UseLiteEmbedding::installedFolder());
    }
    return state;
}

// Two doubles: one SSE register, which every x86-64 processor has.
typedef double Doubles __attribute__((vector_size(16)));
typedef float Floats __attribute__((vector_size(8)));

inline Doubles pairAt(const double* p)
{
    Doubles v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Doubles pairAt(const float* p)
{
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, Doubles);
}

// Sums in four interleaved parts so the loops run on vector units; the same order for every
// element type, so a cached sum equals a fresh one.
template <typename A, typename B>
double dotProduct(const A* a, const B* b, std::size_t n)
{
    Doubles low = {};
    Doubles high = {};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        low += pairAt(a + i) * pairAt(b + i);
        high += pairAt(a + i + 2) * pairAt(b + i + 2);
    }
    double tail = 0;
    for (; i < n; ++i)
        tail += double(a[i]) * double(b[i]);
    return (low[0] + low[1]) + (high[0] + high[1]) + tail;
}

template <typename A>
double sumOfSquares(const A* a, std::size_t n)
{
    return dotProduct(a, a, n);
}

template <typename B>
double cosineOf(const double* a, double squaresA, const B* b, double squaresB, std::size_t n)
{
    if (n == 0 || !(squaresA > 0) || !(squaresB > 0))
        return 0;
    return dotProduct(a, b, n) / (std::sqrt(squaresB) * std::sqrt(squaresA));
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

const CachedVector* cachedByKey(Meaning& state, const QString& key)
{
    const auto it = state.cache.constFind(key);
    if (it != state.cache.constEnd())
        return it->get();
    if (!state.embedding)
        return nullptr;
    std::optional<MeaningVector> v = state.embedding->vector(key);
    if (!v)
        return nullptr;
    auto entry = std::make_shared<CachedVector>();
    entry->squares = sumOfSquares(v->data(), v->size());
    if (std::all_of(v->begin(), v->end(), [](double x) { return double(float(x)) == x; }))
        entry->narrow.assign(v->begin(), v->end());
    else
        entry->wide = std::move(*v);
    state.cache.insert(key, entry);
    return entry.get();
}

// Buffers reused from one idea to the next, so that a ranking hardly allocates.
struct Scratch {
    QString text;
    QString key;
    QString word;
};

// The cached vector (valid until the next insertion), or null when the text has none.
const CachedVector* cachedEmbedding(Meaning& state, const QString& text, Scratch& scratch)
{
    const qsizetype length = embeddedLength(text);
    if (length == text.size())
        return cachedByKey(state, text);
    scratch.key.resize(0);
    scratch.key.append(text.constData(), length);
    return cachedByKey(state, scratch.key);
}

struct ViewHash {
    std::size_t operator()(QStringView v) const { return qHash(v); }
};

// What every idea is compared with, worked out once per context.
struct ContextTerms {
    std::optional<MeaningVector> vector;
    double squares = 0;
    // The keywords, and bit min(length, 63) set for each length among them.
    QStringList keywords;
    // Keyword -> its place in `keywords`, whose strings the matches then share.
    std::unordered_map<QStringView, qsizetype, ViewHash> lookup;
    quint64 lengths = 0;
};

void fillTerms(ContextTerms& terms, const WorkContext& context, Scratch& scratch)
{
    const QString text = matcher::contextText(context);
    if (const CachedVector* v = cachedEmbedding(meaning(), text, scratch)) {
        terms.vector = v->toDoubles();
        terms.squares = v->squares;
    }
    forEachLongRun(text, [&](QStringView word) {
        if (!isStopWord(word) && !terms.keywords.contains(word))
            terms.keywords.append(word.toString());
    });
    for (qsizetype i = 0; i < terms.keywords.size(); ++i) {
        terms.lookup.emplace(terms.keywords.at(i), i);
        terms.lengths |= quint64(1) << std::min<qsizetype>(terms.keywords.at(i).size(), 63);
    }
}

bool sameString(const QString& a, const QString& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// The idea's cached vector, looked up only when the context has one.
const CachedVector* vectorOf(const MacIdea& idea, const ContextTerms& terms, Scratch& scratch)
{
    if (!terms.vector)
        return nullptr;
    Meaning& state = meaning();
    const auto memo = state.memo.constFind(idea.id);
    if (memo != state.memo.constEnd() && sameString(memo->title, idea.title)
        && sameString(memo->words, idea.words) && sameString(memo->note, idea.note))
        return memo->vector;
    QString& text = scratch.text;
    text.resize(0);
    text.append(idea.title).append(QStringLiteral(". ")).append(idea.words).append(QLatin1Char(' ')).append(idea.note);
    const CachedVector* v = cachedEmbedding(state, text, scratch);
    if (v)
        state.memo.insert(idea.id, IdeaMemo {idea.title, idea.words, idea.note, v});
    return v;
}

double meaningOf(const ContextTerms& terms, const CachedVector* v)
{
    if (!terms.vector || !v)
        return 0;
    const MeaningVector& c = *terms.vector;
    const std::size_t n = std::min(c.size(), v->size());
    // The whole-vector sums stand for the sums over n when the lengths agree.
    const double squaresC = n == c.size() ? terms.squares : sumOfSquares(c.data(), n);
    if (!v->narrow.empty()) {
        const double squaresI = n == v->size() ? v->squares : sumOfSquares(v->narrow.data(), n);
        return std::max(0.0, cosineOf(c.data(), squaresC, v->narrow.data(), squaresI, n));
    }
    const double squaresI = n == v->size() ? v->squares : sumOfSquares(v->wide.data(), n);
    return std::max(0.0, cosineOf(c.data(), squaresC, v->wide.data(), squaresI, n));
}

void addShared(const ContextTerms& terms, QStringView word, QStringList& shared)
{
    const auto it = terms.lookup.find(word);
    if (it != terms.lookup.end() && !shared.contains(word))
        shared.append(terms.keywords.at(it->second));
}

// The common case of sharedWords, for texts of simple characters only, where splitting first and
// lower-casing each long run gives the same words, and a run whose length no context keyword has
// is never lower-cased or looked up. False, having read part of the text, at the first character
// that is not simple.
bool simpleSharedWords(const ContextTerms& terms, QStringView piece, Scratch& scratch, QStringList& shared)
{
    const auto& letterOrNumber = simpleLetterOrNumber();
    const QChar* chars = piece.data();
    const qsizetype n = piece.size();
    const auto simple = [](char16_t u) { return u < kSimpleLimit && u != kDottedCapitalI; };
    qsizetype i = 0;
    while (i < n) {
        for (; i < n && !letterOrNumber[chars[i].unicode() % kSimpleLimit]; ++i)
            if (!simple(chars[i].unicode()))
                return false;
        const qsizetype start = i;
        for (; i < n && letterOrNumber[chars[i].unicode() % kSimpleLimit]; ++i)
            if (!simple(chars[i].unicode()))
                return false;
        const qsizetype length = i - start;
        if (length < 4 || !(terms.lengths & (quint64(1) << std::min<qsizetype>(length, 63))))
            continue;
        scratch.word.resize(length);
        std::transform(chars + start, chars + i, scratch.word.data(), simpleLower);
        addShared(terms, scratch.word, shared);
    }
    return true;
}

// The idea's keywords that the context has too. Context keywords are never stop words, so a run
// of the idea that matches one is a keyword of the idea. The separators between title, words and
// note in the idea's text end every run, so each field is read on its own.
QStringList sharedWords(const ContextTerms& terms, const MacIdea& idea, Scratch& scratch)
{
    QStringList shared;
    if (terms.keywords.isEmpty())
        return shared;
    for (const QString* piece : {&idea.title, &idea.words, &idea.note}) {
        const qsizetype before = shared.size();
        if (!simpleSharedWords(terms, *piece, scratch, shared)) {
            shared.resize(before);
            forEachLongRun(*piece, [&](QStringView word) { addShared(terms, word, shared); });
        }
    }
    std::sort(shared.begin(), shared.end(), codePointLess);
    return shared;
}

struct Scored {
    double score = 0;
    double meaning = 0;
    QStringList shared;
    bool saidHere = false;
};

Scored scoreOf(const MacIdea& idea, const WorkContext& context, const ContextTerms& terms, Scratch& scratch)
{
    Scored s;
    s.meaning = meaningOf(terms, vectorOf(idea, terms, scratch));
    s.shared = sharedWords(terms, idea, scratch);
    s.saidHere = !context.window.isEmpty() && idea.saidInWindow
        && (*idea.saidInWindow == context.window || idea.saidInWindow->toLower() == context.window.toLower());
    const bool sameApp = idea.saidInApp && *idea.saidInApp == context.app;
    const double bonus = s.saidHere ? 0.5 : (sameApp ? 0.05 : 0.0);
    s.score = 0.6 * s.meaning + 0.35 * std::min(1.0, 0.5 * double(s.shared.size())) + bonus;
    return s;
}

Match matchOf(const MacIdea& idea, Scored s)
{
    return Match {idea, s.score, s.meaning, std::move(s.shared), s.saidHere};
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
    Scratch scratch;
    ContextTerms terms;
    fillTerms(terms, context, scratch);
    return matchOf(idea, scoreOf(idea, context, terms, scratch));
}

QList<Match> rank(const QList<MacIdea>& ideas, const WorkContext& context)
{
    QList<Match> matches;
    if (ideas.isEmpty())
        return matches;
    Scratch scratch;
    ContextTerms terms;
    fillTerms(terms, context, scratch);
    std::vector<std::pair<qsizetype, Scored>> scored;
    scored.reserve(ideas.size());
    for (qsizetype i = 0; i < ideas.size(); ++i)
        if (!ideas.at(i).usedAt && !ideas.at(i).restAt)
            scored.emplace_back(i, scoreOf(ideas.at(i), context, terms, scratch));
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second.score > b.second.score; });
    matches.reserve(qsizetype(scored.size()));
    for (auto& [index, s] : scored)
        matches.append(matchOf(ideas.at(index), std::move(s)));
    return matches;
}

void useEmbedding(std::shared_ptr<SentenceEmbedding> embedding)
{
    Meaning& state = meaning();
    state.embedding = std::move(embedding);
    state.memo.clear();
    state.cache.clear();
}

} // namespace matcher

} // namespace blumo
