#pragma once

#include "creature/Palette.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

namespace blumo {

// One text of a card in one face and palette colour. Its ideal width is its longest line, at
// most maxWidth; narrower than that it wraps between words (or anywhere in a word too long for a
// line), and after maxLines lines the rest is cut with an ellipsis. Fixed digits keep a running
// timer from shifting sideways as its digits change; such a text is one line.
class CardText : public QWidget {
    Q_OBJECT
public:
    CardText(const QString& text, const QFont& font, UiColor colour, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setMaxWidth(int width);
    // 0: as many lines as the text needs.
    void setMaxLines(int lines);
    void setFixedDigits(bool fixed);

    // The lines drawn at a width.
    QStringList lines(int width) const;
    // A text in a font wrapped at a width, between words (or anywhere in a word too long for a
    // line); after maxLines lines (0: no limit) the rest is cut with an ellipsis.
    static QStringList wrap(const QString& text, const QFont& font, int width, int maxLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int naturalWidth() const;
    double advance(QStringView text) const;
    double digitWidth() const;
    void drawLine(class QPainter& p, const QString& line, double baseline) const;

    QString text_;
    UiColor colour_;
    int maxWidth_ = QWIDGETSIZE_MAX;
    int maxLines_ = 0;
    bool fixedDigits_ = false;
};

} // namespace blumo
