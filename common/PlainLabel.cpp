/*
 * Builds wrapping labels; the overload with a font adds it to the other's result.
 */
#include "common/PlainLabel.h"

#include <QLabel>

namespace vantle {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // QLabel's default, AutoText, would show HTML-like text as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(font);
    return label;
}

} // namespace vantle
