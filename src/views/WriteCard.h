#pragma once

#include "views/FloatingCard.h"

class QTextEdit;

namespace blumo {

class BlumoModel;
class CardText;

// The card for typing an idea: a field bound to the model's writeText that takes no more than
// 800 characters as the user sees them, a quiet count once the end is near, and Return to keep
// it. Escape is the hot key's, so the card never acts on it.
class WriteCard : public FloatingCard {
    Q_OBJECT
public:
    explicit WriteCard(BlumoModel& model, QWidget* parent = nullptr);

    static constexpr int limit = 800;
    // The count shows from this many characters on.
    static constexpr int countFrom = 700;
    static constexpr int fewestLines = 4;
    static constexpr int mostLines = 8;

    // Whether the field has the keyboard focus (and wears the accent outline).
    bool focused() const { return focused_; }
    QTextEdit* field() const { return field_; }
    // "712 / 800"; empty while the end is still far.
    QString countText() const;

    // The first `limit` characters of a text, whole characters only.
    static QString withinLimit(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fieldEdited();
    void modelChanged();
    void fitField();
    void colourField();

    BlumoModel& model_;
    CardText* count_;
    class FieldFrame* frame_;
    QTextEdit* field_;
    bool focused_ = false;
    // Where the field's last edit put its new characters.
    int changedAt_ = 0;
    int added_ = 0;
};

} // namespace blumo
