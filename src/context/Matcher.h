#pragma once

#include "common/MacIdea.h"
#include "context/SentenceEmbedding.h"
#include "context/WorkContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace blumo {

// One idea scored against a work context. Identified by its idea's id.
struct Match {
    MacIdea idea;
    // 0.6 × meaning + 0.35 × shared words (two or more count fully) + the place bonus.
    double score = 0;
    // Cosine of idea and context in the embedding space, negative read as 0.
    double meaning = 0;
    // Keywords of both the idea and the context, in code-point order.
    QStringList shared;
    // Said in a window of the same title (case ignored).
    bool saidHere = false;

    // "meaning 37 · shares budget, trip · said here": why the idea scored, for the test window.
    QString summary() const;

    friend bool operator==(const Match&, const Match&) = default;
};

// How well each idea fits what the user is working on: meaning, shared words and place.
// Call on the main thread only; the embedding it is given and its cache are process-wide.
namespace matcher {

// Texts longer than this many user-perceived characters are cut before they are embedded.
inline constexpr int maxEmbeddedLength = 400;

// "title. words note", separators kept even for empty fields.
QString ideaText(const MacIdea& idea);
// The window title, else the application's name.
QString contextText(const WorkContext& context);
// Lower-cased runs of letters and numbers, four user-perceived characters or more, stop words
// left out; each once, in code-point order.
QStringList keywords(const QString& text);
// The vector of the text's first maxEmbeddedLength characters, computed once per distinct text.
std::optional<MeaningVector> embedding(const QString& text);
// Over the shorter length; 0 when either vector is empty or all zeros.
double cosine(const MeaningVector& a, const MeaningVector& b);

Match match(const MacIdea& idea, const WorkContext& context);
// Ideas neither used nor resting, best first; equal scores keep their given order. `complete`
// tells whether every vector the scores need was ready: an idea whose vector is still being
// computed is scored without meaning, and so is every idea while the context's is.
QList<Match> rank(const QList<MacIdea>& ideas, const WorkContext& context, bool* complete = nullptr);
// How close in meaning each idea is to a text the user typed, by the ideas' places: the cosine of
// their vectors, negative read as 0; 0 for an idea whose vector is not ready. The text's vector is
// asked for at once when it is not ready; until it comes every idea reads 0. `complete` tells
// whether every vector was ready.
std::vector<double> closeness(const QList<MacIdea>& ideas, const QString& text, bool* complete = nullptr);

// The sentence embedding used from now on, and an empty cache. Until one is given there is none:
// nullptr means no embedding at all, and every meaning is 0.
void useEmbedding(std::shared_ptr<SentenceEmbedding> embedding);

// Where vectors that are not ready are asked for when they are computed elsewhere (on a worker
// thread): the matcher then never embeds, it scores with what is ready.
class VectorRequests {
public:
    virtual ~VectorRequests() = default;
    // The text, already cut, has no vector yet. Urgent: a context's text, which every idea's
    // meaning waits on. Asked once until deliver() answers.
    virtual void ask(const QString& text, bool urgent) = 0;
};

// From now on vectors not ready are asked of `requests` (nullptr: none are computed at all), with
// an empty cache.
void askFrom(VectorRequests* requests);
// The answer to a request, or a vector kept from an earlier run: nothing when the text has none.
void deliver(const QString& text, const std::optional<MeaningVector>& vector);
// The text's vector was asked for and has not come yet.
bool isWaiting(const QString& text);
// How many texts wait for their vector.
qsizetype waiting();
// The part of the text that is embedded, and the key its vector is known by. Any thread.
QString embeddedText(const QString& text);
// The jar as it is now: asks for the vector of every idea that has none ready, and forgets what
// the matcher remembers of ideas and contexts that are gone once that outweighs what is in use.
// How many ideas wait for their vector.
qsizetype prepare(const QList<MacIdea>& ideas);

// Works out what a ranking keeps of up to `count` more ideas of the jar as last prepared (their
// keywords, and their vectors, ready or linked when they come), so that the first ranking after
// a start or a large change finds most of it done and does not hold the main thread up with all
// of it at once. False once every idea is done.
bool warm(qsizetype count);

// Whether a ranking against the context now could be complete: its vector is ready, or it has
// none. When it is on its way (asked for now if it was not yet), every idea's meaning waits.
bool contextReady(const WorkContext& context);

// What the matcher remembers: vectors, ideas, keywords and texts known to have no vector.
struct Footprint {
    qsizetype vectors = 0;
    qsizetype ideas = 0;
    qsizetype words = 0;
    qsizetype withoutVector = 0;
    // Ideas whose vector is linked to what is remembered of them: a ranking finds it at once.
    qsizetype linked = 0;
};
Footprint footprint();

} // namespace matcher

} // namespace blumo
