#pragma once

#include "creature/Palette.h"

#include <QTextEdit>

namespace blumo {

// A text shown as part of a view that the user can fix where it stands: a click puts the caret
// in it; Return (or leaving it) keeps what was typed and Escape puts the text back. It grows in
// height with its text and has no frame or background of its own. Shift+Return starts a new
// line where lines make sense.
class InPlaceText : public QTextEdit {
    Q_OBJECT
public:
    InPlaceText(const QFont& font, UiColor colour, bool multiline, QWidget* parent = nullptr);

    // The text as stored; shown unless the user is typing in it.
    void setStored(const QString& text);
    const QString& stored() const { return stored_; }
    bool isEditing() const { return hasFocus(); }
    // Puts the stored text back and ends the edit; false when there was nothing to put back.
    bool cancelEdit();
    // Keeps what was typed: `edited` is told when it differs from the stored text.
    void finishEdit();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void edited(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColour();

    QString stored_;
    UiColor colour_;
    bool multiline_;
};

} // namespace blumo
