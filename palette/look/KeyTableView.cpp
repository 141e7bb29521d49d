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

} // namespace vantle::palette
