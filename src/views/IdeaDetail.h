#pragma once

#include "common/MacIdea.h"
#include "creature/Palette.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace blumo {

class Clock;
class IdeaPlayer;
class Pasteboard;
class QuietButton;

// One idea opened: where and when it was said, its title, its words (selectable), and buttons to
// play it, copy its words or let it go. It changes no data itself: "let it go" calls onLetGo.
class IdeaDetail : public QWidget {
    Q_OBJECT
public:
    IdeaDetail(const MacIdea& idea, IdeaPlayer& player, Pasteboard& pasteboard, const Clock& clock,
               QWidget* parent = nullptr);

    std::function<void()> onLetGo;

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

    static const QString wordsOnTheirWay;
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
    QLabel* title_;
    QLabel* body_;
    QuietButton* play_;
    QuietButton* copy_;
    QuietButton* letGo_;
};

} // namespace blumo
