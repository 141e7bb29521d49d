// Drawing a view into a picture: the view is painted once, into the picture,
// and the rounded frame keeps exactly the pixels that framing the whole
// picture would.
#include "VantleFalve/render/OffscreenRender.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QThreadPool>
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

// What Qt's own PNG writer makes of the image.
QByteArray qtPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A premultiplied picture with every alpha from clear to opaque and colours
// that change from pixel to pixel.
QImage translucentPicture(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba((x * 7 + y) & 0xff, (x * y) & 0xff, (y * 13) & 0xff, (x + y * 3) & 0xff));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TEST(OffscreenRender, ThePngIsTheOneQtsWriterMakes)
{
    BusyView view;
    const auto drawn = renderWidgetImage(view, RenderGeometry{QSize(90, 61), 2.0, 12.0});
    ASSERT_TRUE(drawn);
    QImage noResolution = translucentPicture(QSize(40, 30));
    noResolution.setDotsPerMeterX(0);
    noResolution.setDotsPerMeterY(0);
    QImage otherResolution = translucentPicture(QSize(33, 17));
    otherResolution.setDotsPerMeterX(5000);
    otherResolution.setDotsPerMeterY(2000);
    QImage opaque(50, 20, QImage::Format_RGB32); // not premultiplied: Qt's writer itself
    opaque.fill(QColor(10, 200, 30));
    QImage withText = translucentPicture(QSize(8, 8));
    withText.setText(QStringLiteral("Title"), QStringLiteral("preview"));

    const QImage images[] = {*drawn, translucentPicture(QSize(1, 1)), translucentPicture(QSize(257, 70)),
                             noResolution, otherResolution, opaque, withText};
    for (const QImage& image : images) {
        const auto png = encodePng(image);
        ASSERT_TRUE(png);
        EXPECT_TRUE(*png == qtPng(image)) << image.width() << "x" << image.height() << " format " << image.format();
    }
    EXPECT_FALSE(encodePng(QImage()));
}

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

// A render process keeps the raster engine to one worker thread; the
// picture's bytes are those that any split of its fills makes. The view's
// large gradient and antialiased lines are fills the engine splits.
TEST(OffscreenRender, APreviewProcessUsesOneWorkerAndMakesTheSameBytes)
{
    preparePreviewProcess();
    QThreadPool& pool = *QThreadPool::globalInstance();
    EXPECT_EQ(pool.maxThreadCount(), 1);

    const auto pngWith = [&](int workers) {
        pool.setMaxThreadCount(workers);
        BusyView view;
        const auto image = renderWidgetImage(view, RenderGeometry{QSize(340, 230), 2.0, 16.0});
        const auto png = image ? encodePng(*image) : std::expected<QByteArray, QString>(std::unexpected(QString()));
        return png.value_or(QByteArray());
    };
    const QByteArray split = pngWith(std::max(4, QThread::idealThreadCount()));
    const QByteArray single = pngWith(1);
    ASSERT_FALSE(single.isEmpty());
    EXPECT_TRUE(split == single);
}

// The appearance switch of the renders: "dark" and "light" choose, compared
// exactly; any other value or none draws dark. The picker and decision
// renders then leave the application's palette as it is, the activity
// render makes it dark too.
TEST(PreviewColors, AppearanceTable)
{
    struct Case {
        std::optional<QString> appearance;
        bool pickerDark, pickerSetsApplication, activityDark;
    };
    const Case cases[] = {
        {QStringLiteral("dark"), true, true, true},   {QStringLiteral("light"), false, true, false},
        {QStringLiteral("Dark"), true, false, true},  {QStringLiteral("LIGHT"), true, false, true},
        {QStringLiteral("purple"), true, false, true}, {QString(), true, false, true},
        {std::nullopt, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appearance.value_or(QStringLiteral("(none)")).toStdString());
        const PreviewColors picker = pickerPreviewColors(c.appearance);
        EXPECT_EQ(picker.dark, c.pickerDark);
        EXPECT_EQ(picker.setApplication, c.pickerSetsApplication);
        const PreviewColors activity = activityPreviewColors(c.appearance);
        EXPECT_EQ(activity.dark, c.activityDark);
        EXPECT_TRUE(activity.setApplication);
    }
}
