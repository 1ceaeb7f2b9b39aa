#pragma once

#include "common/MacIdea.h"
#include "creature/Palette.h"
#include "model/IdeaTexts.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace blumo {

class Clock;
class IdeaPlayer;
class InPlaceText;
class Pasteboard;
class QuietButton;

// One idea opened: where and when it was said, its title, its words and its note, each of which
// the user can fix in place, and buttons to play it, copy its words or let it go. It changes no
// data itself: "let it go" calls onLetGo, a fixed text onEdit.
class IdeaDetail : public QWidget {
    Q_OBJECT
public:
    IdeaDetail(const MacIdea& idea, IdeaPlayer& player, Pasteboard& pasteboard, const Clock& clock,
               QWidget* parent = nullptr);

    std::function<void()> onLetGo;
    // The texts the user changed (only those).
    std::function<void(const IdeaTexts&)> onEdit;
    // Escape while a text is being fixed: the text is put back. False when none was.
    bool cancelEdit();

    const MacIdea& idea() const { return idea_; }
    // The jar changed the idea (its words arrived, say): show the new snapshot.
    void setIdea(const MacIdea& idea);

    // What shows, for screen readers and tests: the phrase, the title, the line under the title
    // (the words, the wait for them, or nothing) and the visible buttons in order.
    QString phraseText() const;
    QString titleText() const;
    QString bodyText() const;
    QStringList buttonTexts() const;
    QuietButton* button(const QString& text) const;
    InPlaceText* titleField() const { return title_; }
    InPlaceText* wordsField() const { return words_; }
    InPlaceText* noteField() const { return note_; }

    static const QString wordsOnTheirWay;
    static const QString notePlaceholder;
    static constexpr int padding = 14;
    static constexpr double cornerRadius = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void colour();

    MacIdea idea_;
    IdeaPlayer& player_;
    Pasteboard& pasteboard_;
    const Clock& clock_;
    QLabel* phrase_;
    InPlaceText* title_;
    InPlaceText* words_;
    QLabel* body_;
    InPlaceText* note_;
    QuietButton* play_;
    QuietButton* copy_;
    QuietButton* letGo_;
};

} // namespace blumo
