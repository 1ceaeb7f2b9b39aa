#pragma once

#include "context/IdeaMemos.h"
#include "context/Matcher.h"
#include "context/VectorCache.h"

#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>

// What the matcher remembers from one ranking to the next, shared by its parts. Main thread only.
namespace blumo::matching {

// The embedding the matcher was given, its cache and what is remembered of each idea.
struct Meaning {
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
    // How many ideas of `jar`, from its start, warm() has seen.
    qsizetype warmed = 0;
};

Meaning& meaning();

struct Lookup {
    bool urgent = false;
    bool pending = false;
    // When pending: the key the vector will come under, as `asked` keeps it; good until the next
    // text is asked for or answered.
    const QString* key = nullptr;
};

// Buffers reused from one idea to the next, so that a ranking hardly allocates.
struct Scratch {
    QString text;
    QString key;
};

// The cached vector of the text (cut to what is embedded), or null when the text has none (yet:
// lookup says). Without a worker to ask, the vector is computed here.
const CachedVector* cachedEmbedding(Meaning& state, const QString& text, Scratch& scratch, Lookup& lookup);
const CachedVector* cachedEmbedding(Meaning& state, const QString& text, Scratch& scratch);
// The vector of the idea's text, or null (lookup says whether it is on its way).
const CachedVector* ideaVector(Meaning& state, const MacIdea& idea, Scratch& scratch, Lookup& lookup);
// The vector of the memo's idea, looked up once: one on its way is linked to the memo when it
// comes, so the ranking after it does not look the idea up again. `pending`: it is on its way.
const CachedVector* memoVector(Meaning& state, IdeaMemo& memo, const MacIdea& idea, Scratch& scratch, bool& pending);
// The context's text keeps its vector through the next trims.
void rememberContext(Meaning& state, const QString& text);

} // namespace blumo::matching
