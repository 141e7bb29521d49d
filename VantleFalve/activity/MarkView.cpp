/*
 * Paints one image stretched over the widget's whole square; the constructor fixes the side, so an
 * image that isn't square is distorted to fit.
 */
#include "VantleFalve/activity/MarkView.h"

#include <QPainter>

namespace vantle {

MarkView::MarkView(const QImage& image, int side, QWidget* parent) : QWidget(parent), m_image(image)
{
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("VANTLE"));
}

void MarkView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), m_image);
}

} // namespace vantle
