#include "palette/look/KeyTableView.h"

#include <QKeyEvent>

namespace vantle::palette {

KeyTableView::KeyTableView(QWidget* parent) : QTableView(parent) {}

void KeyTableView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return) {
        if (onReturn)
            onReturn();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void KeyTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // QTableView says the current cell has the focus whether or not the
    // table has it; QAbstractItemView keeps the rest of the change.
    if (hasFocus() && isVisible())
        QTableView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

} // namespace vantle::palette
