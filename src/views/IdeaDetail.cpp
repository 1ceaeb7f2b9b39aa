#include "views/IdeaDetail.h"

#include "creature/Fonts.h"
#include "jar/Phrases.h"
#include "model/BlumoModel.h"
#include "platform/Clock.h"
#include "platform/Pasteboard.h"
#include "views/BlumoCell.h"
#include "views/Buttons.h"
#include "views/IdeaServices.h"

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

IdeaDetail::IdeaDetail(const MacIdea& idea, IdeaPlayer& player, Pasteboard& pasteboard, const Clock& clock,
                       QWidget* parent)
    : QWidget(parent), idea_(idea), player_(player), pasteboard_(pasteboard), clock_(clock),
      phrase_(textLabel(uiFont(13, FontWeight::medium))), title_(textLabel(uiFont(22, FontWeight::medium))),
      body_(textLabel(uiFont(15, FontWeight::regular))), play_(new QuietButton(QStringLiteral("play"))),
      copy_(new QuietButton(QStringLiteral("copy the words"))), letGo_(new QuietButton(QStringLiteral("let it go")))
{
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
    column->addWidget(body_);
    column->addLayout(buttons);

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

void IdeaDetail::refresh()
{
    phrase_->setText(saidPhrase(idea_, clock_.now()));
    title_->setText(BlumoCell::titleOf(idea_));
    const bool hasWords = !idea_.words.isEmpty();
    const bool waiting = !hasWords && idea_.title == BlumoModel::placeholderTitle;
    body_->setText(hasWords ? idea_.words : waiting ? wordsOnTheirWay : QString());
    body_->setTextInteractionFlags(hasWords ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    body_->setCursor(hasWords ? Qt::IBeamCursor : Qt::ArrowCursor);
    setColour(body_, hasWords ? ui::inkSoft : ui::muted);
    body_->setVisible(hasWords || waiting);
    play_->setVisible(bool(idea_.audioFile));
    copy_->setVisible(hasWords);
}

void IdeaDetail::colour()
{
    setColour(phrase_, ui::muted);
    setColour(title_, ui::ink);
    setColour(body_, idea_.words.isEmpty() ? ui::muted : ui::inkSoft);
}

QString IdeaDetail::phraseText() const
{
    return phrase_->text();
}

QString IdeaDetail::titleText() const
{
    return title_->text();
}

QString IdeaDetail::bodyText() const
{
    return body_->isVisibleTo(this) ? body_->text() : QString();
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
    if (event->type() == QEvent::ApplicationPaletteChange) {
        colour();
        update();
    }
}

} // namespace blumo
