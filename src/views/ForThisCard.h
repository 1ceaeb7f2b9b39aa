#pragma once

#include "context/Matcher.h"
#include "model/Phase.h"
#include "views/FloatingCard.h"
#include "views/IdeaServices.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class QLayout;
class QMenu;
class QToolButton;

namespace blumo {

class BlumoModel;
class CardText;
class QuietButton;

// The idea's little blumo as a play button: a dark round badge with a play mark over it when the
// idea has a recording; without one the button is disabled and has no badge.
class PlayBlumo : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlayBlumo(QWidget* parent = nullptr);

    void showIdea(const MacIdea& idea);
    bool hasBadge() const { return badge_; }

    static constexpr QSize blumoSize{64, 58};
    static constexpr double badgeDiameter = 32;
    static constexpr double badgeDrop = 4;

    QSize sizeHint() const override { return blumoSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tone tone_ = Tone::cherry;
    bool badge_ = false;
};

// The ideas offered for the window in front, one page each: the idea's play button, why it is
// offered, its title and words, the three actions of the model, copying and the jar. The page
// index is the card's own and starts at the first offer each time the card is made.
class ForThisCard : public FloatingCard {
    Q_OBJECT
public:
    ForThisCard(BlumoModel& model, IdeaServices services, std::function<void()> openJar, QWidget* parent = nullptr);

    static constexpr int width = 380;
    static const QString elsewhere;

    int index() const { return index_; }
    // The offer on show: the page, clamped to the offers left; none when nothing is offered.
    std::optional<Match> shown() const;

    void previous();
    void next();

    // The parts, for the panel's tests and screen readers.
    QString positionText() const;
    QString reasonText() const;
    QString titleText() const;
    // Empty when the words box is hidden.
    QString wordsText() const;
    PlayBlumo* playButton() const { return play_; }
    QToolButton* moreButton() const { return more_; }
    QMenu* moreMenu() const { return menu_; }
    QAbstractButton* button(const QString& text) const;
    bool pagerShown() const;

private:
    // The parts the constructor builds.
    QLayout* makeHeader();
    void makeMoreMenu();
    void makeIdeaRow();
    void makeActions();
    void makePager();

    void refresh();
    void settle();
    void act(OfferAction action);
    void copyWords();

    BlumoModel& model_;
    IdeaServices services_;
    std::function<void()> openJar_;
    int index_ = 0;
    CardText* position_;
    QWidget* ideaRow_;
    PlayBlumo* play_;
    CardText* reason_;
    CardText* title_;
    QToolButton* more_;
    QMenu* menu_;
    QWidget* wordsBox_;
    CardText* words_;
    QWidget* actions_;
    QWidget* pager_;
    QuietButton* previous_;
    QuietButton* next_;
    QSize laidOut_;
};

} // namespace blumo
