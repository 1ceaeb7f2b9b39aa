/*
 * Draws an idea's blumo over its title and animates its growth when the idea is opened. The title
 * is wrapped for a width, the line count gives the height, and paint() draws both from values
 * passed in, so it works without a widget. Selecting changes only grown_, which becomes the scale
 * at the next paint; being found by meaning changes the lines and so the layout.
 */
#include "views/BlumoCell.h"

#include "creature/Fonts.h"
#include "creature/Palette.h"
#include "views/CardText.h"
#include "views/IdeaSearch.h"
#include "views/LittleBlumo.h"
#include "views/Spring.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace blumo {

BlumoCell::BlumoCell(const MacIdea& idea, double size, bool selected, QWidget* parent)
    : QAbstractButton(parent), idea_(idea), size_(size), selected_(selected), grown_(selected ? 1 : 0)
{
    setFont(titleFont());
    setText(titleOf(idea));
    setAccessibleName(titleOf(idea));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Cut to exactly 1 from openSettles on, so a finished move rests on its target and not on the
// spring's last small deviation.
double BlumoCell::openSpring(double t)
{
    return t >= openSettles ? 1.0 : springStep(t, openResponse, openDamping);
}

void BlumoCell::setSelected(bool selected, bool animated)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    const double target = selected ? 1 : 0;
    if (!animated) {
        if (spring_)
            spring_->stop();
        grown_ = target;
        update();
        return;
    }
    // Created at the first animated change. It only counts progress from 0 to 1 in 400 ms; the
    // spring's shape comes from openSpring() in the handler.
    if (!spring_) {
        spring_ = new QVariantAnimation(this);
        spring_->setStartValue(0.0);
        spring_->setEndValue(1.0);
        spring_->setDuration(int(openSettles * 1000));
    }
    spring_->stop();
    // The old handler holds the former start and target, and would go on writing grown_ beside the
    // new one.
    spring_->disconnect(this);
    // Starting from the present growth keeps a reversal from jumping: closed at 0.5, the blumo
    // shrinks from scale 1.04.
    const double from = grown_;
    connect(spring_, &QVariantAnimation::valueChanged, this, [this, from, target](const QVariant& progress) {
        grown_ = from + (target - from) * openSpring(progress.toDouble() * openSettles);
        update();
    });
    spring_->start();
}

void BlumoCell::setFoundByMeaning(bool byMeaning)
{
    if (byMeaning_ == byMeaning)
        return;
    byMeaning_ = byMeaning;
    setAccessibleName(byMeaning ? titleOf(idea_) + QStringLiteral(", ") + JarSearch::meaningLabel : titleOf(idea_));
    // The marked title can take another number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

QStringList BlumoCell::lines(int width) const
{
    const QStringList title = linesOf(text(), font(), width);
    return byMeaning_ ? JarSearch::meaningLines(title) : title;
}

QString BlumoCell::titleOf(const MacIdea& idea)
{
    return idea.title.isEmpty() ? QStringLiteral("an idea") : idea.title;
}

QFont BlumoCell::titleFont()
{
    return uiFont(13, FontWeight::medium);
}

QStringList BlumoCell::linesOf(const QString& title, const QFont& font, int width)
{
    if (width <= 0)
        return {};
    // Line breaks in a title become spaces, so only the width decides where it wraps.
    QString flat = title;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return CardText::wrap(flat, font, width, titleLines);
}

// An empty list of lines still counts as one. With size 40, line spacing 16 and two lines it is 36
// + 6 + 32 = 74.
int BlumoCell::heightFor(double size, int lines)
{
    const double line = QFontMetricsF(titleFont()).lineSpacing();
    return int(std::ceil(0.9 * size + spacing + std::max(1, lines) * line));
}

void BlumoCell::paint(QPainter& p, const QRect& cell, Tone tone, const QStringList& lines, double size, double scale)
{
    const QSizeF blumo(size, 0.9 * size);
    // Grown about its centre: drawn afresh at the larger size, so it stays crisp.
    const QRectF box(QPointF(cell.left() + (cell.width() - blumo.width()) / 2, cell.top()), blumo);
    const QSizeF shown = blumo * scale;
    const QRectF drawn(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
    p.drawPixmap(drawn.topLeft(), LittleBlumo::still(tone, drawn.size().toSize(), p.device()->devicePixelRatioF()));

    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    p.setFont(font);
    p.setPen(ui::ink.resolve(currentAppearance()));
    // Measured from the unscaled height, so the title stays put while the blumo grows.
    double baseline = cell.top() + blumo.height() + spacing + metrics.ascent();
    for (const QString& line : lines) {
        const double x = cell.left() + (cell.width() - metrics.horizontalAdvance(line)) / 2;
        p.drawText(QPointF(x, baseline), line);
        baseline += metrics.lineSpacing();
    }
}

QSize BlumoCell::sizeHint() const
{
    // Room for the grown blumo is kept even when it is not selected, so selecting moves no
    // neighbour: size 60 asks for 65.
    const int width = int(std::ceil(size_ * selectedScale));
    return {width, heightForWidth(width)};
}

QSize BlumoCell::minimumSizeHint() const
{
    return {int(std::ceil(size_ * selectedScale)), heightForWidth(int(std::ceil(size_ * selectedScale)))};
}

int BlumoCell::heightForWidth(int width) const
{
    return heightFor(size_, int(lines(width).size()));
}

void BlumoCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(isDown() ? 0.8 : 1.0);
    paint(p, rect(), idea_.tone, lines(width()), size_, blumoScale());
}

void BlumoCell::changeEvent(QEvent* event)
{
    // Colours are resolved while painting, so a repaint is enough to follow a new appearance.
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
}

} // namespace blumo
