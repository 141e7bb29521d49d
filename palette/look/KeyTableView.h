#pragma once
// The palette's target table: Return on a row runs onReturn; every other key
// gets the table's own handling.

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
};

} // namespace vantle::palette
