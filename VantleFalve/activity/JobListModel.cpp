/*
 * Holds the rows of a flat list and chooses the cheapest change signal for new content. Both
 * setters first compare shape, meaning row count, kinds and job ids: another shape ends in a model
 * reset, the same shape in a layout change plus one dataChanged range, and equal content in no
 * signal at all. setJobRows compares against the caller's items without building a row list, and
 * hands over to setRows when the shape differs. Heights measured by the view are kept in the rows,
 * so both paths take care to preserve them for unchanged jobs.
 */
#include "VantleFalve/activity/JobListModel.h"

#include "VantleFalve/activity/ActivityRules.h"

#include <QHash>

namespace vantle {

JobListModel::JobListModel(QObject* parent) : QAbstractListModel(parent) {}

bool JobListModel::setRows(QList<Row> rows)
{
    const qsizetype n = rows.size();
    // Text is left out of the shape. Swapping jobs a and b gives another shape and a reset; a new
    // title for a, or a new heading text, is a change in place.
    bool sameShape = n == m_rows.size();
    for (qsizetype i = 0; sameShape && i < n; ++i) {
        const Row& a = m_rows.at(i);
        const Row& b = rows.at(i);
        sameShape = a.kind == b.kind && (a.kind != Kind::Job || a.item.id == b.item.id);
    }
    if (!sameShape) {
        // Rows that come again unchanged, elsewhere in the list, keep their measure.
        QHash<QString, qsizetype> held;
        held.reserve(m_rows.size());
        // Maps a job id to its position in the old list. The positions are used below while m_rows
        // still holds that list, so the replacement has to come after.
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).kind == Kind::Job && m_rows.at(i).measuredWidth >= 0)
                held.insert(m_rows.at(i).item.id, i);
        for (Row& row : rows) {
            if (row.kind != Kind::Job)
                continue;
            const auto it = held.constFind(row.item.id);
            // The id alone is not enough: an item with a new title may wrap to another height, so
            // it must be measured again.
            if (it != held.constEnd() && m_rows.at(*it).item == row.item) {
                row.measuredWidth = m_rows.at(*it).measuredWidth;
                row.measuredHeight = m_rows.at(*it).measuredHeight;
            }
        }
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return true;
    }
    // The same rows in the same order: only those whose content moved change.
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < n; ++i) {
        // Row equality ignores the measure, so it is copied over by hand before the new list
        // replaces the old one.
        if (m_rows.at(i) == rows.at(i)) {
            rows.at(i).measuredWidth = m_rows.at(i).measuredWidth;
            rows.at(i).measuredHeight = m_rows.at(i).measuredHeight;
            continue;
        }
        // One range covers all changes: if rows 2 and 5 differ, rows 2 to 5 are signalled, the
        // equal ones between them included.
        if (first < 0)
            first = i;
        last = i;
    }
    if (first < 0)
        return false;
    // A changed card may need another height: the view lays the rows out again.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // No row changes its number here, so persistent indexes such as a view's current row need no
    // remapping.
    m_rows = std::move(rows);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT dataChanged(index(int(first)), index(int(last)));
    return true;
}

bool JobListModel::setJobRows(QList<Row> head, const QList<ActivityItem>& items, const QList<qsizetype>& positions,
                              QList<Row> tail)
{
    const qsizetype jobs = positions.size();
    // Rows lie as head, jobs, tail. With 2 head rows, 3 jobs and 1 tail row, row 4 is the item at
    // positions[2] and row 5 is the tail. Each position must be a valid index into items.
    bool sameShape = m_rows.size() == head.size() + jobs + tail.size();
    for (qsizetype i = 0; sameShape && i < head.size(); ++i)
        sameShape = m_rows.at(i).kind == head.at(i).kind
                    && (head.at(i).kind != Kind::Job || m_rows.at(i).item.id == head.at(i).item.id);
    for (qsizetype k = 0; sameShape && k < jobs; ++k) {
        const Row& held = m_rows.at(head.size() + k);
        sameShape = held.kind == Kind::Job && held.item.id == items.at(positions.at(k)).id;
    }
    for (qsizetype i = 0; sameShape && i < tail.size(); ++i) {
        const Row& held = m_rows.at(head.size() + jobs + i);
        sameShape = held.kind == tail.at(i).kind && (held.kind != Kind::Job || held.item.id == tail.at(i).item.id);
    }
    if (!sameShape) {
        // head is moved from here, which is fine because this branch returns.
        QList<Row> rows = std::move(head);
        rows.reserve(rows.size() + jobs + tail.size());
        for (const qsizetype position : positions)
            rows.append({Kind::Job, {}, items.at(position)});
        rows.append(tail);
        return setRows(std::move(rows));
    }
    // The same rows in the same order: the jobs that changed are replaced in
    // place, and no copy of the others is made.
    qsizetype first = -1;
    qsizetype last = -1;
    // Called with rising row numbers, so the first call fixes the start of the range and the
    // latest call its end.
    const auto changedAt = [&](qsizetype i) {
        if (first < 0)
            first = i;
        last = i;
    };
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (!(m_rows.at(i) == head.at(i)))
            changedAt(i);
    }
    for (qsizetype k = 0; k < jobs; ++k) {
        const ActivityItem& item = items.at(positions.at(k));
        const Row& held = m_rows.at(head.size() + k);
        if (!(held.item == item))
            changedAt(head.size() + k);
    }
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (!(m_rows.at(head.size() + jobs + i) == tail.at(i)))
            changedAt(head.size() + jobs + i);
    }
    if (first < 0)
        return false;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    for (qsizetype i = first; i <= last; ++i) {
        // A fresh row has measuredWidth -1, so a replaced row is measured again at the next
        // layout.
        Row replacement;
        if (i < head.size())
            replacement = head.at(i);
        else if (i < head.size() + jobs)
            replacement = Row{Kind::Job, {}, items.at(positions.at(i - head.size()))};
        else
            replacement = tail.at(i - head.size() - jobs);
        // Equal rows inside the range are left alone and so keep their measure.
        if (!(m_rows.at(i) == replacement))
            m_rows[i] = std::move(replacement);
    }
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT dataChanged(index(int(first)), index(int(last)));
    return true;
}

// A valid parent is a row, and rows have no children in a flat list.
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
        // Reads as title, project label and status, followed by the hint that the card opens
        // details.
        if (row.kind == Kind::Job)
            return row.item.title + QStringLiteral(", ") + activityrules::projectLabel(row.item) + QStringLiteral(", ")
                   + row.item.displayStatus() + QStringLiteral(". Show details");
        return row.text;
    default:
        return {};
    }
}

} // namespace vantle
