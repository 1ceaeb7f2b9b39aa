/*
 * Shows one offer of the model at a time and passes the user's choices back to the model, the
 * player and the pasteboard. The constructor builds all parts once; refresh() then fills, shows or
 * hides them for the current page, and settle() reports a changed size so the panel can be
 * measured again. Paging and the model's offersChanged signal both go through refresh() first and
 * settle() second. The page index may point past the last offer after the list shrinks, so shown()
 * clamps it each time it is read.
 */
#include "views/ForThisCard.h"

#include "creature/Fonts.h"
#include "creature/Palette.h"
#include "jar/Phrases.h"
#include "model/BlumoModel.h"
#include "platform/Clock.h"
#include "platform/Pasteboard.h"
#include "views/Buttons.h"
#include "views/CardText.h"
#include "views/LittleBlumo.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace blumo {

namespace {

constexpr int rowSpacing = 14;
constexpr int wordsPadding = 12;
constexpr double wordsRadius = 16;
constexpr int actionHeight = 44;

// The words on a rounded paper surface.
class WordsBox : public QWidget {
public:
    explicit WordsBox(CardText* words)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(wordsPadding, wordsPadding, wordsPadding, wordsPadding);
        // Adding the words to the layout makes this box their parent, so hiding the box hides them
        // too.
        layout->addWidget(words);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), wordsRadius, wordsRadius);
        p.fillPath(shape, ui::paper.resolve(currentAppearance()));
    }
};

} // namespace

PlayBlumo::PlayBlumo(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(blumoSize);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("play"));
}

void PlayBlumo::showIdea(const MacIdea& idea)
{
    tone_ = idea.tone;
    badge_ = bool(idea.audioFile);
    // A disabled button emits no clicks, so an idea without a recording cannot start the player.
    setEnabled(badge_);
    setAccessibleName(badge_ ? QStringLiteral("play ") + idea.title : idea.title + QStringLiteral(", written"));
    update();
}

void PlayBlumo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(isDown() ? 0.8 : 1.0);
    p.drawPixmap(QPointF(0, 0), LittleBlumo::still(tone_, size(), devicePixelRatioF()));
    if (!badge_)
        return;
    const Appearance a = currentAppearance();
    p.setRenderHint(QPainter::Antialiasing);
    // In the 64 by 58 button the centre is (32, 29), moved down to (32, 33); with a radius of 16
    // the badge spans 17 to 49 vertically and stays inside.
    const QPointF centre = QRectF(rect()).center() + QPointF(0, badgeDrop);
    const double r = badgeDiameter / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(ui::liquorice.resolve(a));
    p.drawEllipse(centre, r, r);
    // The play mark: a rounded triangle about 15 points high, nudged right so it looks centred.
    const double h = 13;
    const double w = h * 0.9;
    const QPointF c = centre + QPointF(w * 0.12, 0);
    QPainterPath mark;
    mark.moveTo(c + QPointF(-w / 2, -h / 2));
    mark.lineTo(c + QPointF(w / 2, 0));
    mark.lineTo(c + QPointF(-w / 2, h / 2));
    mark.closeSubpath();
    p.setBrush(ui::cream.resolve(a));
    // The round joins of this outline soften the triangle's corners, and its width brings the
    // height from 13 to 14.5.
    p.setPen(QPen(ui::cream.resolve(a), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(mark);
}

// The reason given when the match was not said here; otherwise refresh() builds a phrase from the
// idea and the clock.
const QString ForThisCard::elsewhere = QStringLiteral("sounds like what you're working on");

// The parts are made without a parent and get one when the layouts below take them in. The menu is
// given more_ as its parent, which works because more_ is declared, and so initialised, before
// menu_.
ForThisCard::ForThisCard(BlumoModel& model, IdeaServices services, std::function<void()> openJar, QWidget* parent)
    : FloatingCard(18, new QWidget, parent), model_(model), services_(services), openJar_(std::move(openJar)),
      position_(new CardText({}, uiFont(13, FontWeight::regular), ui::muted)), ideaRow_(new QWidget),
      play_(new PlayBlumo), reason_(new CardText({}, uiFont(13, FontWeight::medium), ui::muted)),
      title_(new CardText({}, uiFont(22, FontWeight::medium), ui::ink)), more_(new QToolButton),
      menu_(new QMenu(more_)), words_(new CardText({}, uiFont(15, FontWeight::regular), ui::inkSoft)),
      actions_(new QWidget), pager_(new QWidget), previous_(new QuietButton(QStringLiteral("previous"))),
      next_(new QuietButton(QStringLiteral("next")))
{
    // This is the class's own constant 380, which hides QWidget::width(). The padding and shadow
    // margin come on top: 380 + 2 * 36 = 452 for the whole widget.
    content()->setFixedWidth(width);
    QLayout* header = makeHeader();
    // Must run before makeIdeaRow(), which measures the finished button to work out the room for
    // the texts.
    makeMoreMenu();
    makeIdeaRow();
    // The box pads the words on both sides, leaving 380 - 2 * 12 = 356 for the text.
    words_->setMaxWidth(width - 2 * wordsPadding);
    words_->setMaxLines(3);
    wordsBox_ = new WordsBox(words_);
    makeActions();
    makePager();

    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(ideaRow_);
    column->addWidget(wordsBox_);
    column->addWidget(actions_);
    column->addWidget(pager_);

    // The index is left alone here: if offers go away and come back, the card returns to the page
    // it was on.
    connect(&model_, &BlumoModel::offersChanged, this, [this] {
        refresh();
        settle();
    });
    refresh();
    // The starting size is recorded without calling onLayout; settle() reports only later
    // differences from it.
    laidOut_ = sizeHint();
}

// The returned layout has no parent yet; the constructor must add it to the column, which takes
// ownership.
QLayout* ForThisCard::makeHeader()
{
    auto* close = new QuietButton(QStringLiteral("close"));
    close->setLabelColour(ui::ink);
    connect(close, &QAbstractButton::clicked, &model_, &BlumoModel::close);
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(close, 0, Qt::AlignVCenter);
    header->addStretch();
    header->addWidget(position_, 0, Qt::AlignVCenter);
    return header;
}

void ForThisCard::makeMoreMenu()
{
    more_->setText(QStringLiteral("\u2022\u2022\u2022"));
    more_->setAccessibleName(QStringLiteral("more"));
    more_->setAutoRaise(true);
    // One press opens the menu at once, and the style sheet below removes the arrow Qt would draw
    // for it.
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setFont(uiFont(15, FontWeight::medium));
    more_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                        "QToolButton::menu-indicator { image: none; width: 0; }"));
    QPalette morePalette = more_->palette();
    morePalette.setColor(QPalette::ButtonText, ui::ink.resolve(currentAppearance()));
    more_->setPalette(morePalette);
    more_->setCursor(Qt::PointingHandCursor);
    more_->setMenu(menu_);
    connect(menu_->addAction(QStringLiteral("copy the words")), &QAction::triggered, this, &ForThisCard::copyWords);
    connect(menu_->addAction(QStringLiteral("open in the jar")), &QAction::triggered, this, [this] {
        // The callback may be empty, in which case the menu entry does nothing.
        if (openJar_)
            openJar_();
    });
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("don't bring it back")), &QAction::triggered, this,
            [this] { act(OfferAction::rest); });
}

void ForThisCard::makeIdeaRow()
{
    // The texts beside the blumo get what the row leaves them.
    const int textRoom = width - PlayBlumo::blumoSize.width() - 2 * rowSpacing - more_->sizeHint().width();
    reason_->setMaxWidth(textRoom);
    title_->setMaxWidth(textRoom);
    title_->setMaxLines(2);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(reason_);
    texts->addWidget(title_);
    texts->addStretch();
    auto* row = new QHBoxLayout(ideaRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rowSpacing);
    row->addWidget(play_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addWidget(more_, 0, Qt::AlignTop);
    connect(play_, &QAbstractButton::clicked, this, [this] {
        // The offer is looked up at the click, not when the row is built, so the recording belongs
        // to the page on show.
        if (const auto match = shown(); match && match->idea.audioFile)
            services_.player.playRecording(*match->idea.audioFile);
    });
}

void ForThisCard::makeActions()
{
    auto* later = new LiquoriceButton(QStringLiteral("again later"), actionHeight);
    auto* used = new SoftButton(QStringLiteral("i used it"), actionHeight);
    connect(later, &QAbstractButton::clicked, this, [this] { act(OfferAction::later); });
    connect(used, &QAbstractButton::clicked, this, [this] { act(OfferAction::used); });
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    // Equal stretch factors share the spare width evenly between the two buttons.
    actionRow->addWidget(later, 1);
    actionRow->addWidget(used, 1);
}

void ForThisCard::makePager()
{
    connect(previous_, &QAbstractButton::clicked, this, &ForThisCard::previous);
    connect(next_, &QAbstractButton::clicked, this, &ForThisCard::next);
    auto* pagerRow = new QHBoxLayout(pager_);
    pagerRow->setContentsMargins(0, 0, 0, 0);
    pagerRow->setSpacing(0);
    pagerRow->addWidget(previous_);
    pagerRow->addStretch();
    pagerRow->addWidget(next_);
}

// Returns a copy, so the caller's match stays valid when the offers change. Index 4 with three
// offers left gives offers[2]; the index itself is not changed.
std::optional<Match> ForThisCard::shown() const
{
    const QList<Match>& offers = model_.offers();
    if (offers.isEmpty())
        return std::nullopt;
    return offers[std::min<qsizetype>(index_, offers.size() - 1)];
}

void ForThisCard::previous()
{
    // From the page on show: after offers went away the index may point past the last one, and
    // "previous" must still step back a page.
    const int shownIndex = int(std::min<qsizetype>(index_, std::max<qsizetype>(model_.offers().size() - 1, 0)));
    // With index 4 and two offers left, page 1 is on show and this goes to 0; counting down from 4
    // would give 3, which still shows page 1.
    index_ = std::max(shownIndex - 1, 0);
    refresh();
    settle();
}

void ForThisCard::next()
{
    // Stops at the last page instead of going round; with no offers the inner maximum keeps the
    // index at 0.
    index_ = int(std::min<qsizetype>(index_ + 1, std::max<qsizetype>(model_.offers().size() - 1, 0)));
    refresh();
    settle();
}

// Brings every part in line with the offers and the index. It can run with no offers at all: the
// idea, words, actions and pager are then hidden, and only the header stays.
void ForThisCard::refresh()
{
    const qsizetype n = model_.offers().size();
    const std::optional<Match> match = shown();
    position_->setVisible(n >= 2);
    // The position counts from 1 and uses the clamped page: index 4 with three offers reads "3 of
    // 3".
    if (n >= 2)
        position_->setText(QStringLiteral("%1 of %2").arg(std::min<qsizetype>(index_, n - 1) + 1).arg(n));
    ideaRow_->setVisible(bool(match));
    actions_->setVisible(bool(match));
    wordsBox_->setVisible(match && !match->idea.words.isEmpty());
    pager_->setVisible(n >= 2);
    // The raw index serves here: past the end it is above 0 and not below n - 1, so "previous" is
    // on and "next" off, just as on the last page.
    previous_->setEnabled(index_ > 0);
    next_->setEnabled(index_ < n - 1);
    if (match) {
        play_->showIdea(match->idea);
        // The phrase is worked out from the time of this refresh and stays as it is until the next
        // one.
        reason_->setText(match->saidHere ? saidPhrase(match->idea, services_.clock.now()) : elsewhere);
        title_->setText(match->idea.title);
        words_->setText(match->idea.words);
    }
}

void ForThisCard::settle()
{
    // Paging keeps the panel as it is unless the page is a different size (more lines of title or
    // words, a words box coming or going): then the panel has to be measured again.
    // Measured now, even before the card is on screen: the card keeps the content's size hint
    // until the content says it changed.
    content()->layout()->invalidate();
    content()->updateGeometry();
    const QSize wanted = sizeHint();
    if (wanted == laidOut_)
        return;
    // Stored before the callback runs, so a settle() reached from inside it finds the size
    // unchanged and returns.
    laidOut_ = wanted;
    updateGeometry();
    if (model_.onLayout)
        model_.onLayout();
}

void ForThisCard::act(OfferAction action)
{
    // A copy: the model replaces its offers, and the match with them, while it acts.
    if (const std::optional<Match> match = shown())
        model_.act(*match, action);
}

void ForThisCard::copyWords()
{
    if (const std::optional<Match> match = shown())
        services_.pasteboard.setText(match->idea.words);
}

QString ForThisCard::positionText() const
{
    // isVisibleTo() asks whether the part would show if the card did, so the answer is right even
    // before the card is on screen.
    return position_->isVisibleTo(this) ? position_->text() : QString();
}

QString ForThisCard::reasonText() const
{
    return reason_->text();
}

QString ForThisCard::titleText() const
{
    return title_->text();
}

QString ForThisCard::wordsText() const
{
    return wordsBox_->isVisibleTo(this) ? words_->text() : QString();
}

// Finds the first button with exactly this label, hidden ones included, or nullptr. The entries of
// the "more" menu are actions, not buttons, and are not found here.
QAbstractButton* ForThisCard::button(const QString& text) const
{
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

bool ForThisCard::pagerShown() const
{
    return pager_->isVisibleTo(this);
}

} // namespace blumo
