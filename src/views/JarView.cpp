/*
 * Shows the jar as a searchable grid or journal, with the opened idea above it. A change of the
 * jar refills the view's own list of ideas, and filter() then turns the search's findings into
 * rows for the list on show. Rows hold positions in that list, so they must be built anew whenever
 * it changes. Opening and closing go through setOpen(), which drives the spring, the detail and
 * the repaint together. Clicks, shortcuts and filtered key presses all end in these same few
 * methods.
 */
#include "views/JarView.h"

#include "context/MeaningIndex.h"
#include "input/CompanionKey.h"

#include "creature/Fonts.h"
#include "creature/Palette.h"
#include "platform/Clock.h"
#include "views/BlumoCell.h"
#include "views/Buttons.h"
#include "views/CardText.h"
#include "views/IdeaDetail.h"
#include "views/IdeaRows.h"
#include "views/JarDelegates.h"
#include "views/SegmentedPicker.h"
#include "views/Unspoken.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace blumo {

const QString JarView::meaningLabel = JarSearch::meaningLabel;

QString JarView::emptyJarText(const QString& keyLabel)
{
    return QStringLiteral("your jar is empty. press %1 and say an idea.").arg(keyLabel);
}

// Goes through filter() rather than setting the label directly, because the label may be showing a
// search that found nothing.
void JarView::setKeyLabel(const QString& keyLabel)
{
    emptyText_ = emptyJarText(keyLabel);
    filter();
}

QString JarView::countText(qsizetype ideas)
{
    if (ideas == 0)
        return QStringLiteral("no ideas yet");
    if (ideas == 1)
        return QStringLiteral("1 idea");
    return QStringLiteral("%1 ideas").arg(ideas);
}

JarView::JarView(IdeaServices services, QWidget* parent)
    : QWidget(parent), services_(services), title_(new CardText({}, uiFont(34, FontWeight::medium), ui::ink)),
      count_(new CardText({}, uiFont(13, FontWeight::regular), ui::muted)), heading_(new QWidget),
      picker_(new SegmentedPicker({QStringLiteral("jar"), QStringLiteral("journal")})),
      search_(new SearchField(10, 14, ui::card)), detailBox_(new QWidget),
      closeDetail_(new QuietButton(QStringLiteral("close"))), body_(new QStackedWidget),
      empty_(new CardText(emptyJarText(companionKeyWords({}).label), uiFont(15, FontWeight::regular), ui::muted)),
      grid_(new IdeaList), journal_(new IdeaList), gridRows_(new IdeaRows(ideas_, this)),
      journalRows_(new IdeaRows(ideas_, this)), spring_(new QVariantAnimation(this))
{
    emptyText_ = empty_->text();
    setAttribute(Qt::WA_NoSystemBackground);
    setMinimumSize(minimumContent);

    QLayout* header = makeHeader();
    makeDetailBox();
    makeGrid();
    makeJournal();
    // The empty page must be added first: filter(), showsEmptyText() and eventFilter() all know it
    // as index 0.
    body_->addWidget(makeEmptyPage());
    body_->addWidget(grid_);
    body_->addWidget(journal_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(14);
    column->addLayout(header);
    column->addWidget(search_);
    column->addWidget(detailBox_);
    column->addWidget(body_, 1);

    connectInput();
    connect(&services_.jar, &JarIdeas::ideasChanged, this, &JarView::ideasChanged);
    // The signal tells only of later changes, so the ideas already in the jar are taken in here.
    ideasChanged();
}

QLayout* JarView::makeHeader()
{
    auto* headingColumn = new QVBoxLayout(heading_);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(2);
    headingColumn->addWidget(title_);
    headingColumn->addWidget(count_);
    // One element for a screen reader: "jar, 12 ideas".
    hideFromScreenReaders(title_);
    hideFromScreenReaders(count_);
    picker_->setFixedWidth(170);
    picker_->setAccessibleName(QStringLiteral("view"));
    auto* header = new QHBoxLayout;
    header->addWidget(heading_, 0, Qt::AlignVCenter);
    header->addStretch();
    header->addWidget(picker_, 0, Qt::AlignVCenter);
    return header;
}

// The box's one grid cell holds both the close button and, once refreshDetail() adds it, the
// detail. That is why the two overlap.
void JarView::makeDetailBox()
{
    // The detail with its close button over the top right corner.
    auto* detailLayout = new QGridLayout(detailBox_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    auto* closeHolder = new QWidget;
    closeHolder->setObjectName(QStringLiteral("closeHolder"));
    auto* closeLayout = new QHBoxLayout(closeHolder);
    closeLayout->setContentsMargins(10, 10, 10, 10);
    closeLayout->addWidget(closeDetail_);
    detailLayout->addWidget(closeHolder, 0, 0, Qt::AlignTop | Qt::AlignRight);
    connect(closeDetail_, &QAbstractButton::clicked, this, [this] { setOpen(std::nullopt); });
    detailBox_->hide();
}

QWidget* JarView::makeEmptyPage()
{
    empty_->setMaxWidth(minimumContent.width());
    auto* emptyPage = new QWidget;
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->addStretch();
    emptyLayout->addWidget(empty_, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    return emptyPage;
}

void JarView::makeGrid()
{
    grid_->setModel(gridRows_);
    grid_->setItemDelegate(new GridCells(*this, grid_));
    spring_->setStartValue(0.0);
    spring_->setEndValue(1.0);
    spring_->setDuration(int(BlumoCell::openSettles * 1000));
    // The animation runs evenly from 0 to 1. Its progress is turned back into seconds for the
    // spring's curve, and cellScale() reads the result while the cells repaint.
    connect(spring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& progress) {
        grown_ = BlumoCell::openSpring(progress.toDouble() * BlumoCell::openSettles);
        grid_->viewport()->update();
    });
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setResizeMode(QListView::Adjust);
    // Holds because each cell has the one size that fitGrid() sets. The list then measures a
    // single cell instead of thousands.
    grid_->setUniformItemSizes(true);
    grid_->pad(gridPadding, gridPadding, gridPadding, 0);
    grid_->setAccessibleName(QStringLiteral("jar"));
}

void JarView::makeJournal()
{
    journal_->setModel(journalRows_);
    journal_->setItemDelegate(new JournalRows(journal_));
    journal_->setAccessibleName(QStringLiteral("journal"));
    // Rows that start a day are taller than the rest, so each one has to be measured. Laying them
    // out in batches of 400 lets the window answer in between.
    journal_->setUniformItemSizes(false);
    journal_->setLayoutMode(QListView::Batched);
    journal_->setBatchSize(400);
}

void JarView::connectInput()
{
    connect(picker_, &SegmentedPicker::currentChanged, this,
            [this](int index) { setMode(index == 0 ? Mode::jar : Mode::journal); });
    connect(search_, &SearchField::textChanged, this, &JarView::filter);
    connect(grid_, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { toggle(gridRows_->idea(index.row()).id); });
    // A click in the journal only opens: on the idea already open, setOpen() returns at once. In
    // the grid the same click closes it.
    connect(journal_, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { setOpen(journalRows_->idea(index.row()).id); });
    // The lists are watched for Enter, the search field for Down and the grid's viewport for a new
    // width.
    grid_->installEventFilter(this);
    journal_->installEventFilter(this);
    search_->edit()->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);

    new QShortcut(QKeySequence::Find, this, this, &JarView::focusSearch, Qt::WidgetWithChildrenShortcut);
    new QShortcut(
        QKeySequence(Qt::Key_Escape), this, this, [this] { setOpen(std::nullopt); }, Qt::WidgetWithChildrenShortcut);
}

JarView::~JarView() = default;

// The order matters: the finder, the days and the rows all refer to positions in ideas_, so the
// new ideas go in first. days_ stays parallel to ideas_, one date for each idea at the same
// position.
void JarView::ideasChanged()
{
    ideas_.setIdeas(services_.jar.ideas());
    finder_.ideasChanged();
    // The day of each idea in the user's calendar, once per change of the jar rather than on
    // every keystroke.
    days_.clear();
    days_.reserve(ideas_.ideas().size());
    for (const MacIdea& idea : ideas_.ideas())
        days_ << idea.createdAt.toLocalTime().date();
    refreshHeader();
    filter();
    refreshDetail();
}

void JarView::refreshHeader()
{
    title_->setText(mode_ == Mode::jar ? QStringLiteral("jar") : QStringLiteral("journal"));
    // Counts the whole jar, whatever the search has narrowed the list to.
    count_->setText(countText(ideas_.ideas().size()));
    heading_->setAccessibleName(title_->text() + QStringLiteral(", ") + count_->text());
}

void JarView::searchByMeaning(const MeaningIndex* index)
{
    // A unique connection, so calling this again with another index does not make filter() run
    // twice for each signal.
    connect(&finder_, &JarSearch::meaningCame, this, &JarView::filter, Qt::UniqueConnection);
    finder_.byMeaning(index);
    filter();
}

// Builds the rows for the current search and mode, then picks the page to show. Ideas found by
// words come first, those found by meaning after them.
void JarView::filter()
{
    // Only the mode on show is rebuilt: switching modes rebuilds the other.
    const QString search = search_->edit()->text();
    const JarSearch::Found finding = finder_.find(search);
    const QList<qsizetype>& found = finding.byWords;
    const QList<qsizetype>& close = finding.byMeaning;
    QList<IdeaRows::Row> rows;
    rows.reserve(found.size() + close.size());
    if (mode_ == Mode::jar) {
        for (const qsizetype i : found)
            rows.push_back({i, {}, false});
        for (const qsizetype i : close)
            rows.push_back({i, {}, false, true});
        // The list out of sight is emptied, so it keeps no positions from an older state of the
        // jar.
        journalRows_->setRows({});
        gridRows_->setRows(std::move(rows));
    } else {
        const QDate today = services_.clock.now().toLocalTime().date();
        const QLocale locale;
        if (today != labelledOn_ || locale != labelLocale_) {
            // "today" moves at midnight, and a new locale writes every day anew.
            labels_.clear();
            labelledOn_ = today;
            labelLocale_ = locale;
        }
        const QString format = dayFormat(locale);
        // True until the first group is written, so only the top row of the journal is marked as
        // the first day. With two ideas from today and one from yesterday, the rows are today's
        // label marked first, a row without a label, then yesterday's label unmarked. The group
        // found by meaning is marked only when no idea was found by words.
        bool first = true;
        for (const DayGroup& group : groupByDay(days_, found)) {
            auto label = labels_.constFind(group.day);
            if (label == labels_.constEnd())
                label = labels_.insert(group.day, dayLabel(group.day, today, locale, format));
            for (qsizetype k = 0; k < group.ideas.size(); ++k)
                rows.push_back({group.ideas[k], k == 0 ? *label : QString(), k == 0 && first});
            first = false;
        }
        // The ideas found by meaning close the journal, as a group of their own.
        for (qsizetype k = 0; k < close.size(); ++k)
            rows.push_back({close[k], k == 0 ? meaningLabel : QString(), k == 0 && first, true});
        gridRows_->setRows({});
        journalRows_->setRows(std::move(rows));
    }
    // Ideas close in meaning are found too: the search found nothing only without them.
    const bool nothingFound = found.isEmpty() && close.isEmpty() && !ideas_.ideas().isEmpty();
    // An empty jar keeps its own text even while something is typed, because nothingFound needs at
    // least one idea.
    empty_->setText(nothingFound ? noMatchText(search_->edit()->text()) : emptyText_);
    if (ideas_.ideas().isEmpty() || nothingFound)
        body_->setCurrentIndex(0);
    else
        body_->setCurrentWidget(mode_ == Mode::jar ? grid_ : journal_);
}

void JarView::setMode(Mode mode)
{
    if (mode == mode_)
        return;
    // Asked before mode_ changes, since list() depends on it. The focus then moves on to the list
    // that takes over, so the keyboard stays in the ideas.
    const bool focused = list()->hasFocus();
    mode_ = mode;
    picker_->setCurrent(mode == Mode::jar ? 0 : 1);
    refreshHeader();
    filter();
    if (mode_ == Mode::jar)
        fitGrid();
    if (focused)
        list()->setFocus();
}

void JarView::setOpen(const std::optional<QUuid>& id)
{
    // Without this, opening the open idea again would restart the spring and make its cell shrink
    // and grow.
    if (id == open_)
        return;
    // The cell opened grows on the spring while the one closed shrinks.
    closing_ = open_;
    open_ = id;
    grown_ = 0;
    spring_->stop();
    spring_->start();
    refreshDetail();
    grid_->viewport()->update();
}

// Both moving cells share one spring, in opposite directions: at grown_ 0.5 the opening and the
// closing one each carry half of the extra size. Once the spring has stopped, the closed one is
// back at exactly 1.
double JarView::cellScale(const QUuid& id) const
{
    const double extra = BlumoCell::selectedScale - 1;
    if (open_ == id)
        return 1 + extra * grown_;
    if (closing_ == id && spring_->state() == QAbstractAnimation::Running)
        return 1 + extra * (1 - grown_);
    return 1;
}

void JarView::toggle(const QUuid& id)
{
    setOpen(open_ == id ? std::nullopt : std::optional<QUuid>(id));
}

// Brings the detail in line with open_ and the ideas. When the open idea has left the jar, the
// detail goes and the box hides, but open_ keeps its id.
void JarView::refreshDetail()
{
    const MacIdea* opened = findIdea(ideas_.ideas(), open_);
    if (opened && detail_ && detail_->idea().id == opened->id) {
        // The same idea with new content keeps its widget, so an edit does not replace the detail
        // it was made in.
        detail_->setIdea(*opened);
    } else {
        if (detail_) {
            detailBox_->layout()->removeWidget(detail_);
            detail_->hide();
            // Deleted later, not at once, because this can run from inside the detail's own
            // onLetGo. It is hidden first, as it stays a child of the box until then.
            detail_->deleteLater();
            detail_ = nullptr;
        }
        if (opened) {
            detail_ = new IdeaDetail(*opened, services_.player, services_.pasteboard, services_.clock);
            detail_->onLetGo = [this] {
                if (open_)
                    services_.jar.letGo(*open_);
                setOpen(std::nullopt);
            };
            // The edit is tied to the idea this detail was made for, not to whichever is open when
            // it arrives.
            const QUuid id = opened->id;
            detail_->onEdit = [this, id](const IdeaTexts& texts) { services_.jar.edit(id, texts); };
            static_cast<QGridLayout*>(detailBox_->layout())->addWidget(detail_, 0, 0);
            detail_->show();
            // Over the detail, not under it.
            closeDetail_->parentWidget()->raise();
        }
    }
    detailBox_->setVisible(detail_ != nullptr);
}

void JarView::focusSearch()
{
    search_->edit()->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing starts a new search in its place.
    search_->edit()->selectAll();
}

QListView* JarView::list() const
{
    return mode_ == Mode::jar ? grid_ : journal_;
}

void JarView::fitGrid()
{
    // Four columns share the width; each cell is as tall as a blumo, the spacing and two lines of
    // title, and the row spacing below it.
    // The list wraps a row once a cell would reach its last pixel column.
    const int width = grid_->viewport()->width() - 1;
    // At the minimum window width of 460, the paddings leave a viewport of 404. One pixel is held
    // back, and 403 / 4 gives cells of 100. The lower bound of 24 keeps 10 for the content after
    // the column spacing is taken off.
    const int cellWidth = std::max(10 + columnSpacing, width / columns);
    // Relies on makeGrid() having given the grid a GridCells delegate; another kind would break
    // this cast.
    auto* cells = static_cast<GridCells*>(grid_->itemDelegate());
    const QSize cell(cellWidth, BlumoCell::heightFor(cellSize, BlumoCell::titleLines) + rowSpacing);
    // A resize that changes only the height ends here, without laying out the grid again.
    if (cells->cell == cell)
        return;
    cells->cell = cell;
    grid_->setGridSize(cell);
    grid_->doItemsLayout();
}

// Enter only opens, in the grid too. A list without a current row passes an invalid index, which
// is ignored.
void JarView::activate(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // The index comes from the list that had the keys and the rows from the mode. They match
    // because only the list on show can hold the focus.
    const IdeaRows* rows = mode_ == Mode::jar ? gridRows_ : journalRows_;
    setOpen(rows->idea(index.row()).id);
}

bool JarView::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only noticed here and still goes on to the grid.
    if (watched == grid_->viewport() && event->type() == QEvent::Resize)
        fitGrid();
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == grid_ || watched == journal_) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            activate(static_cast<QListView*>(watched)->currentIndex());
            return true;
        }
    } else if (watched == search_->edit() && key->key() == Qt::Key_Down && body_->currentIndex() != 0) {
        // Down from the search goes on into the ideas.
        QListView* view = list();
        view->setFocus(Qt::TabFocusReason);
        // A current row from an earlier visit is kept; otherwise the first one is chosen, so that
        // the arrows and Enter have a place to start.
        if (!view->currentIndex().isValid() && view->model()->rowCount() > 0)
            view->setCurrentIndex(view->model()->index(0, 0));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString JarView::titleText() const
{
    return title_->text();
}

QString JarView::countShown() const
{
    return count_->text();
}

bool JarView::showsEmptyText() const
{
    return body_->currentIndex() == 0;
}

QString JarView::emptyText() const
{
    return empty_->text();
}

QList<MacIdea> JarView::shownIdeas() const
{
    const IdeaRows* rows = mode_ == Mode::jar ? gridRows_ : journalRows_;
    QList<MacIdea> shown;
    for (int i = 0; i < rows->rowCount(); ++i)
        shown << rows->idea(i);
    return shown;
}

// Empty in jar mode, where filter() clears the journal's rows. After a search by meaning, the
// label of that group is among them.
QStringList JarView::dayLabels() const
{
    QStringList labels;
    for (int i = 0; i < journalRows_->rowCount(); ++i)
        if (!journalRows_->row(i).day.isEmpty())
            labels << journalRows_->row(i).day;
    return labels;
}

QRect JarView::rowRect(const QUuid& id) const
{
    const IdeaRows* rows = mode_ == Mode::jar ? gridRows_ : journalRows_;
    const int row = rows->rowOf(id);
    // An idea the search has left out has no row and gives a null rectangle.
    return row < 0 ? QRect() : list()->visualRect(rows->index(row));
}

void JarView::paintEvent(QPaintEvent*)
{
    // The system background is turned off in the constructor, so the view has to fill its whole
    // area itself.
    QPainter(this).fillRect(rect(), ui::paper.resolve(currentAppearance()));
}

void JarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are looked up while painting, so a repaint is enough to follow a change between
    // light and dark.
    if (event->type() == QEvent::ApplicationPaletteChange)
        update();
}

} // namespace blumo
