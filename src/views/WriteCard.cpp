/*
 * Builds the writing card and keeps its field, the model's writeText and the count in step. An
 * edit runs fieldEdited(), which cuts what is over the limit before the text goes to the model;
 * the model's signal runs modelChanged(), which writes back only a text that differs and renews
 * the count. A new document size runs fitField(), which sets the field's height and calls the
 * model's onLayout.
 */
#include "views/WriteCard.h"

#include "common/Characters.h"
#include "creature/Fonts.h"
#include "creature/Palette.h"
#include "model/BlumoModel.h"
#include "views/CardText.h"
#include "views/KeyCap.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace blumo {

namespace {

constexpr int cardWidth = 320;
constexpr int fieldPadding = 14;
constexpr double fieldRadius = 18;
constexpr double focusLine = 2;

} // namespace

// The field's surface: paper, rounded, with the accent outline while the field has the focus.
class FieldFrame : public QWidget {
public:
    using QWidget::QWidget;

    void setOutlined(bool outlined)
    {
        if (outlined_ == outlined)
            return;
        outlined_ = outlined;
        update();
    }
    bool outlined() const { return outlined_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Appearance appearance = currentAppearance();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), fieldRadius, fieldRadius);
        p.fillPath(shape, ui::paper.resolve(appearance));
        if (outlined_) {
            // A pen is centred on its path, so the path moves in by half the line: 1 for a width
            // of 2, with the radius down from 18 to 17. The whole outline then stays inside the
            // widget.
            const double half = focusLine / 2;
            QPainterPath edge;
            edge.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), fieldRadius - half,
                                fieldRadius - half);
            p.strokePath(edge, QPen(ui::accent.resolve(appearance), focusLine));
        }
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // The colours are resolved while painting, so a repaint is enough to follow a new palette.
        if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
            update();
    }

private:
    bool outlined_ = false;
};

WriteCard::WriteCard(BlumoModel& model, QWidget* parent)
    : FloatingCard(18, new QWidget, parent), model_(model),
      count_(new CardText({}, uiFont(13, FontWeight::regular), ui::muted)), frame_(new FieldFrame),
      field_(new QTextEdit(frame_))
{
    content()->setFixedWidth(cardWidth);

    auto* title = new CardText(QStringLiteral("write it down"), uiFont(24, FontWeight::medium), ui::ink);
    // The two texts share their first baseline.
    const int drop = int(std::lround(QFontMetricsF(title->font()).ascent() - QFontMetricsF(count_->font()).ascent()));
    count_->setContentsMargins(0, std::max(0, drop), 0, 0);
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(title, 0, Qt::AlignTop);
    header->addStretch();
    header->addWidget(count_, 0, Qt::AlignTop);

    colourField();
    field_->setFont(uiFont(16, FontWeight::regular));
    field_->setFrameShape(QFrame::NoFrame);
    field_->setAcceptRichText(false);
    field_->setTabChangesFocus(true);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport paints no background, and colourField() makes the base colour transparent, so
    // that the frame's rounded paper shows behind the text.
    field_->viewport()->setAutoFillBackground(false);
    // fitField() divides the document's height by a line's height; a margin here would count as
    // text.
    field_->document()->setDocumentMargin(0);
    field_->setAccessibleName(QStringLiteral("write it down"));
    field_->installEventFilter(this);
    auto* frameLayout = new QVBoxLayout(frame_);
    frameLayout->setContentsMargins(fieldPadding, fieldPadding, fieldPadding, fieldPadding);
    frameLayout->addWidget(field_);

    auto* keys = new QHBoxLayout;
    keys->setSpacing(6);
    keys->addWidget(new KeyCap(QStringLiteral("return")), 0, Qt::AlignVCenter);
    keys->addWidget(new CardText(QStringLiteral("keep it"), uiFont(13, FontWeight::regular), ui::inkSoft), 0,
                    Qt::AlignVCenter);
    keys->addSpacing(6);
    keys->addWidget(new KeyCap(QStringLiteral("esc")), 0, Qt::AlignVCenter);
    keys->addWidget(new CardText(QStringLiteral("never mind"), uiFont(13, FontWeight::regular), ui::inkSoft), 0,
                    Qt::AlignVCenter);
    keys->addStretch();

    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(frame_);
    column->addLayout(keys);

    // Filled before the signals are connected, so the model's own text does not come back as an
    // edit. The modelChanged() call below then applies the limit and the count.
    field_->setPlainText(model_.writeText());
    // contentsChange comes before textChanged, so fieldEdited() already knows where the newest
    // characters are.
    connect(field_->document(), &QTextDocument::contentsChange, this, [this](int at, int, int added) {
        changedAt_ = at;
        added_ = added;
    });
    connect(field_, &QTextEdit::textChanged, this, &WriteCard::fieldEdited);
    connect(&model_, &BlumoModel::writeTextChanged, this, &WriteCard::modelChanged);
    connect(field_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &WriteCard::fitField);
    modelChanged();
    fitField();
}

QString WriteCard::withinLimit(const QString& text)
{
    return leftCharacters(text, limit);
}

QString WriteCard::countText() const
{
    return count_->text();
}

void WriteCard::fieldEdited()
{
    const QString text = field_->toPlainText();
    if (characterCount(text) > limit) {
        // At the limit the field stops taking characters: of what was just typed or pasted only
        // what fits stays, and what was there before is never cut. One edit of the field, so the
        // caret and the field's own undo stay as they were.
        const int at = std::clamp(changedAt_, 0, int(text.size()));
        const int added = std::clamp(added_, 0, int(text.size()) - at);
        // With 795 characters in the field and 10 pasted, the total is 805 and the room 800 - 795
        // = 5: the first 5 pasted characters stay and the other 5 are removed.
        const qsizetype room = limit - characterCount(text.left(at) + text.mid(at + added));
        QTextCursor cut(field_->document());
        if (room >= 0) {
            // Cursor positions count UTF-16 units while the room counts characters, so the length
            // of the kept string is added here, not the room itself.
            cut.setPosition(at + int(leftCharacters(text.mid(at, added), room).size()));
            cut.setPosition(at + added, QTextCursor::KeepAnchor);
        } else {
            // The text around the edit is over the limit by itself, so the edit cannot make up for
            // it: everything after the first 800 characters goes.
            cut.setPosition(int(withinLimit(text).size()));
            cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        }
        cut.removeSelectedText(); // edits the field again: this runs once more, within the limit
        // The nested run has given the model the shortened text by now; going on would send it the
        // long one.
        return;
    }
    model_.setWriteText(text);
}

void WriteCard::modelChanged()
{
    const QString& text = model_.writeText();
    const QString kept = withinLimit(text);
    if (kept.size() != text.size()) {
        model_.setWriteText(kept); // this runs once more, within the limit
        return;
    }
    // Typing comes back through the model as an equal text. Skipping it keeps the caret and the
    // undo history, which setPlainText() would reset.
    if (field_->toPlainText() != text) {
        // Keeps textChanged from running fieldEdited() for a text that came from the model. The
        // document's own signals are not blocked, so fitField() still hears of a new size.
        const QSignalBlocker quiet(field_);
        field_->setPlainText(text);
        field_->moveCursor(QTextCursor::End);
    }
    const qsizetype count = characterCount(text);
    count_->setText(count >= countFrom ? QString::number(count) + QStringLiteral(" / ") + QString::number(limit)
                                       : QString());
}

void WriteCard::fitField()
{
    // Between four and eight lines, growing with the text; past eight the field scrolls. A line
    // is as high as the field lays its first one out.
    double line = QFontMetricsF(field_->font()).height();
    if (const QTextLayout* first = field_->document()->firstBlock().layout(); first && first->lineCount() > 0)
        line = first->lineAt(0).height();
    const double text = field_->document()->documentLayout()->documentSize().height();
    // Rounded, since the division may give 4.98 for five lines. Two lines still get the height of
    // four, and twelve that of eight.
    const int lines = std::clamp(int(std::lround(text / line)), fewestLines, mostLines);
    const int height = int(std::ceil(lines * line));
    // Stops a layout that reports the same size from calling onLayout again. The minimum height is
    // compared too, because the height may match by chance before it was ever fixed.
    if (field_->height() == height && field_->minimumHeight() == height)
        return;
    field_->setFixedHeight(height);
    if (model_.onLayout)
        model_.onLayout();
}

bool WriteCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool submit = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // With Shift or Alt the key goes on to the field. Other modifiers do not matter, so
            // the keypad's Enter, which carries one of its own, keeps the idea as well.
            if (submit && !(key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
                model_.saveWritten();
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // The focus events are only noted, not consumed: the field needs them for its caret.
            focused_ = event->type() == QEvent::FocusIn;
            frame_->setOutlined(focused_);
            break;
        default: break;
        }
    }
    return FloatingCard::eventFilter(watched, event);
}

// The palette stores the resolved colour, which does not follow a change of appearance;
// changeEvent() therefore runs this again.
void WriteCard::colourField()
{
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Text, ui::inkSoft.resolve(currentAppearance()));
    palette.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(palette);
}

void WriteCard::changeEvent(QEvent* event)
{
    FloatingCard::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        colourField();
}

void WriteCard::showEvent(QShowEvent* event)
{
    FloatingCard::showEvent(event);
    // The user can type at once.
    field_->setFocus(Qt::OtherFocusReason);
}

} // namespace blumo
