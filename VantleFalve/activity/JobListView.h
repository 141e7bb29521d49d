#pragma once
// A list of job cards over a JobListModel: the cards are painted by a
// delegate, so only the rows in sight are drawn however long the list is,
// and row heights are measured once per text and width. A click (or Return
// on the current row) on a card selects its job; on "Show all work" it calls
// that action. Every text is drawn as plain text.

#include "VantleFalve/activity/JobListModel.h"

#include <QHash>
#include <QListView>

#include <functional>

namespace vantle {

class Clock;

class JobListView final : public QListView {
    Q_OBJECT
public:
    struct Metrics {
        int margin = 16;  // around the rows
        int spacing = 12; // between two rows
    };

    JobListView(Clock* clock, Metrics metrics, QWidget* parent = nullptr);

    JobListModel* jobs() const { return m_model; }
    void setOnSelect(std::function<void(const QString& id)> onSelect) { m_onSelect = std::move(onSelect); }
    void setOnShowAll(std::function<void()> onShowAll) { m_onShowAll = std::move(onShowAll); }
    // Draws without a scroll bar (a still picture of the list).
    void setStill(bool still);

    // The height of all rows, or `cap` once they reach it; measures only
    // the rows needed to reach the cap.
    int contentHeight(int cap, int width) const;
    // Repaints the rows in sight whose age label ("5 min. ago") moved on.
    void refreshAges();
    // Lays the rows out now rather than at the next paint.
    void layoutNow() { executeDelayedItemsLayout(); }
    // Clicks the row (as the user would), for keyboard use and tests.
    void activateRow(int row);

    // The texts the card of `row` shows, in order (for tests and checks).
    QStringList rowTexts(int row) const;
    // How many rows had their text measured so far (for tests and checks).
    qint64 measurements() const { return m_measurements; }

    // The height of a row at `width` (the viewport's), gaps included.
    int rowHeight(int row, int width) const;
    void paintRow(QPainter* painter, const QRect& rect, int row, bool focused) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int contentHeightFor(const JobListModel::Row& row, int width) const;
    QColor secondary() const;
    bool dark() const;

    Clock* m_clock;
    Metrics m_metrics;
    JobListModel* m_model;
    std::function<void(const QString&)> m_onSelect;
    std::function<void()> m_onShowAll;
    mutable QHash<QString, int> m_heights;            // text and width -> height
    mutable QHash<QString, QString> m_paintedAges;    // job id -> age label drawn
    mutable qint64 m_measurements = 0;
};

} // namespace vantle
