#pragma once

#include "creature/Palette.h"
#include "model/BlumoModel.h"

#include <QWidget>

#include <optional>

namespace blumo {

class CardText;
class QuietButton;

// The model's toast where the user acted, in a card or a window rather than beside the blumo: its
// line and, when it has one, its undo. Shown only while a toast is meant for its place.
class ToastRow : public QWidget {
    Q_OBJECT
public:
    // `width`: the room for the line and the button. A fill paints a rounded surface under
    // them, with room around (a toast over a window); without, the row is bare (in a card).
    ToastRow(BlumoModel& model, BlumoModel::ToastPlace place, int width, std::optional<UiColor> fill = std::nullopt,
             QWidget* parent = nullptr);

    // The line shown, or empty when no toast is shown here.
    QString text() const;
    // The undo button when the toast shown has one.
    QuietButton* undoButton() const;

    static constexpr int framePadding = 12;
    static constexpr double frameRadius = 14;

signals:
    // Shown, hidden or changed: a host that sizes itself to its content measures again.
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    BlumoModel& model_;
    BlumoModel::ToastPlace place_;
    std::optional<UiColor> fill_;
    CardText* text_;
    QuietButton* undo_;
};

} // namespace blumo
