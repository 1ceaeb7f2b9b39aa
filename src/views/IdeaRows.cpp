/*
 * Serves rows to a Qt list view by looking each row's position up in ideas_ when asked, so the
 * rows must be set anew once the ideas change, before any is read again.
 */
#include "views/IdeaRows.h"

#include "views/BlumoCell.h"
#include "views/IdeaSearch.h"
#include "views/JarView.h"

namespace blumo {

IdeaRows::IdeaRows(const IdeaSearch& ideas, QObject* parent) : QAbstractListModel(parent), ideas_(ideas)
{
}

void IdeaRows::setRows(QList<Row> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

const MacIdea& IdeaRows::idea(int i) const
{
    return ideas_.ideas()[rows_[i].idea];
}

int IdeaRows::rowOf(const QUuid& id) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (idea(i).id == id)
            return i;
    return -1;
}

int IdeaRows::rowCount(const QModelIndex& parent) const
{
    // The list is flat: an index that is itself a row has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant IdeaRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    // A screen reader also hears why a row found by meaning is there; the display text stays the
    // title alone.
    if (role == Qt::AccessibleTextRole && rows_[index.row()].byMeaning)
        return BlumoCell::titleOf(idea(index.row())) + QStringLiteral(", ") + JarView::meaningLabel;
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return BlumoCell::titleOf(idea(index.row()));
    return {};
}

} // namespace blumo
