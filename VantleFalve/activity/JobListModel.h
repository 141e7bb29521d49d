#pragma once
// The rows of a job list as a Qt list model: the job cards of a section (or
// of the help list) with the texts above and below them. A new content is
// compared with the rows held: nothing is signalled when it is the same,
// changed rows when only jobs changed in place, and a reset otherwise, so a
// view over it does work in proportion to what changed and to what it shows.

#include "VantleFalve/client/ActivityModels.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace vantle {

class JobListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind {
        ShowAllWork, // the "Show all work" button
        Heading,     // 12 pt semibold ("Help needed")
        Text,        // 12 pt, secondary (the introduction)
        EmptyText,   // 14 pt semibold, 16 pt more space above
        Job,         // a job card
        Note,        // 11 pt, secondary (the truncation note)
    };
    struct Row {
        Kind kind = Kind::Job;
        QString text;      // every kind but Job
        ActivityItem item; // Job only
        // The view's measure of the row's content at a width (-1: none yet);
        // a row that comes again unchanged keeps it.
        mutable int measuredWidth = -1;
        mutable int measuredHeight = 0;
        friend bool operator==(const Row& a, const Row& b)
        {
            return a.kind == b.kind && a.text == b.text && (a.kind != Kind::Job || a.item == b.item);
        }
    };
    enum Roles { KindRole = Qt::UserRole + 1, JobIdRole };

    explicit JobListModel(QObject* parent = nullptr);

    // Replaces the rows; returns whether anything changed.
    bool setRows(QList<Row> rows);
    // The same for rows of `head`, then a job row for each of `items` at
    // `positions`, then `tail`; when the jobs are the same ones in the same
    // order, only those that changed are copied.
    bool setJobRows(QList<Row> head, const QList<ActivityItem>& items, const QList<qsizetype>& positions,
                    QList<Row> tail);
    const QList<Row>& rows() const { return m_rows; }
    const Row& row(int index) const { return m_rows.at(index); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<Row> m_rows;
};

} // namespace vantle
