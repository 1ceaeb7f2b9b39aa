#include "context/Matcher.h"

#include "context/DotKernels.h"
#include "context/MatcherState.h"
#include "context/TextRuns.h"

#include <algorithm>

namespace blumo {

namespace matching {

namespace {

// Contexts whose vectors outlive a trim: the user goes back and forth between a few windows.
constexpr std::size_t kRecentContexts = 32;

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
        auto asked = state.asked.constFind(key);
        if (asked == state.asked.constEnd()) {
            asked = state.asked.insert(key);
            state.requests->ask(key, lookup.urgent);
        }
        // The copy kept while it is asked for: whatever waits on it shares its characters.
        lookup.key = &*asked;
        return nullptr;
    }
    if (!state.embedding)
        return nullptr;
    const std::optional<MeaningVector> v = state.embedding->vector(key);
    if (!v)
        return nullptr;
    return store(cache, key, &*v);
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

} // namespace

Meaning& meaning()
{
    static Meaning state;
    return state;
}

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

void rememberContext(Meaning& state, const QString& text)
{
    const QString key = text.left(embeddedLength(text));
    if (std::find(state.recentContexts.begin(), state.recentContexts.end(), key) != state.recentContexts.end())
        return;
    state.recentContexts.push_back(key);
    if (state.recentContexts.size() > kRecentContexts)
        state.recentContexts.pop_front();
}

const CachedVector* ideaVector(Meaning& state, const MacIdea& idea, Scratch& scratch, Lookup& lookup)
{
    QString& text = scratch.text;
    text.resize(0);
    text.append(idea.title).append(QStringLiteral(". ")).append(idea.words);
    text.append(QLatin1Char(' ')).append(idea.note);
    return cachedEmbedding(state, text, scratch, lookup);
}

const CachedVector* memoVector(Meaning& state, IdeaMemo& memo, const MacIdea& idea, Scratch& scratch, bool& pending)
{
    if (memo.vector)
        return memo.vector;
    if (memo.awaited) {
        pending = true;
        return nullptr;
    }
    Lookup lookup;
    memo.vector = ideaVector(state, idea, scratch, lookup);
    if (lookup.pending) {
        awaitVector(state.memos, memo, *lookup.key);
        pending = true;
    }
    return memo.vector;
}

} // namespace matching

using namespace matching;

namespace matcher {

QString ideaText(const MacIdea& idea)
{
    return idea.title + QStringLiteral(". ") + idea.words + QLatin1Char(' ') + idea.note;
}

QString contextText(const WorkContext& context)
{
    return context.window.isEmpty() ? context.app : context.window;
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
    state.warmed = 0;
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
    const CachedVector* cached = state.cache.byText.value(text, nullptr);
    if (!vector || vector->empty()) {
        if (!cached)
            state.without.insert(text);
    } else {
        state.without.remove(text);
        if (!cached)
            cached = store(state.cache, text, &*vector);
    }
    // Linked as it comes, a vector costs the ranking after it nothing to find: a whole jar's
    // coming at once would otherwise be looked up idea by idea in that one ranking.
    vectorCame(state.memos, text, cached);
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
    state.warmed = 0;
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

bool warm(qsizetype count)
{
    Meaning& state = meaning();
    const qsizetype end = std::min(state.jar.size(), state.warmed + count);
    Scratch scratch;
    for (; state.warmed < end; ++state.warmed) {
        const MacIdea& idea = state.jar.at(state.warmed);
        IdeaMemo& memo = memoOf(state.memos, state.words, idea, -1);
        // Only a vector computed elsewhere: warming never embeds on this thread.
        bool pending = false;
        if (state.requests)
            memoVector(state, memo, idea, scratch, pending);
    }
    return state.warmed < state.jar.size();
}

bool contextReady(const WorkContext& context)
{
    Meaning& state = meaning();
    const QString text = contextText(context);
    Scratch scratch;
    Lookup lookup{true, false};
    cachedEmbedding(state, text, scratch, lookup);
    if (state.requests)
        rememberContext(state, text);
    return !lookup.pending;
}

Footprint footprint()
{
    const Meaning& state = meaning();
    const auto linked = std::count_if(state.memos.entries.begin(), state.memos.entries.end(),
                                      [](const IdeaMemo& memo) { return memo.vector != nullptr; });
    return {qsizetype(state.cache.entries.size()), qsizetype(state.memos.entries.size()),
            qsizetype(state.words.count()), qsizetype(state.without.size()), qsizetype(linked)};
}

} // namespace matcher

} // namespace blumo
