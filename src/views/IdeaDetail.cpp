/*
 * Builds the panel for one opened idea and keeps it in step with a snapshot of that idea. The
 * constructor lays out the parts once; refresh then fills them from idea_ and decides which of
 * them show, at the start and whenever setIdea brings a different snapshot. An edit goes out
 * through onEdit and leaves idea_ as it was, so the panel's copy changes only when the owner
 * answers with setIdea. Colours take a separate path, colour and paintEvent, which a palette
 * change runs again.
 */
#include "views/IdeaDetail.h"

#include "creature/Fonts.h"
#include "jar/Phrases.h"
#include "model/BlumoModel.h"
#include "platform/Clock.h"
#include "platform/Pasteboard.h"
#include "views/BlumoCell.h"
#include "views/Buttons.h"
#include "views/IdeaServices.h"
#include "views/InPlaceText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace blumo {

namespace {

QLabel* textLabel(const QFont& font)
{
    auto* label = new QLabel;
    label->setFont(font);
    label->setWordWrap(true);
    // Plain text shows an idea's characters as they are; left to detect the format, QLabel would
    // render words that look like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void setColour(QLabel* label, UiColor colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour.resolve(currentAppearance()));
    palette.setColor(QPalette::Text, colour.resolve(currentAppearance()));
    label->setPalette(palette);
}

} // namespace

const QString IdeaDetail::wordsOnTheirWay = QStringLiteral("the words are on their way.");
const QString IdeaDetail::notePlaceholder = QStringLiteral("add a note");

IdeaDetail::IdeaDetail(const MacIdea& idea, IdeaPlayer& player, Pasteboard& pasteboard, const Clock& clock,
                       QWidget* parent)
    : QWidget(parent), idea_(idea), player_(player), pasteboard_(pasteboard), clock_(clock),
      phrase_(textLabel(uiFont(13, FontWeight::medium))),
      title_(new InPlaceText(uiFont(22, FontWeight::medium), ui::ink, false)),
      words_(new InPlaceText(uiFont(15, FontWeight::regular), ui::inkSoft, true)),
      body_(textLabel(uiFont(15, FontWeight::regular))),
      note_(new InPlaceText(uiFont(15, FontWeight::regular), ui::inkSoft, true)),
      play_(new QuietButton(QStringLiteral("play"))), copy_(new QuietButton(QStringLiteral("copy the words"))),
      letGo_(new QuietButton(QStringLiteral("let it go")))
{
    // paintEvent fills only a rounded shape, so the corners have to keep what lies behind the
    // widget.
    setAttribute(Qt::WA_NoSystemBackground);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addWidget(play_, 0, Qt::AlignVCenter);
    buttons->addWidget(copy_, 0, Qt::AlignVCenter);
    buttons->addStretch();
    buttons->addWidget(letGo_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(8);
    column->addWidget(phrase_);
    column->addWidget(title_);
    column->addWidget(words_);
    column->addWidget(body_);
    column->addWidget(note_);
    column->addLayout(buttons);
    note_->setPlaceholderText(notePlaceholder);

    // Makes one handler for each field: the member pointer picks the optional to fill and the
    // others stay empty. A new title "tea" goes out with words and note unset, so the receiver can
    // tell an untouched text from an emptied one.
    const auto edited = [this](std::optional<QString> IdeaTexts::*field) {
        return [this, field](const QString& text) {
            IdeaTexts texts;
            texts.*field = text;
            if (onEdit)
                onEdit(texts);
        };
    };
    connect(title_, &InPlaceText::edited, this, edited(&IdeaTexts::title));
    connect(words_, &InPlaceText::edited, this, edited(&IdeaTexts::words));
    connect(note_, &InPlaceText::edited, this, edited(&IdeaTexts::note));

    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (idea_.audioFile)
            player_.playRecording(*idea_.audioFile);
    });
    connect(copy_, &QAbstractButton::clicked, this, [this] { pasteboard_.setText(idea_.words); });
    connect(letGo_, &QAbstractButton::clicked, this, [this] {
        if (onLetGo)
            onLetGo();
    });
    colour();
    refresh();
}

void IdeaDetail::setIdea(const MacIdea& idea)
{
    if (idea == idea_)
        return;
    idea_ = idea;
    refresh();
}

bool IdeaDetail::cancelEdit()
{
    bool cancelled = false;
    // The call stands on the left of the "or" so that it runs for each field; the other way round,
    // the first field put back would keep the later ones from being asked.
    for (InPlaceText* field : {title_, words_, note_})
        cancelled = field->cancelEdit() || cancelled;
    return cancelled;
}

void IdeaDetail::refresh()
{
    phrase_->setText(saidPhrase(idea_, clock_.now()));
    title_->setStored(BlumoCell::titleOf(idea_));
    const bool hasWords = !idea_.words.isEmpty();
    // Both signs are needed: empty words under the placeholder title mean waiting, while empty
    // words under another title leave an empty words field to type in.
    const bool waiting = !hasWords && idea_.title == BlumoModel::placeholderTitle;
    // While the words are on their way there is nothing to fix yet; an idea whose words never
    // came may be given them by hand.
    words_->setStored(idea_.words);
    words_->setVisible(!waiting);
    body_->setText(wordsOnTheirWay);
    body_->setVisible(waiting);
    note_->setStored(idea_.note);
    play_->setVisible(bool(idea_.audioFile));
    copy_->setVisible(hasWords);
}

void IdeaDetail::colour()
{
    setColour(phrase_, ui::muted);
    setColour(body_, ui::muted);
}

QString IdeaDetail::phraseText() const
{
    return phrase_->text();
}

QString IdeaDetail::titleText() const
{
    return title_->stored();
}

QString IdeaDetail::bodyText() const
{
    // isVisibleTo asks whether the label would show once the panel does, so the answer holds
    // before the panel is on screen.
    if (body_->isVisibleTo(this))
        return body_->text();
    return words_->stored();
}

QStringList IdeaDetail::buttonTexts() const
{
    QStringList texts;
    for (const QuietButton* b : {play_, copy_, letGo_})
        if (b->isVisibleTo(this))
            texts << b->text();
    return texts;
}

QuietButton* IdeaDetail::button(const QString& text) const
{
    // A hidden button is passed over: asking for "play" on an idea without a recording gives
    // nullptr.
    for (QuietButton* b : {play_, copy_, letGo_})
        if (b->text() == text && b->isVisibleTo(this))
            return b;
    return nullptr;
}

void IdeaDetail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    p.fillPath(shape, ui::paper.resolve(currentAppearance()));
}

void IdeaDetail::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The labels hold resolved colours in their own palettes and need them set again, and the
    // paper needs a repaint; the InPlaceText fields see to their own.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        colour();
        update();
    }
}

} // namespace blumo
