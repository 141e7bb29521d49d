#pragma once
// A one-line text cut at the tail to a width, kept while the text, the font
// and the width stay the same: a repaint draws the same string without
// measuring it again.

#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace vantle {

class CutText {
public:
    const QString& cut(const QString& text, const QFont& font, qreal width)
    {
        if (width != m_width || text != m_text || font != m_font) {
            m_text = text;
            m_font = font;
            m_width = width;
            m_cut = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
        }
        return m_cut;
    }

private:
    QString m_text;
    QFont m_font;
    qreal m_width = -1;
    QString m_cut;
};

} // namespace vantle
