#pragma once
// A label for text that comes from outside the program (a server, a script,
// another application, an error description): shown as plain text, never
// interpreted as markup, and wrapped.

#include <QString>

class QFont;
class QLabel;
class QWidget;

namespace vantle {

QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);

} // namespace vantle
