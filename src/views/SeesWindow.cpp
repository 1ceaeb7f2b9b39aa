/*
 * Shows how the jar's ideas score against the current work context, with controls for the score
 * threshold and the daily limit. Ranking and display are separate steps: rank() recomputes
 * matches_, while refresh() rereads the other readings and rebuilds the rows from the matches it
 * already has. Moving a control therefore stores the value and refreshes without ranking again.
 * While the window is hidden, rank() only sets stale_, and showEvent catches up. Changes of
 * context, changes of ideas and the settling of the meaning index all lead to rank().
 */
#include "views/SeesWindow.h"

#include "context/MeaningIndex.h"
#include "context/OfferPolicy.h"
#include "context/Sees.h"
#include "creature/Fonts.h"
#include "creature/Palette.h"
#include "model/BlumoModel.h"
#include "platform/Accessibility.h"
#include "views/CardText.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace blumo {

namespace {

constexpr int padding = 22;
constexpr int scoreWidth = 44;
constexpr double lowestThreshold = 0.1;
constexpr double highestThreshold = 1.0;
constexpr int fewestPerDay = 1;
constexpr int mostPerDay = 20;

QFont small()
{
    return uiFont(13, FontWeight::regular);
}

QFont body()
{
    return uiFont(15, FontWeight::regular);
}

// A text that wraps to the window's width rather than widening it.
CardText* wrapping(CardText* text)
{
    // An explicit minimum overrides the text's own minimum size hint, which would otherwise stop
    // the layout from narrowing it.
    text->setMinimumWidth(1);
    return text;
}

QString thresholdText(double threshold)
{
    return QStringLiteral("offers from a score of ") + sees::scoreText(threshold);
}

QString todayText(qint64 count)
{
    return QStringLiteral("today: ") + QString::number(count);
}

} // namespace

SeesWindow::SeesWindow(Services services, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint),
      s_(services), threshold_(s_.policy.threshold()), perDay_(s_.policy.perDay()),
      app_(wrapping(new CardText({}, body(), ui::inkSoft))), window_(wrapping(new CardText({}, body(), ui::inkSoft))),
      progress_(wrapping(new CardText({}, small(), ui::muted))),
      thresholdLabel_(new CardText(thresholdText(threshold_), small(), ui::ink)), slider_(new QSlider(Qt::Horizontal)),
      stepper_(new QSpinBox), today_(new CardText({}, small(), ui::muted)),
      reset_(new QPushButton(QStringLiteral("reset today"))), offerNow_(new QPushButton(QStringLiteral("offer now"))),
      scroll_(new QScrollArea), list_(new QWidget), rowsLayout_(new QVBoxLayout(list_)),
      hint_(wrapping(new CardText(QStringLiteral("click into another app to see how your ideas score for it."), body(),
                                  ui::muted)))
{
    setWindowTitle(title);
    resize(shownWidth, shownHeight);

    auto* heading = new CardText(title, uiFont(24, FontWeight::medium), ui::ink);
    auto* subtitle = wrapping(new CardText(
        QStringLiteral("test version only. updates every 2 seconds, for the window in front (not this one)."), small(),
        ui::muted));

    // The score's unit is a thousandth; the view keeps the stored threshold exactly until the
    // slider is moved.
    slider_->setRange(int(std::lround(lowestThreshold * sliderSteps)),
                      int(std::lround(highestThreshold * sliderSteps)));
    // A stored threshold outside the range is clamped by the slider only; threshold_ keeps it.
    // Rounding matters because a product can fall just short of a whole number, as 0.29 * 100
    // does, and truncation would lose a step.
    slider_->setValue(int(std::lround(threshold_ * sliderSteps)));
    slider_->setAccessibleName(QStringLiteral("offers from a score of"));
    auto* thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(thresholdLabel_, 0, Qt::AlignVCenter);
    thresholdRow->addWidget(slider_, 1, Qt::AlignVCenter);

    stepper_->setRange(fewestPerDay, mostPerDay);
    stepper_->setSingleStep(1);
    stepper_->setPrefix(QStringLiteral("at most "));
    stepper_->setSuffix(QStringLiteral(" a day"));
    // The clamp is done in 64 bits before narrowing to int. A stored 50 shows as 20 here, while
    // perDay_ stays 50 until the user changes the box.
    stepper_->setValue(int(std::clamp<qint64>(perDay_, fewestPerDay, mostPerDay)));
    stepper_->setFont(small());
    reset_->setFont(small());
    offerNow_->setFont(small());
    auto* perDayRow = new QHBoxLayout;
    perDayRow->addWidget(stepper_, 0, Qt::AlignVCenter);
    perDayRow->addStretch(1);
    perDayRow->addWidget(today_, 0, Qt::AlignVCenter);
    perDayRow->addWidget(reset_, 0, Qt::AlignVCenter);
    perDayRow->addWidget(offerNow_, 0, Qt::AlignVCenter);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    // list_ already has its layout by now, which QScrollArea needs to show the contents. setWidget
    // also turns on the widget's background fill, so the call that clears it has to come
    // afterwards.
    scroll_->setWidget(list_);
    // The scroll area paints its widget's background unless told otherwise; the paper shows.
    list_->setAutoFillBackground(false);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent scroll bar keeps the rows' width constant, so texts do not wrap anew when the
    // list outgrows the view.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->setAutoFillBackground(false);

    // The widgets were made without a parent; adding them to this installed layout, directly or
    // through a nested one, gives them to the window.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(12);
    column->addWidget(heading);
    column->addWidget(subtitle);
    column->addWidget(app_);
    column->addWidget(window_);
    column->addWidget(progress_);
    column->addLayout(thresholdRow);
    column->addLayout(perDayRow);
    column->addWidget(divider);
    column->addWidget(scroll_, 1);
    column->addWidget(hint_);
    // With scroll_ hidden, this spacer takes the spare height, which keeps the hint directly below
    // the divider.
    column->addStretch(0);

    // Connected only after the initial values are set, so opening the window writes no clamped or
    // rounded value back to the settings.
    connect(slider_, &QSlider::valueChanged, this, &SeesWindow::thresholdMoved);
    connect(stepper_, &QSpinBox::valueChanged, this, &SeesWindow::perDayChanged);
    connect(reset_, &QAbstractButton::clicked, this, &SeesWindow::resetToday);
    // Passes the model its own current context again, with true as the second argument.
    connect(offerNow_, &QAbstractButton::clicked, this, [this] { s_.model.contextChanged(s_.model.context(), true); });
    connect(&s_.model, &BlumoModel::workContextChanged, this, &SeesWindow::rank);
    // The count follows every vector that comes; the list is ranked again once all have come.
    if (s_.meaning) {
        connect(s_.meaning, &MeaningIndex::progressed, this, &SeesWindow::showProgress);
        connect(s_.meaning, &MeaningIndex::settled, this, &SeesWindow::rank);
    }

    // The window is not visible yet, so this only marks the ranking as stale. The refresh after it
    // is what fills the texts.
    rank();
    refresh();
}

SeesWindow::~SeesWindow() = default;

void SeesWindow::showAndRaise()
{
    // Centring happens once per window object; later calls leave it where the user moved it.
    if (!placed_) {
        placed_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // Showing must not take the focus: the window reports on the application in front, which would
    // otherwise lose its place to this one.
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    raise();
}

// For the owner to call when the jar's contents change. While the window is hidden this costs no
// ranking.
void SeesWindow::ideasChanged()
{
    rank();
}

void SeesWindow::rank()
{
    // Hidden, the window only remembers to rank when it shows again: the jar may be large and
    // the context changes every few seconds.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    // The result is kept so that refresh can rebuild the rows repeatedly without scoring the jar
    // again.
    matches_ = sees::bestMatches(s_.jar.ideas(), s_.model.context());
    refresh();
}

void SeesWindow::refresh()
{
    // The count and the permission change with nothing to tell us: read them at every refresh.
    const std::optional<WorkContext>& context = s_.model.context();
    app_->setText(sees::appLine(context));
    window_->setText(sees::windowLine(context, s_.accessibility.isTrusted()));
    thresholdLabel_->setText(thresholdText(threshold_));
    today_->setText(todayText(s_.policy.countToday()));
    showProgress();
    // The list and the hint exclude each other: without a context there is nothing to score
    // against.
    scroll_->setVisible(context.has_value());
    hint_->setVisible(!context.has_value());
    fillRows();
}

void SeesWindow::fillRows()
{
    // takeAt hands over ownership of the layout item, but not of its widget, so both are deleted.
    // Deleting a line's widget also deletes its texts and inner layout.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        delete item->widget(); // none for the closing stretch
        delete item;
    }
    // Cleared before the context is checked, so rows() is empty when there is no context even if
    // matches_ still holds earlier results.
    rows_.clear();
    if (!s_.model.context())
        return;
    for (const Match& m : std::as_const(matches_)) {
        // Whether a row reaches the threshold is decided here rather than during ranking, which is
        // why a slider move recolours the rows through refresh alone.
        const Row row{sees::scoreText(m.score), m.idea.title, m.summary(), sees::reaches(m.score, threshold_)};
        rows_ << row;
        auto* line = new QWidget;
        auto* score = new CardText(row.score, body(), row.reaches ? ui::accent : ui::muted);
        score->setFixedDigits(true);
        score->setFixedWidth(scoreWidth);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(wrapping(new CardText(row.title, body(), ui::ink)));
        texts->addWidget(wrapping(new CardText(row.summary, small(), ui::muted)));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(score, 0, Qt::AlignTop);
        layout->addLayout(texts, 1);
        rowsLayout_->addWidget(line);
    }
    // The list is stretched to fill the scroll area; the closing stretch absorbs the extra height
    // and packs the rows at the top.
    rowsLayout_->addStretch(1);
}

void SeesWindow::thresholdMoved(int value)
{
    // The inverse of the scaling in the constructor: slider steps back to a score.
    threshold_ = double(value) / sliderSteps;
    forThisThresholdKey.write(s_.settings, threshold_);
    refresh();
}

void SeesWindow::perDayChanged(int value)
{
    // The limit plays no part in the scores, so matches_ stays valid.
    perDay_ = value;
    forThisPerDayKey.write(s_.settings, perDay_);
    refresh();
}

void SeesWindow::resetToday()
{
    s_.policy.resetToday();
    refresh();
}

void SeesWindow::showProgress()
{
    // The index is optional, and the null test comes first so that working implies it exists. With
    // 12 of 40 ideas ready the line shows; at 40 of 40, or with no ideas at all, it is emptied and
    // hidden.
    const bool working = s_.meaning && s_.meaning->ideasReady() < s_.meaning->ideasTotal();
    progress_->setText(working ? sees::progressLine(s_.meaning->ideasReady(), s_.meaning->ideasTotal()) : QString());
    progress_->setVisible(working);
}

QString SeesWindow::progressLine() const
{
    return progress_->text();
}

QString SeesWindow::appLine() const
{
    return app_->text();
}

QString SeesWindow::windowLine() const
{
    return window_->text();
}

QString SeesWindow::thresholdLine() const
{
    return thresholdLabel_->text();
}

QString SeesWindow::todayLine() const
{
    return today_->text();
}

// The rows as the last refresh built them, in the order of matches_.
QList<SeesWindow::Row> SeesWindow::rows() const
{
    return rows_;
}

bool SeesWindow::showsHint() const
{
    // isHidden asks about the hint itself, so the answer holds even while the window is not on
    // screen; isVisible would be false then.
    return !hint_->isHidden();
}

void SeesWindow::paintEvent(QPaintEvent*)
{
    // The list and its viewport do not fill their backgrounds, so this paper shows through behind
    // the rows.
    QPainter(this).fillRect(rect(), ui::paper.resolve(currentAppearance()));
}

void SeesWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Makes up for rankings skipped while hidden. The refresh below runs even when nothing is
    // stale, because today's count and the accessibility permission may have changed meanwhile.
    if (stale_) {
        stale_ = false;
        matches_ = sees::bestMatches(s_.jar.ideas(), s_.model.context());
    }
    refresh();
}

void SeesWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The paper colour is resolved while painting, so a repaint is enough to pick up a new
    // appearance.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
}

} // namespace blumo
