#pragma once
// The palette's target table: Return on a row runs onReturn; every other key
// gets the table's own handling. Its current row is announced to assistive
// technologies as the focus only while the table has the keyboard focus:
// a table on a page not shown, filled at a capture, never takes a screen
// reader's focus from the window it is in.

#include <QTableView>

#include <functional>

namespace vantle::palette {

class KeyTableView : public QTableView {
    Q_OBJECT
public:
    explicit KeyTableView(QWidget* parent = nullptr);

    std::function<void()> onReturn = [] {};

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

} // namespace vantle::palette
