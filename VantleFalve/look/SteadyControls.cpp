#include "VantleFalve/look/SteadyControls.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace vantle::steady {

namespace {

// Qt hands the second press of a double click to widgets as a double-click
// event (the press itself is not delivered); a button treats that as a press
// and clicks on its release. Swallowed here, the button is never down, so
// the release does nothing.
class DoubleClickGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick && watched->isWidgetType()
            && qobject_cast<QAbstractButton*>(watched))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void installDoubleClickGuard()
{
    static QObject* guard = nullptr;
    if (guard || !QCoreApplication::instance())
        return;
    guard = new DoubleClickGuard(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(guard);
}

void keepFocusFrom(QWidget* leaving, QWidget* keeper)
{
    if (!leaving || !keeper)
        return;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (focus != leaving && !leaving->isAncestorOf(focus)))
        return;
    if (keeper->isEnabled() && !leaving->isAncestorOf(keeper) && keeper != leaving)
        keeper->setFocus(Qt::OtherFocusReason);
    else
        focus->clearFocus();
}

void setEnabledInPlace(QWidget* widget, bool enabled, QWidget* keeper)
{
    if (!widget || widget->isEnabled() == enabled)
        return;
    if (!enabled)
        keepFocusFrom(widget, keeper);
    widget->setEnabled(enabled);
}

void nameScrollArea(QAbstractScrollArea* area, const QString& name)
{
    if (!area)
        return;
    area->setAccessibleName(name);
    area->verticalScrollBar()->setAccessibleName(name);
    area->horizontalScrollBar()->setAccessibleName(name);
}

} // namespace vantle::steady
