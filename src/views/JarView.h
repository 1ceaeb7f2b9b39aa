#pragma once

#include "views/IdeaSearch.h"
#include "views/IdeaServices.h"
#include "views/JournalDays.h"

#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLayout;
class QListView;
class QStackedWidget;
class QVariantAnimation;

namespace blumo {

class CardText;
class IdeaDetail;
class IdeaList;
class MeaningIndex;
class IdeaRows;
class QuietButton;
class SegmentedPicker;

// The whole jar in its window: searchable, as a grid of little blumos ("jar") or as a journal of
// days ("journal"), with the idea opened above. The search, the open idea and the mode live as
// long as the view. Cells are painted, not made: thousands of ideas cost only the rows on screen.
class JarView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { jar, journal };

    explicit JarView(IdeaServices services, QWidget* parent = nullptr);
    ~JarView() override;

    static constexpr int padding = 22;
    static constexpr int columns = 4;
    static constexpr double cellSize = 72;
    static constexpr int columnSpacing = 14;
    static constexpr int rowSpacing = 22;
    static constexpr int gridPadding = 6;
    static constexpr QSize minimumContent{460, 520};
    // "your jar is empty. press right ctrl and say an idea."
    static QString emptyJarText(const QString& keyLabel);
    // Names the companion key in the empty jar's text.
    void setKeyLabel(const QString& keyLabel);

    // "no ideas yet", "1 idea", "12 ideas".
    static QString countText(qsizetype ideas);

    // From now on the search also shows, after the ideas that hold its words, the ideas closest
    // in meaning, as their vectors come from the index's worker. Without an index: words only.
    void searchByMeaning(const MeaningIndex* index);
    // Says why an idea found by meaning is there: the journal's group and the grid cell's line.
    static const QString meaningLabel;

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    const std::optional<QUuid>& open() const { return open_; }
    void setOpen(const std::optional<QUuid>& id);
    // A tap on a grid cell: opens the idea, or closes it when it is the open one.
    void toggle(const QUuid& id);
    // The little blumo's scale in a grid cell: grown when open, moving on the spring just after.
    double cellScale(const QUuid& id) const;
    // Puts the keyboard in the search field, its text selected.
    void focusSearch();

    // What shows, for the window's tests.
    QString titleText() const;
    QString countShown() const;
    bool showsEmptyText() const;
    // The text shown instead of ideas: the empty jar's, or the search's that found nothing.
    QString emptyText() const;
    SearchField* searchField() const { return search_; }
    IdeaDetail* detail() const { return detail_; }
    QuietButton* closeDetailButton() const { return closeDetail_; }
    // The list of the current mode (the grid or the journal).
    QListView* list() const;
    // The ideas in the current mode's order: the grid's filtered ideas, or the journal's by day.
    QList<MacIdea> shownIdeas() const;
    // The journal's days as shown, newest first, with their labels.
    QStringList dayLabels() const;
    // The rectangle of the shown idea's row or cell in list() coordinates.
    QRect rowRect(const QUuid& id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The parts the constructor builds.
    QLayout* makeHeader();
    void makeDetailBox();
    QWidget* makeEmptyPage();
    void makeGrid();
    void makeJournal();
    void connectInput();

    void ideasChanged();
    void filter();
    void refreshDetail();
    void refreshHeader();
    void fitGrid();
    void activate(const class QModelIndex& index);

    IdeaServices services_;
    IdeaSearch ideas_;
    JarSearch finder_{ideas_};
    QList<QDate> days_;
    // Each day's label, written once: a keystroke regroups thousands of ideas.
    QHash<QDate, QString> labels_;
    QDate labelledOn_;
    QLocale labelLocale_;
    Mode mode_ = Mode::jar;
    std::optional<QUuid> open_;
    CardText* title_;
    CardText* count_;
    QWidget* heading_;
    SegmentedPicker* picker_;
    SearchField* search_;
    QWidget* detailBox_;
    IdeaDetail* detail_ = nullptr;
    QuietButton* closeDetail_;
    QStackedWidget* body_;
    CardText* empty_;
    QString emptyText_;
    IdeaList* grid_;
    IdeaList* journal_;
    IdeaRows* gridRows_;
    IdeaRows* journalRows_;
    QVariantAnimation* spring_;
    // The open spring's position (0 to 1) and the idea that was open before.
    double grown_ = 1;
    std::optional<QUuid> closing_;
};

} // namespace blumo
