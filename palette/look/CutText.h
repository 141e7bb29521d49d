#pragma once
// A one-line text cut at the tail to a width, kept while the text, the font
// and the width stay the same: a repaint draws the same string without
// measuring it again, and draw() without laying it out and shaping it again.

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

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
            m_laidOut = false;
        }
        return m_cut;
    }

    // Draws the text cut to box's width on one line in the painter's font,
    // which must be `font`: vertically centred in box, at its left edge (its
    // right edge for a right-to-left painter), clipped to box where it
    // spills over; as drawText(box, Qt::AlignLeft | Qt::AlignVCenter |
    // Qt::TextSingleLine, ...) draws it.
    void draw(QPainter& painter, const QRectF& box, const QString& text, const QFont& font)
    {
        const QString& shown = cut(text, font, box.width());
        const Qt::LayoutDirection direction = painter.layoutDirection();
        if (!m_laidOut || direction != m_direction) {
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            option.setTextDirection(direction);
            m_static.setTextOption(option);
            m_static.setTextFormat(Qt::PlainText);
            // One line, as drawText makes it: line breaks and tabs are spaces.
            QString line = shown;
            for (QChar& c : line) {
                if (c == u'\n' || c == u'\r' || c == u'\t')
                    c = u' ';
            }
            m_static.setText(line);
            m_static.prepare(QTransform(), font);
            // Centred by the line's own height, unrounded, as drawText
            // centres it (the static text's size is rounded up).
            QTextLayout layout(line, font);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine laid = layout.createLine();
            if (laid.isValid())
                laid.setLineWidth(0x01000000);
            m_lineHeight = laid.isValid() ? laid.ascent() + laid.descent() : QFontMetricsF(font).height();
            layout.endLayout();
            m_direction = direction;
            m_laidOut = true;
        }
        const QSizeF size(m_static.size().width(), m_lineHeight);
        const qreal x = direction == Qt::RightToLeft ? box.width() - size.width() : 0;
        const QRectF bounds(box.x() + x, box.y() + (box.height() - size.height()) / 2, size.width(), size.height());
        const bool clip = !box.contains(bounds);
        if (clip) {
            painter.save();
            painter.setClipRect(box, Qt::IntersectClip);
        }
        painter.drawStaticText(bounds.topLeft(), m_static);
        if (clip)
            painter.restore();
    }

private:
    QString m_text;
    QFont m_font;
    qreal m_width = -1;
    QString m_cut;
    QStaticText m_static;
    qreal m_lineHeight = 0;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
    bool m_laidOut = false;
};

} // namespace vantle
