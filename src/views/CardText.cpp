/*
 * Measures, wraps and paints one text so that the size it asks for matches the lines it draws.
 * sizeHint() takes the widest paragraph, capped by the maximum width, and heightForWidth() counts
 * the lines that lines() gives; paintEvent() asks lines() again with the width it really got. No
 * measurement is cached, so a setter only has to announce the change through updateGeometry().
 * With fixed digits on, measuring and drawing both switch to one cell per character.
 */
#include "views/CardText.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace blumo {

CardText::CardText(const QString& text, const QFont& font, UiColor colour, QWidget* parent)
    : QWidget(parent), text_(text), colour_(colour)
{
    setFont(font);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CardText::setText(const QString& text)
{
    if (text == text_)
        return;
    // The hint is taken before and after the change, so a text of the same size, such as 0:01
    // becoming 0:02 with fixed digits, repaints without making the parent lay out again.
    const QSize before = sizeHint();
    text_ = text;
    setAccessibleName(text);
    if (sizeHint() != before)
        updateGeometry();
    update();
}

void CardText::setMaxWidth(int width)
{
    maxWidth_ = width;
    updateGeometry();
}

void CardText::setMaxLines(int lines)
{
    maxLines_ = lines;
    updateGeometry();
}

void CardText::setFixedDigits(bool fixed)
{
    fixedDigits_ = fixed;
    updateGeometry();
}

double CardText::digitWidth() const
{
    const QFontMetricsF metrics(font());
    double widest = 0;
    for (char d = '0'; d <= '9'; ++d)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(d)));
    return widest;
}

double CardText::advance(QStringView text) const
{
    const QFontMetricsF metrics(font());
    if (text.isEmpty())
        return 0;
    if (!fixedDigits_) {
        // Measured as the wrapping measures it, so a text given its own width keeps to one line.
        QTextLayout layout(text.toString(), font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setNumColumns(int(text.size()));
        layout.endLayout();
        return line.naturalTextWidth();
    }
    // Digits count as the widest digit, so 1:11 and 8:88 measure the same; drawLine() must use the
    // same cells.
    const double digit = digitWidth();
    double width = 0;
    for (const QChar c : text)
        width += c.isDigit() ? digit : metrics.horizontalAdvance(c);
    return width;
}

int CardText::naturalWidth() const
{
    double widest = 0;
    for (const QStringView paragraph : QStringView(text_).split(QLatin1Char('\n')))
        widest = std::max(widest, advance(paragraph));
    // Rounded up: a natural width of 100.2 cut to 100 could push the last word onto a second line.
    return int(std::ceil(widest));
}

QStringList CardText::lines(int width) const
{
    if (fixedDigits_)
        return {text_}; // a timer or a count: one line, drawn digit by digit
    return wrap(text_, font(), width, maxLines_);
}

QStringList CardText::wrap(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList result;
    const QFontMetricsF metrics(font);
    // A line break in the text ends a line; the layout knows it as the line separator.
    QString laidOut = text;
    // One character replaces one, so the positions the layout reports also index the original text
    // below.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // On the last allowed line all the remaining text is taken as one string, its breaks
        // turned into spaces, and shortened only if it is too wide. With maxLines 1 this happens
        // on the first pass, since 0 == 1 - 1.
        if (maxLines > 0 && result.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).replace(QLatin1Char('\n'), QLatin1Char(' '));
            result << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        result << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return result;
}

int CardText::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // An empty result still takes the height of one line. Three lines spaced 18.4 apart make 55.2,
    // rounded up to 56 before the margins are added.
    const qsizetype count = std::max<qsizetype>(1, lines(width - m.left() - m.right()).size());
    return int(std::ceil(count * QFontMetricsF(font()).lineSpacing())) + m.top() + m.bottom();
}

QSize CardText::sizeHint() const
{
    const QMargins m = contentsMargins();
    // The maximum includes the margins: with 10 on either side and a maximum of 200, the text
    // itself gets at most 180.
    const int width = std::min(naturalWidth(), maxWidth_ - m.left() - m.right()) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize CardText::minimumSizeHint() const
{
    return sizeHint();
}

void CardText::drawLine(QPainter& p, const QString& line, double baseline) const
{
    const double left = contentsRect().left();
    if (!fixedDigits_) {
        p.drawText(QPointF(left, baseline), line);
        return;
    }
    const QFontMetricsF metrics(font());
    const double digit = digitWidth();
    double x = left;
    for (const QChar c : line) {
        const double width = c.isDigit() ? digit : metrics.horizontalAdvance(c);
        // The glyph is centred in its cell: a 1 that is 5 wide in a cell of 9 starts 2 to the
        // right, and the next character still starts 9 further on.
        p.drawText(QPointF(x + (width - metrics.horizontalAdvance(c)) / 2, baseline), QString(c));
        x += width;
    }
}

void CardText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    // Resolved on every paint, so a palette change needs no more than the repaint changeEvent()
    // asks for.
    p.setPen(colour_.resolve(currentAppearance()));
    const QFontMetricsF metrics(font());
    double baseline = contentsRect().top() + metrics.ascent();
    for (const QString& line : lines(contentsRect().width())) {
        drawLine(p, line, baseline);
        baseline += metrics.lineSpacing();
    }
}

void CardText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
}

} // namespace blumo
