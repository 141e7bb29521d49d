#pragma once
// The picker's colours, fonts and icons. Icons are drawn in code so they
// scale cleanly at any device pixel ratio and follow the text colour.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QString>

class QPainter;

namespace vantle {

namespace PickerStyle {

// The picker's accent: sRGB (99, 48, 181).
inline QColor accent() { return QColor(99, 48, 181); }

QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor background(const QPalette& palette);
QColor errorText();

// A font of the given pixel size and weight.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

// A tooltip that shows outside text as written, even when it looks like markup.
QString plainToolTip(const QString& text);

} // namespace PickerStyle

namespace PickerIcons {

// Whether `key` names one of the drawn destination icons. Keys are compared
// exactly: "Claude" is not "claude".
bool hasSymbol(const QString& key);
// Draws the destination icon of `key` into `box` with the given colour;
// false when the key has no drawn icon.
bool drawDestinationSymbol(QPainter& painter, const QString& key, const QRectF& box, const QColor& color);
// The folder with a question mark of the empty list.
void drawEmptyFolder(QPainter& painter, const QRectF& box, const QColor& color);
// The VANTLE brand mark.
void drawBrandMark(QPainter& painter, const QRectF& box);
// A spinner frame; `phase` from 0 to 11.
void drawSpinner(QPainter& painter, const QRectF& box, const QColor& color, int phase);

} // namespace PickerIcons

} // namespace vantle
