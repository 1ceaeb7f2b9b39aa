#pragma once

#include <QListView>
#include <QSize>
#include <QStyledItemDelegate>

namespace blumo {

class JarView;

// A grid cell of the jar window: the cell's share of the row, the little blumo and title centred
// in it, the open idea grown. Every cell is as high as a two-line title needs, so the view lays
// out thousands of them without measuring any.
class GridCells : public QStyledItemDelegate {
public:
    GridCells(const JarView& view, QObject* parent);

    // The size of every cell, set as the grid's width changes.
    QSize cell;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return cell; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const JarView& view_;
};

// A journal row: its day's label above it when it is the first of the day, then the little
// blumo, the title on one line and the time it was said.
class JournalRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static int rowHeight();
    static int labelHeight();

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A list of the jar window's ideas: no frame and no scroll bars, painted rows picked one at a
// time, and room kept around its rows.
class IdeaList : public QListView {
public:
    explicit IdeaList(QWidget* parent = nullptr);
    void pad(int left, int top, int right, int bottom) { setViewportMargins(left, top, right, bottom); }
};

} // namespace blumo
