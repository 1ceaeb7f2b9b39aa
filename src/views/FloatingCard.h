#pragma once

#include <QImage>
#include <QWidget>

namespace blumo {

// The chrome of every card: the content padded on every side, on a rounded card-coloured
// surface with a hairline edge and a soft shadow below, inside a transparent margin wide enough
// that the panel does not cut the shadow.
class FloatingCard : public QWidget {
    Q_OBJECT
public:
    FloatingCard(double padding, QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    double padding() const { return padding_; }

    static constexpr int shadowMargin = 18;
    static constexpr double cornerRadius = 22;

    // The card's surface inside the widget.
    QRectF surface() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double padding_;
    QWidget* content_;
    QImage shadow_;
};

} // namespace blumo
