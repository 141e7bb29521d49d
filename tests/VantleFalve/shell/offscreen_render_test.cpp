// Drawing a view into a picture: the view is painted once, into the picture,
// and the rounded frame keeps exactly the pixels that framing the whole
// picture would.
#include "VantleFalve/shell/OffscreenRender.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantle;

namespace {

// Paints up to its edges, in colours that change from pixel to pixel, and
// counts its paints.
class BusyView final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter p(this);
        QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
        gradient.setColorAt(0, QColor(200, 30, 60));
        gradient.setColorAt(1, QColor(20, 180, 240, 200));
        p.fillRect(rect(), gradient);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1.5));
        for (int x = -height(); x < width(); x += 7)
            p.drawLine(QPointF(x, 0), QPointF(x + height(), height()));
    }
};

// The frame as drawn over the whole picture: the shape filled, then the
// content kept where the shape is.
QImage framedWhole(const QImage& content, qreal radius)
{
    QImage framed(content.size(), QImage::Format_ARGB32_Premultiplied);
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(content.size())), radius, radius);
    painter.fillPath(shape, Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    const QRectF whole(QPointF(0, 0), QSizeF(content.size()));
    painter.drawImage(whole, content, whole);
    return framed;
}

} // namespace

TEST(OffscreenRender, TheViewIsPaintedOnceIntoThePicture)
{
    BusyView view;
    const auto image = renderWidgetImage(view, RenderGeometry{QSize(120, 80), 2.0, std::nullopt});
    ASSERT_TRUE(image) << image.error().toStdString();
    EXPECT_EQ(image->size(), QSize(240, 160));
    EXPECT_EQ(image->devicePixelRatio(), 2.0);
    EXPECT_EQ(view.paints, 1);
}

TEST(OffscreenRender, TheRoundedFrameKeepsThePixelsOfFramingTheWholePicture)
{
    const struct {
        QSize points;
        qreal radius;
    } cases[] = {
        {QSize(150, 100), 16},  // the corners alone are framed
        {QSize(31, 40), 8},     // the corners would meet: the whole picture is
        {QSize(60, 60), 14.3},  // a radius in part of a pixel
    };
    for (const auto& c : cases) {
        BusyView plainView;
        const auto plain = renderWidgetImage(plainView, RenderGeometry{c.points, 2.0, std::nullopt});
        BusyView roundView;
        const auto round = renderWidgetImage(roundView, RenderGeometry{c.points, 2.0, c.radius});
        ASSERT_TRUE(plain && round);
        const QImage expected = framedWhole(*plain, c.radius * 2.0);
        ASSERT_EQ(round->size(), expected.size());
        EXPECT_EQ(round->devicePixelRatio(), 2.0);
        EXPECT_TRUE(round->convertToFormat(QImage::Format_ARGB32_Premultiplied) == expected)
            << c.points.width() << "x" << c.points.height() << " radius " << c.radius;
        // The frame did something: a corner is clear, the middle is not.
        EXPECT_EQ(qAlpha(round->pixel(0, 0)), 0);
        EXPECT_GT(qAlpha(round->pixel(round->width() / 2, round->height() / 2)), 0);
    }
}
