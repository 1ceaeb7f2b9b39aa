#pragma once

#include "views/FloatingCard.h"

class QAbstractButton;
class QLabel;

namespace blumo {

class Accessibility;
class BlumoModel;
class Settings;

// The card of the asking phase: why the blumo would read window names and what it never does,
// before the desktop's own prompt. Either answer records the question as asked and closes the
// card; only "allow window names" goes on to the prompt.
class AskCard : public FloatingCard {
    Q_OBJECT
public:
    AskCard(BlumoModel& model, Accessibility& accessibility, Settings& settings, QWidget* parent = nullptr);

    QAbstractButton* allowButton() const { return allow_; }
    QAbstractButton* notNowButton() const { return notNow_; }

    static constexpr int width = 340;

protected:
    void changeEvent(QEvent* event) override;

private:
    void answer(bool allow);
    void colourNote();

    BlumoModel& model_;
    Accessibility& accessibility_;
    Settings& settings_;
    QLabel* note_;
    QAbstractButton* allow_;
    QAbstractButton* notNow_;
};

} // namespace blumo
