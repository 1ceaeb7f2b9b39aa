#pragma once

#include "common/MacIdea.h"
#include "creature/Palette.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace blumo {

class MeaningIndex;

// The idea with that id in a list; nullptr when none has it.
const MacIdea* findIdea(const QList<MacIdea>& ideas, const std::optional<QUuid>& id);

// The search text as it is matched: lower case, without the spaces and tabs around it (line
// breaks stay).
QString searchQuery(const QString& search);

// What the jar card and the jar window say when a search finds nothing: no idea matches “tea”.
// A long search is shortened.
QString noMatchText(const QString& search);

// The jar's ideas ready to be searched as the user types: each idea's title, words and note are
// lowered once, when the ideas change, not on every keystroke.
class IdeaSearch {
public:
    void setIdeas(const QList<MacIdea>& ideas);
    const QList<MacIdea>& ideas() const { return ideas_; }

    // Positions in ideas() of the ideas whose title + " " + words + " " + note holds the search,
    // case ignored, in the jar's order; every idea for an empty search.
    QList<qsizetype> matching(const QString& search) const;

    // Positions of the ideas closest in meaning to the search that are not among `byWords`, the
    // closest first (the jar's order among equals), at most meaningLimit of them. `waiting` is
    // true while the search's own meaning is being computed: asking again once it has come finds
    // them. An idea whose meaning is not ready yet is found by a later search. The vectors come
    // from the matcher, which must be computing them elsewhere.
    QList<qsizetype> closeInMeaning(const QString& search, const QList<qsizetype>& byWords, bool* waiting) const;

    // How close (cosine) an idea must be to count: tuned on a table of searches and ideas, where
    // the idea a search meant scored 0.32 to 0.51 and the best of the unrelated ones at most 0.31.
    static constexpr double meaningThreshold = 0.32;
    static constexpr int meaningLimit = 12;
    // Shorter searches are too vague to have a meaning.
    static constexpr int meaningMinimum = 3;

private:
    QList<MacIdea> ideas_;
    QStringList lowered_;
};

// What a search of the jar finds as the user types, for the jar card and the jar window alike:
// the ideas that hold its words at once, then, with a meaning index, the ideas closest in meaning
// once the index's worker has the search's meaning (computed away from the main thread).
class JarSearch : public QObject {
    Q_OBJECT
public:
    // `ideas` is the view's, kept up to date by it; it outlives this.
    explicit JarSearch(const IdeaSearch& ideas, QObject* parent = nullptr);

    // From now on a search also finds ideas by meaning; without an index, by words only.
    void byMeaning(const MeaningIndex* index);
    // The ideas searched changed: the next search matches their words anew.
    void ideasChanged() { wordsOf_.reset(); }

    struct Found {
        QList<qsizetype> byWords;   // positions in the ideas, in the jar's order
        QList<qsizetype> byMeaning; // not among byWords, the closest first
        bool isEmpty() const { return byWords.isEmpty() && byMeaning.isEmpty(); }
    };
    // The words of a search are matched once; finding the same search again (when its meaning
    // came) looks only for the ideas close in meaning.
    Found find(const QString& search);

    // Says why an idea found by meaning is there.
    static inline const QString meaningLabel = QStringLiteral("close in meaning");
    // A cell's title lines for an idea found by meaning: the title's first line, then why.
    static QStringList meaningLines(const QStringList& titleLines);

signals:
    // The meaning of the search last found has come: finding it again may add ideas.
    void meaningCame();

private:
    const IdeaSearch& ideas_;
    QPointer<const MeaningIndex> meaning_;
    // The search's meaning waits for a vector: the index's next progress may add ideas.
    bool pending_ = false;
    QList<qsizetype> byWords_;
    std::optional<QString> wordsOf_;
};

// The search field of the jar card and the jar window: a plain field on a rounded surface.
class SearchField : public QWidget {
    Q_OBJECT
public:
    SearchField(int padding, double radius, UiColor fill, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }

    static const QString placeholder;

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void colour();

    QLineEdit* edit_;
    double radius_;
    UiColor fill_;
};

} // namespace blumo
