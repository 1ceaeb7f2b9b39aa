#include "views/AskCard.h"

#include "creature/Fonts.h"
#include "creature/Palette.h"
#include "model/BlumoModel.h"
#include "model/ModelSettings.h"
#include "platform/Accessibility.h"
#include "views/Buttons.h"
#include "views/CardText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace blumo {

namespace {

constexpr double markSize = 13;
constexpr int markDrop = 3;
constexpr int markGap = 10;

// A check mark in ink, drawn rather than taken from a font that may lack it.
class CheckMark : public QWidget {
public:
    CheckMark()
    {
        setFixedSize(int(markSize), int(markSize) + markDrop);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath mark;
        mark.moveTo(markSize * 0.12, markDrop + markSize * 0.55);
        mark.lineTo(markSize * 0.40, markDrop + markSize * 0.82);
        mark.lineTo(markSize * 0.88, markDrop + markSize * 0.18);
        p.strokePath(
            mark,
            QPen(ui::ink.resolve(currentAppearance()), markSize * 0.15, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
            update();
    }
};

} // namespace

AskCard::AskCard(BlumoModel& model, Accessibility& accessibility, Settings& settings, QWidget* parent)
    : FloatingCard(22, new QWidget, parent), model_(model), accessibility_(accessibility), settings_(settings),
      note_(new QLabel(QStringLiteral("nothing else asks on this desktop: blumo only reads window names, and only "
                                      "while it runs."))),
      allow_(new LiquoriceButton(QStringLiteral("allow window names"), 44)),
      notNow_(new QuietButton(QStringLiteral("not now")))
{
    content()->setFixedWidth(width);
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The texts wrap at the card's width; their ideal size is that of the wrapped lines, so the
    // card is as tall as it needs.
    auto* title =
        new CardText(QStringLiteral("ideas for what you're working on?"), uiFont(24, FontWeight::medium), ui::ink);
    title->setMaxWidth(width);
    column->addWidget(title);
    for (const char* line : {"blumo looks at the name of the app and window you're in, on this computer.",
                             "it never takes screenshots and never keeps what's on your screen.",
                             "banking, passwords and private windows are always skipped."}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(markGap);
        row->addWidget(new CheckMark, 0, Qt::AlignTop);
        auto* text = new CardText(QString::fromUtf8(line), uiFont(15, FontWeight::regular), ui::inkSoft);
        text->setMaxWidth(width - int(markSize) - markGap);
        row->addWidget(text, 1, Qt::AlignTop);
        column->addLayout(row);
    }
    column->addSpacing(6);
    column->addWidget(allow_);
    note_->setFont(uiFont(13, FontWeight::regular));
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    colourNote();
    column->addWidget(note_);
    column->addWidget(notNow_, 0, Qt::AlignHCenter);

    connect(allow_, &QAbstractButton::clicked, this, [this] { answer(true); });
    connect(notNow_, &QAbstractButton::clicked, this, [this] { answer(false); });
}

void AskCard::answer(bool allow)
{
    settings::askedForContext.write(settings_, true);
    // The desktop shows its own way to the setting; its answer shows at the watcher's next look.
    if (allow)
        accessibility_.isTrustedWithPrompt();
    model_.setPhase(Phase::resting);
    if (model_.onLayout)
        model_.onLayout();
}

void AskCard::colourNote()
{
    QPalette palette = note_->palette();
    palette.setColor(QPalette::WindowText, ui::muted.resolve(currentAppearance()));
    note_->setPalette(palette);
}

void AskCard::changeEvent(QEvent* event)
{
    FloatingCard::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        colourNote();
}

} // namespace blumo
