#include "VantleFalve/activity/JobListModel.h"

#include "VantleFalve/activity/ActivityRules.h"

namespace vantle {

JobListModel::JobListModel(QObject* parent) : QAbstractListModel(parent) {}

bool JobListModel::setRows(QList<Row> rows)
{
    const qsizetype n = rows.size();
    bool sameShape = n == m_rows.size();
    for (qsizetype i = 0; sameShape && i < n; ++i) {
        const Row& a = m_rows.at(i);
        const Row& b = rows.at(i);
        sameShape = a.kind == b.kind && (a.kind != Kind::Job || a.item.id == b.item.id);
    }
    if (!sameShape) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return true;
    }
    // The same rows in the same order: only those whose content moved change.
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (m_rows.at(i) == rows.at(i))
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    if (first < 0)
        return false;
    // A changed card may need another height: the view lays the rows out again.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_rows = std::move(rows);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT dataChanged(index(int(first)), index(int(last)));
    return true;
}

int JobListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant JobListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return int(row.kind);
    case JobIdRole:
        return row.kind == Kind::Job ? QVariant(row.item.id) : QVariant();
    case Qt::DisplayRole:
        return row.kind == Kind::Job ? row.item.title : row.text;
    case Qt::AccessibleTextRole:
        if (row.kind == Kind::Job)
            return row.item.title + QStringLiteral(", ") + activityrules::projectLabel(row.item) + QStringLiteral(", ")
                   + row.item.displayStatus() + QStringLiteral(". Show details");
        return row.text;
    default:
        return {};
    }
}

} // namespace vantle
