#pragma once
// The walk both programs' accessibility tests make: the controls on screen
// in a window, and those a screen reader could not say.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace vantle::test {

struct ControlNames {
    int controls = 0; // controls on screen
    QStringList bad;  // those without a name to say, "role N 'name' (class objectName)"
};

// isControl: the roles that count as controls. sayable(name, objectName):
// whether a screen reader can say the name.
struct NameRules {
    std::function<bool(QAccessible::Role)> isControl;
    std::function<bool(const QString& name, const QString& objectName)> sayable;
};

inline void walkControls(QAccessibleInterface* node, const NameRules& rules, ControlNames& found, int depth = 0)
{
    if (!node || depth > 60 || node->state().invisible)
        return;
    if (rules.isControl(node->role())) {
        ++found.controls;
        const QString name = node->text(QAccessible::Name).trimmed();
        const QObject* object = node->object();
        const QString objectName = object ? object->objectName() : QString();
        if (!rules.sayable(name, objectName)) {
            // A list's rows have no object of their own: name the list.
            const QObject* owner = object ? object : (node->parent() ? node->parent()->object() : nullptr);
            found.bad << QStringLiteral("role %1 '%2' (%3 %4)")
                             .arg(int(node->role()))
                             .arg(name, QString::fromUtf8(owner ? owner->metaObject()->className() : "?"),
                                  owner ? owner->objectName() : QString());
        }
    }
    for (int i = 0; i < node->childCount(); ++i)
        walkControls(node->child(i), rules, found, depth + 1);
}

// The controls on screen in `window` once the events pending are handled.
inline ControlNames controlNames(QWidget* window, const NameRules& rules)
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // Without a screen reader attached Qt sends lists no updates, so the
    // rows they had before a change would be read: start from fresh ones.
    for (QAbstractItemView* list : window->findChildren<QAbstractItemView*>())
        if (QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(list))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
    ControlNames found;
    walkControls(QAccessible::queryAccessibleInterface(window), rules, found);
    return found;
}

} // namespace vantle::test
