/*
 * Paints the ideas of the jar window: one delegate draws a grid cell, the other a journal row, and
 * the list widget that shows them is set up at the end. Neither delegate keeps any ideas. Each
 * paint reaches the row through IdeaRows and the model index, then takes tone and title from the
 * idea behind it. A journal row's height is added up in sizeHint and split again in paint, so both
 * must use the same gaps and heights.
 */
#include "views/JarDelegates.h"

#include "creature/Fonts.h"
#include "creature/Palette.h"
#include "views/BlumoCell.h"
#include "views/IdeaRows.h"
#include "views/JarView.h"
#include "views/LittleBlumo.h"

#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace blumo {

namespace {

// Saves and restores the painter, because a journal row goes on drawing with it after the ring.
void focusRing(QPainter& p, const QRectF& rect, double radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ui::accent.resolve(currentAppearance()), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect, radius, radius);
    p.restore();
}

constexpr int dayGap = 18;
constexpr int dayLabelSpacing = 6;
constexpr int rowSpacing = 6;
constexpr QSize rowBlumo{30, 27};

QFont dayFont()
{
    return uiFont(15, FontWeight::medium);
}
QFont rowTitleFont()
{
    return uiFont(16, FontWeight::medium);
}
QFont rowTimeFont()
{
    return uiFont(13, FontWeight::regular);
}

} // namespace

GridCells::GridCells(const JarView& view, QObject* parent) : QStyledItemDelegate(parent), view_(view)
{
}

void GridCells::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const IdeaRows& rows = IdeaRows::of(index);
    const MacIdea& idea = rows.idea(index.row());
    // Half the column spacing goes to each side and the whole row spacing below: a cell 100 wide
    // leaves 86 for the content, starting 7 in.
    const QRect content(option.rect.left() + JarView::columnSpacing / 2, option.rect.top(),
                        option.rect.width() - JarView::columnSpacing, option.rect.height() - JarView::rowSpacing);
    QStringList lines = BlumoCell::linesOf(BlumoCell::titleOf(idea), BlumoCell::titleFont(), content.width());
    // An idea found by meaning keeps one line of its title and says why it is there.
    if (rows.row(index.row()).byMeaning)
        lines = JarSearch::meaningLines(lines);
    BlumoCell::paint(*p, content, idea.tone, lines, JarView::cellSize, view_.cellScale(idea.id));
    if (option.state & QStyle::State_HasFocus)
        focusRing(*p, QRectF(content).adjusted(-4, -4, 4, 4), 12);
}

int JournalRows::rowHeight()
{
    // The taller of the picture and the title's font, so neither is cut off when the font's height
    // changes.
    return std::max(rowBlumo.height(), QFontMetrics(rowTitleFont()).height());
}

int JournalRows::labelHeight()
{
    return QFontMetrics(dayFont()).height();
}

QSize JournalRows::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const IdeaRows::Row& row = IdeaRows::of(index).row(index.row());
    int top = rowSpacing;
    // A row that starts a day trades the plain 6 above it for the label and its gaps. The list's
    // first day leaves out the 18, so its label sits at the very top.
    if (!row.day.isEmpty())
        top = (row.firstDay ? 0 : dayGap) + labelHeight() + dayLabelSpacing;
    return {option.rect.width(), top + rowHeight()};
}

void JournalRows::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const IdeaRows& rows = IdeaRows::of(index);
    const IdeaRows::Row& row = rows.row(index.row());
    const MacIdea& idea = rows.idea(index.row());
    const Appearance a = currentAppearance();
    QRect r = option.rect;
    p->save();
    if (!row.day.isEmpty()) {
        const int top = r.top() + (row.firstDay ? 0 : dayGap);
        p->setFont(dayFont());
        p->setPen(ui::muted.resolve(a));
        p->drawText(QRect(r.left(), top, r.width(), labelHeight()), Qt::AlignLeft | Qt::AlignVCenter, row.day);
    }
    // Measured up from the bottom, so whatever sizeHint added above the line is skipped.
    // QRect::bottom() is top + height - 1, hence the + 1.
    const QRect line(r.left(), r.bottom() + 1 - rowHeight(), r.width(), rowHeight());
    if (option.state & QStyle::State_HasFocus)
        focusRing(*p, QRectF(line).adjusted(-4, -3, 4, 3), 10);
    const QPoint blumoAt(line.left(), line.top() + (line.height() - rowBlumo.height()) / 2);
    p->drawPixmap(blumoAt, LittleBlumo::still(idea.tone, rowBlumo, p->device()->devicePixelRatioF()));

    const QString time = QLocale().toString(idea.createdAt.toLocalTime().time(), QLocale::ShortFormat).toLower();
    const QFontMetrics timeMetrics(rowTimeFont());
    const int timeWidth = timeMetrics.horizontalAdvance(time);
    p->setFont(rowTimeFont());
    p->setPen(ui::muted.resolve(a));
    p->drawText(QRect(line.right() + 1 - timeWidth, line.top(), timeWidth, line.height()),
                Qt::AlignRight | Qt::AlignVCenter, time);

    // The title gets what the blumo and the time leave, with 12 beside each. In a row 400 wide
    // starting at 0, with a time 50 wide, it starts at 42 and has 400 - 50 - 12 - 42 = 296. A very
    // narrow row gives a negative width, which is held at 0 when drawing.
    const int titleLeft = blumoAt.x() + rowBlumo.width() + 12;
    const int titleWidth = line.right() + 1 - timeWidth - 12 - titleLeft;
    const QFontMetrics titleMetrics(rowTitleFont());
    QString title = BlumoCell::titleOf(idea);
    // The row has one line only, so a title's line breaks become spaces before it is shortened.
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    p->setFont(rowTitleFont());
    p->setPen(ui::ink.resolve(a));
    p->drawText(QRect(titleLeft, line.top(), std::max(0, titleWidth), line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                titleMetrics.elidedText(title, Qt::ElideRight, std::max(0, titleWidth)));
    p->restore();
}

IdeaList::IdeaList(QWidget* parent) : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMovement(QListView::Static);
    setSpacing(0);
    setMouseTracking(false);
    // Left unfilled, so the paper that JarView paints shows through behind the rows.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The delegates draw their own ring around the focused row, so the list shows none of the
    // system's around itself.
    setAttribute(Qt::WA_MacShowFocusRect, false);
    viewport()->setCursor(Qt::PointingHandCursor);
}

} // namespace blumo
