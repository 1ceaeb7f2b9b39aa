#pragma once

#include "views/FloatingCard.h"
#include "views/IdeaSearch.h"
#include "views/IdeaServices.h"

#include <QUuid>

#include <functional>
#include <optional>

class QAbstractButton;
class QGridLayout;

namespace blumo {

class BlumoCell;
class BlumoModel;
class CardText;
class IdeaDetail;
class QuietButton;
class ToastRow;

// The jar in the card beside the blumo: a search, the first six ideas that match (those that hold
// its words, then those close in meaning), and the one tapped open in place. The search and the
// open idea are the card's own and start empty each time the card is made.
class JarCard : public FloatingCard {
    Q_OBJECT
public:
    // keyLabel: the companion key as the texts name it ("right ctrl").
    JarCard(BlumoModel& model, IdeaServices services, std::function<void()> openJar, const QString& keyLabel,
            QWidget* parent = nullptr);

    static constexpr int width = 330;
    static constexpr int columns = 3;
    static constexpr int shownCells = 6;
    static constexpr double cellSize = 52;
    // "nothing here yet. press right ctrl and say one."
    static QString emptyJarText(const QString& keyLabel);

    // "open the jar ›", "your 1 idea ›", "all 12 ideas ›".
    static QString headerText(qsizetype ideas);

    const std::optional<QUuid>& open() const { return open_; }
    // A tap on a cell: opens the idea, or closes it when it is the open one.
    void toggle(const QUuid& id);

    SearchField* searchField() const { return search_; }
    QuietButton* headerButton() const { return header_; }
    QList<BlumoCell*> cells() const;
    // The open idea's detail; nullptr when none is open or it left the jar.
    IdeaDetail* detail() const { return detail_; }
    bool showsEmptyText() const;
    // The text shown instead of ideas: the empty jar's, or the search's that found nothing.
    QString emptyText() const;
    // The model's toast, shown in the card while it is open (the bubble shows only at rest): the
    // text, or empty when none shows; and its undo button when it has one.
    QString toastText() const;
    QuietButton* undoButton() const;

private:
    void refresh();
    void refreshDetail();
    void settle(bool tapped);
    void letGo();

    BlumoModel& model_;
    IdeaServices services_;
    std::function<void()> openJar_;
    IdeaSearch ideas_;
    JarSearch finder_{ideas_};
    std::optional<QUuid> open_;
    QuietButton* header_;
    SearchField* search_;
    CardText* empty_;
    QString emptyText_;
    QWidget* grid_;
    QGridLayout* gridLayout_;
    QList<BlumoCell*> cells_;
    IdeaDetail* detail_ = nullptr;
    ToastRow* toast_;
    QSize laidOut_;
};

} // namespace blumo
