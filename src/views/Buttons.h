#pragma once

#include "creature/Palette.h"

#include <QAbstractButton>

class QVariantAnimation;

namespace blumo {

// A text-like button: the label in Medium 15, muted unless told otherwise, faded while pressed.
class QuietButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuietButton(const QString& text, QWidget* parent = nullptr);

    void setLabelColour(UiColor colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int minimumHeight = 32;
    static constexpr double pressedOpacity = 0.6;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    UiColor colour_ = ui::muted;
};

// A capsule button as wide as it is offered and at least `height` high, squished while
// pressed: 1.02 wider and 0.96 as high about its centre. Only the capsule takes clicks.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr double pressedWidth = 1.02;
    static constexpr double pressedHeight = 0.96;

    // The resting capsule. The widget keeps a sliver of room each side for the squish, and
    // for a spring's overshoot past it.
    QRectF capsule() const;
    // 0 at rest, 1 pressed; a spring may carry it a little past either.
    double squish() const { return squish_; }

protected:
    CapsuleButton(const QString& text, double height, QWidget* parent);

    void setSquish(double squish);
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

    struct Colours {
        QColor fill;
        QColor outline; // invalid: none
        QColor label;
    };
    virtual Colours colours() const = 0;

private:
    double height_;
    double squish_ = 0;
};

// Ink on the card colour, with a hairline; the squish is immediate.
class SoftButton : public CapsuleButton {
    Q_OBJECT
public:
    SoftButton(const QString& text, double height, QWidget* parent = nullptr);

protected:
    Colours colours() const override;
};

// Cream on liquorice (light on dark, or the reverse in the dark); the squish springs (response
// 0.25 s, damping fraction 0.5).
class LiquoriceButton : public CapsuleButton {
    Q_OBJECT
public:
    LiquoriceButton(const QString& text, double height, QWidget* parent = nullptr);

    // The spring's position after t seconds of a move from 0 to 1 begun at rest.
    static double springStep(double t);
    static constexpr double springSettles = 0.6;

protected:
    Colours colours() const override;

private:
    void springTo(double target);

    QVariantAnimation* spring_;
};

} // namespace blumo
