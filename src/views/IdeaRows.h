#pragma once

#include "common/MacIdea.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>

namespace blumo {

class IdeaSearch;

// The rows of the jar window's grid or journal: positions into the jar's ideas, and for the
// journal the day each row opens, when it is the first of its day.
class IdeaRows : public QAbstractListModel {
public:
    struct Row {
        qsizetype idea = 0;
        // The label above the row when it is the first of its day; the first day has no gap.
        QString day;
        bool firstDay = false;
        // Found by meaning, not by its words.
        bool byMeaning = false;
    };

    IdeaRows(const IdeaSearch& ideas, QObject* parent);

    void setRows(QList<Row> rows);
    const Row& row(int i) const { return rows_[i]; }
    const MacIdea& idea(int i) const;
    // The row of the idea, or -1 when it is not shown.
    int rowOf(const QUuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The rows of the model behind an index of a list that shows them.
    static const IdeaRows& of(const QModelIndex& index) { return *static_cast<const IdeaRows*>(index.model()); }

private:
    const IdeaSearch& ideas_;
    QList<Row> rows_;
};

} // namespace blumo
