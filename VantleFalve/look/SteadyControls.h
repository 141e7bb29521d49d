#pragma once
// How VANTLE Falve's controls behave under a person's hands: a control that
// is disabled or taken away never sends the keyboard focus wandering (Qt
// would move it to the next control and scroll that into view), the second
// click of a double click never presses a button, and scroll areas are named
// for a screen reader by what they scroll.

#include <QString>

class QAbstractScrollArea;
class QWidget;

namespace vantle::steady {

// From now on, in this process, the second click of a double click does not
// press a button: a button that just came under the pointer (the first click
// changed the screen) is not pressed by a click aimed at another control,
// and a double click on a button acts once. Installed once; later calls do
// nothing.
void installDoubleClickGuard();

// When the keyboard focus is on `leaving` or inside it, puts it on `keeper`
// (which does not scroll), so that disabling or hiding `leaving` does not
// move it on to the next control.
void keepFocusFrom(QWidget* leaving, QWidget* keeper);

// `widget->setEnabled(enabled)`, the focus kept on `keeper` when it was on
// the widget being disabled.
void setEnabledInPlace(QWidget* widget, bool enabled, QWidget* keeper);

// Names the area and its scroll bars by what they scroll.
void nameScrollArea(QAbstractScrollArea* area, const QString& name);

} // namespace vantle::steady
