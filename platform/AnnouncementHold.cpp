#include "platform/AnnouncementHold.h"

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace vantle {

namespace {

struct Hold {
    QPointer<QWidget> window;
    QList<QPointer<QObject>> shown; // in the order Qt announced them
    QAccessible::UpdateHandler previous = nullptr;
    bool active = false;
};

Hold& hold()
{
    static Hold h;
    return h;
}

bool belongsTo(QObject* object, const QWidget* window)
{
    for (auto* widget = qobject_cast<QWidget*>(object); widget; widget = widget->parentWidget()) {
        if (widget == window)
            return true;
        if (widget->isWindow())
            return false;
    }
    return false;
}

// Ends the hold: the handler before it back in place, what was held sent.
void end()
{
    Hold& h = hold();
    if (!h.active)
        return;
    h.active = false;
    QAccessible::installUpdateHandler(h.previous);
    const QList<QPointer<QObject>> shown = std::exchange(h.shown, {});
    for (const QPointer<QObject>& object : shown) {
        // A control deleted meanwhile has nothing left to announce.
        if (!object)
            continue;
        QAccessibleEvent event(object.data(), QAccessible::ObjectShow);
        if (h.previous)
            h.previous(&event);
        else
            QAccessible::updateAccessibility(&event);
    }
    h.previous = nullptr;
    h.window = nullptr;
}

void onUpdate(QAccessibleEvent* event)
{
    Hold& h = hold();
    if (h.active && h.window && event->type() == QAccessible::ObjectShow && event->child() < 0
        && belongsTo(event->object(), h.window)) {
        h.shown.append(event->object());
        return;
    }
    // Anything else goes out after what is held. Qt has already brought its
    // own accessible tables up to date with a table model change before it
    // called us; handed to Qt's path again, that change would be applied to
    // them twice, so the layer hears of it as a reset, which every table
    // takes safely.
    const QAccessible::UpdateHandler previous = h.previous;
    end();
    if (previous) {
        previous(event);
    } else if (event->type() == QAccessible::TableModelChanged) {
        QAccessibleTableModelChangeEvent reset(event->object(), QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&reset);
    } else {
        QAccessible::updateAccessibility(event);
    }
}

} // namespace

AnnouncementHold::AnnouncementHold(QWidget* window)
{
    Hold& h = hold();
    if (!window || h.active || !QAccessible::isActive())
        return;
    h.window = window;
    h.active = true;
    h.previous = QAccessible::installUpdateHandler(&onUpdate);
    m_holding = true;
}

AnnouncementHold::~AnnouncementHold()
{
    release();
}

void AnnouncementHold::release()
{
    if (!std::exchange(m_holding, false))
        return;
    end();
}

int AnnouncementHold::heldCount()
{
    return int(hold().shown.size());
}

} // namespace vantle
