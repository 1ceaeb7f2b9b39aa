/*
 * Turns a QTextEdit into text edited in place, with stored_ as the last text the owner gave and
 * the document as what the user sees. Return and loss of focus lead to finishEdit, which emits
 * edited but leaves stored_ alone; the owner hands the kept text back through setStored. Escape
 * leads to cancelEdit. A change of the text has the layout ask for the height again, which takes
 * the place of scrolling.
 */
#include "views/InPlaceText.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace blumo {

InPlaceText::InPlaceText(const QFont& font, UiColor colour, bool multiline, QWidget* parent)
    : QTextEdit(parent), colour_(colour), multiline_(multiline)
{
    setFont(font);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyColour();
    connect(this, &QTextEdit::textChanged, this, [this] { updateGeometry(); });
}

void InPlaceText::setStored(const QString& text)
{
    // stored_ is replaced even during an edit, so Escape then puts back the newest text and
    // finishEdit compares with it.
    stored_ = text;
    // What the user is typing is theirs until they keep it or put it back.
    if (!isEditing() && toPlainText() != text)
        setPlainText(text);
}

bool InPlaceText::cancelEdit()
{
    if (!isEditing() && toPlainText() == stored_)
        return false;
    // The text goes back before the focus goes, because losing focus runs finishEdit, which would
    // otherwise keep what was typed.
    setPlainText(stored_);
    clearFocus();
    return true;
}

void InPlaceText::finishEdit()
{
    // A single-line text also loses inner line breaks and runs of spaces, so "a", two spaces and
    // "b" become "a b"; a multiline one is trimmed only at its ends.
    const QString text = multiline_ ? toPlainText().trimmed() : toPlainText().simplified();
    if (text != stored_)
        emit edited(text);
}

int InPlaceText::heightForWidth(int width) const
{
    // Measures a clone so that the shown document is not laid out at a trial width. The width
    // stays at least 1, since a negative text width would turn wrapping off.
    const std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setDefaultFont(font());
    measured->setTextWidth(std::max(1, width - 2 * frameWidth()));
    return int(std::ceil(measured->size().height())) + 2 * frameWidth();
}

QSize InPlaceText::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 200;
    return {width, heightForWidth(width)};
}

QSize InPlaceText::minimumSizeHint() const
{
    return {40, heightForWidth(std::max(40, width()))};
}

bool InPlaceText::event(QEvent* event)
{
    // Return and Escape belong to the edit while it goes on, not to the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Accepting the override has Qt send the key on as an ordinary key press, which
            // keyPressEvent then handles.
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

void InPlaceText::keyPressEvent(QKeyEvent* event)
{
    // In a single-line field Shift+Return ends the edit just as Return does.
    const bool newLine = multiline_ && (event->modifiers() & Qt::ShiftModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !newLine) {
        finishEdit();
        clearFocus();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        cancelEdit();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void InPlaceText::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    finishEdit();
}

void InPlaceText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColour();
}

void InPlaceText::applyColour()
{
    QPalette palette = this->palette();
    const QColor ink = colour_.resolve(currentAppearance());
    palette.setColor(QPalette::Text, ink);
    QColor soft = ink;
    soft.setAlphaF(0.45f);
    palette.setColor(QPalette::PlaceholderText, soft);
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
}

} // namespace blumo
