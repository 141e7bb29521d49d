#include "VantleFalve/render/OffscreenRender.h"

#include "VantleFalve/client/AppRenderMode.h"

#include <QApplication>
#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QThreadPool>
#include <QWidget>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

namespace vantle {

namespace {

const QString kFontFamily = QStringLiteral("DejaVu Sans");
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
};

// A transparent image whose memory the kernel hands over zeroed and mapped
// in one go: no page is faulted in one at a time while it is painted, and no
// pass clears it (transparent is all zero bits in this format). An ordinary
// image, cleared, when that memory cannot be had.
QImage transparentImage(const QSize& pixels)
{
    constexpr QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    const qsizetype bytesPerLine = qsizetype(pixels.width()) * 4;
    const size_t bytes = size_t(bytesPerLine) * size_t(pixels.height());
    void* memory = bytes ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0)
                         : MAP_FAILED;
    if (memory == MAP_FAILED) {
        QImage image(pixels, format);
        if (!image.isNull())
            image.fill(Qt::transparent);
        return image;
    }
    struct Mapping {
        void* memory;
        size_t bytes;
    };
    const auto release = [](void* info) {
        const auto* mapping = static_cast<Mapping*>(info);
        ::munmap(mapping->memory, mapping->bytes);
        delete mapping;
    };
    return QImage(static_cast<uchar*>(memory), pixels.width(), pixels.height(), bytesPerLine, format, release,
                  new Mapping{memory, bytes});
}

// Swallows the update requests of a window for its lifetime: a shown window
// would otherwise paint itself into its backing store.
class UpdateRequestBlocker final : public QObject {
public:
    explicit UpdateRequestBlocker(QWidget& window) : m_window(window) { m_window.installEventFilter(this); }
    ~UpdateRequestBlocker() override { m_window.removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return watched == &m_window && event->type() == QEvent::UpdateRequest;
    }

private:
    QWidget& m_window;
};

// The rows of a premultiplied picture as a PNG file holds them: RGBA, not
// premultiplied. A band of rows at a time goes through Qt's own conversion,
// so the values are those Qt's PNG writer stores, without a second picture.
struct PremultipliedRows {
    static constexpr int bandRows = 16;

    const QImage& image;
    QImage band;
    int bandTop = 0;

    // The row, or null when its band cannot be converted.
    const uchar* row(int y)
    {
        if (band.isNull() || y < bandTop || y >= bandTop + band.height()) {
            bandTop = y;
            const QImage rows(image.constScanLine(y), image.width(), std::min(bandRows, image.height() - y),
                              image.bytesPerLine(), image.format());
            band = rows.convertToFormat(QImage::Format_RGBA8888);
            if (band.isNull())
                return nullptr;
        }
        return band.constScanLine(y - bandTop);
    }
};

void appendPngBytes(png_structp png, png_bytep data, size_t length)
{
    auto* bytes = static_cast<QByteArray*>(png_get_io_ptr(png));
    try {
        bytes->append(reinterpret_cast<const char*>(data), qsizetype(length));
    } catch (...) {
        png_error(png, "out of memory");
    }
}

void flushNothing(png_structp) {}

// libpng reports an error by jumping back to the setjmp here, so nothing
// between the two may need destroying.
bool writePngRows(png_structp png, png_infop info, const QImage* image, PremultipliedRows* rows, QByteArray* out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, appendPngBytes, flushNothing);
    png_set_IHDR(png, info, png_uint_32(image->width()), png_uint_32(image->height()), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image->dotsPerMeterX() > 0 || image->dotsPerMeterY() > 0)
        png_set_pHYs(png, info, png_uint_32(image->dotsPerMeterX()), png_uint_32(image->dotsPerMeterY()),
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < image->height(); ++y) {
        const uchar* row = rows->row(y);
        if (!row)
            png_error(png, "out of memory");
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

// The PNG file Qt's writer makes of a premultiplied picture with no text and
// no colour space (the same chunks, rows, filters and compression), written
// with libpng directly: Qt's writer first loads every image format plugin
// in case one of them writes PNG.
bool writePng(const QImage& image, PremultipliedRows& rows, QByteArray& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    const bool written = info && writePngRows(png, info, &image, &rows, &out);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return written;
}

void writeLine(std::FILE* stream, const QString& line)
{
    const QByteArray utf8 = line.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
    std::fflush(stream);
}

} // namespace

PreviewColors pickerPreviewColors(const std::optional<QString>& appearance)
{
    if (appearance == QStringLiteral("dark"))
        return {true, true};
    if (appearance == QStringLiteral("light"))
        return {false, true};
    return {true, false};
}

PreviewColors activityPreviewColors(const std::optional<QString>& appearance)
{
    if (appearance == QStringLiteral("light"))
        return {false, true};
    return {true, true};
}

QPalette previewPalette(bool dark)
{
    struct Roles {
        QColor window, windowText, base, alternateBase, text, button, light, midlight, mid, dark, shadow,
            highlight, highlightedText, placeholder, link, toolTipBase, toolTipText, disabledText;
    };
    const Roles r = dark ? Roles{QColor(0x1e, 0x1e, 0x20), QColor(0xf2, 0xf2, 0xf4), QColor(0x2a, 0x2a, 0x2d),
                                 QColor(0x33, 0x33, 0x37), QColor(0xf2, 0xf2, 0xf4), QColor(0x3a, 0x3a, 0x3e),
                                 QColor(0x55, 0x55, 0x5a), QColor(0x46, 0x46, 0x4b), QColor(0x2f, 0x2f, 0x33),
                                 QColor(0x16, 0x16, 0x18), QColor(0x00, 0x00, 0x00), QColor(0x63, 0x30, 0xb5),
                                 QColor(0xff, 0xff, 0xff), QColor(0x8e, 0x8e, 0x93), QColor(0x9a, 0x7b, 0xe0),
                                 QColor(0x2a, 0x2a, 0x2d), QColor(0xf2, 0xf2, 0xf4), QColor(0x6e, 0x6e, 0x73)}
                         : Roles{QColor(0xf4, 0xf4, 0xf6), QColor(0x1c, 0x1c, 0x1e), QColor(0xff, 0xff, 0xff),
                                 QColor(0xf0, 0xf0, 0xf2), QColor(0x1c, 0x1c, 0x1e), QColor(0xe8, 0xe8, 0xeb),
                                 QColor(0xff, 0xff, 0xff), QColor(0xf2, 0xf2, 0xf4), QColor(0xc8, 0xc8, 0xcc),
                                 QColor(0xa0, 0xa0, 0xa5), QColor(0x60, 0x60, 0x66), QColor(0x63, 0x30, 0xb5),
                                 QColor(0xff, 0xff, 0xff), QColor(0x8a, 0x8a, 0x8e), QColor(0x63, 0x30, 0xb5),
                                 QColor(0xff, 0xff, 0xff), QColor(0x1c, 0x1c, 0x1e), QColor(0xa0, 0xa0, 0xa5)};
    QPalette p;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, r.window);
        p.setColor(group, QPalette::WindowText, disabled ? r.disabledText : r.windowText);
        p.setColor(group, QPalette::Base, r.base);
        p.setColor(group, QPalette::AlternateBase, r.alternateBase);
        p.setColor(group, QPalette::Text, disabled ? r.disabledText : r.text);
        p.setColor(group, QPalette::Button, r.button);
        p.setColor(group, QPalette::ButtonText, disabled ? r.disabledText : r.text);
        p.setColor(group, QPalette::BrightText, QColor(0xff, 0x45, 0x3a));
        p.setColor(group, QPalette::Light, r.light);
        p.setColor(group, QPalette::Midlight, r.midlight);
        p.setColor(group, QPalette::Mid, r.mid);
        p.setColor(group, QPalette::Dark, r.dark);
        p.setColor(group, QPalette::Shadow, r.shadow);
        p.setColor(group, QPalette::Highlight, r.highlight);
        p.setColor(group, QPalette::HighlightedText, r.highlightedText);
        p.setColor(group, QPalette::PlaceholderText, r.placeholder);
        p.setColor(group, QPalette::Link, r.link);
        p.setColor(group, QPalette::LinkVisited, r.link);
        p.setColor(group, QPalette::ToolTipBase, r.toolTipBase);
        p.setColor(group, QPalette::ToolTipText, r.toolTipText);
    }
    return p;
}

void preparePreviewProcess()
{
    AppRenderMode::setPreviewRender(true);
    // The raster engine splits a large fill (a rounded rectangle, a
    // gradient, text under a clip) over Qt's global thread pool and waits
    // for it. A one-shot render of one small picture gains nothing from
    // that, and on a busy machine it waits for threads to be woken: one
    // worker at most (the pool always keeps one) makes each fill a single
    // hand-over. The pixels do not depend on how a fill is split.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // Fonts: one family from the system's font files, registered by path, so
    // every machine lays the text out alike.
    QString family;
    for (const char* file : kFontFiles) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id >= 0 && family.isEmpty()) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                family = families.first();
        }
    }
    QFont font(family.isEmpty() ? kFontFamily : family);
    font.setPixelSize(13);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    QGuiApplication::setFont(font);
}

void applyPreviewColors(QWidget& view, const PreviewColors& colors)
{
    const QPalette palette = previewPalette(colors.dark);
    if (colors.setApplication)
        QApplication::setPalette(palette);
    view.setPalette(palette);
}

std::expected<QImage, QString> renderWidgetImage(QWidget& view, const RenderGeometry& geometry)
{
    if (geometry.points.isEmpty() || geometry.scale <= 0)
        return std::unexpected(QStringLiteral("empty render size"));
    const QSize pixels(qRound(geometry.points.width() * geometry.scale),
                       qRound(geometry.points.height() * geometry.scale));

    // Shown only so that the views build and lay out what they show; the
    // window is never painted, since the picture is drawn below.
    UpdateRequestBlocker unpainted(view);
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.setFixedSize(geometry.points);
    view.ensurePolished();
    view.show();
    if (QLayout* layout = view.layout())
        layout->activate();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    QImage content = transparentImage(pixels);
    if (content.isNull())
        return std::unexpected(QStringLiteral("could not allocate the image"));
    content.setDevicePixelRatio(geometry.scale);
    {
        QPainter painter(&content);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                               | QPainter::SmoothPixmapTransform);
        view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    view.hide();

    if (!geometry.cornerRadius)
        return content;

    // Clip to the rounded rectangle with soft edges: the shape is filled
    // first, then the content is kept only where the shape is. The shape
    // covers every pixel fully but those near the four arcs, so only the
    // corner squares are framed, each in a small image of its own, and put
    // back in place.
    const qreal radius = *geometry.cornerRadius * geometry.scale;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), radius, radius);
    const int side = int(std::ceil(radius)) + 1;
    QList<QRect> pieces;
    if (2 * side <= pixels.width() && 2 * side <= pixels.height()) {
        const int right = pixels.width() - side;
        const int bottom = pixels.height() - side;
        pieces = {QRect(0, 0, side, side), QRect(right, 0, side, side), QRect(0, bottom, side, side),
                  QRect(right, bottom, side, side)};
    } else {
        pieces = {QRect(QPoint(0, 0), pixels)};
    }
    for (const QRect& piece : pieces) {
        QImage framed(piece.size(), QImage::Format_ARGB32_Premultiplied);
        if (framed.isNull())
            return std::unexpected(QStringLiteral("could not allocate the image"));
        framed.fill(Qt::transparent);
        {
            QPainter painter(&framed);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(shape.translated(-piece.topLeft()), Qt::black);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // Pixel for pixel. A source rectangle in the image's own pixels
            // ignores its device pixel ratio.
            painter.drawImage(QRectF(QPointF(0, 0), QSizeF(piece.size())), content, QRectF(piece));
        }
        const qsizetype rowBytes = qsizetype(piece.width()) * 4;
        for (int y = 0; y < piece.height(); ++y)
            std::memcpy(content.scanLine(piece.top() + y) + qsizetype(piece.left()) * 4, framed.constScanLine(y),
                        size_t(rowBytes));
    }
    return content;
}

std::expected<QByteArray, QString> encodePng(const QImage& image)
{
    if (image.isNull())
        return std::unexpected(QStringLiteral("no image"));
    QByteArray bytes;
    if (image.format() == QImage::Format_ARGB32_Premultiplied && image.textKeys().isEmpty()
        && !image.colorSpace().isValid()) {
        PremultipliedRows rows{image, QImage(), 0};
        if (!writePng(image, rows, bytes) || bytes.isEmpty())
            return std::unexpected(QStringLiteral("PNG encoding failed"));
        return bytes;
    }
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || bytes.isEmpty())
        return std::unexpected(QStringLiteral("PNG encoding failed"));
    return bytes;
}

std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return std::unexpected(error);
    }
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

int reportRenderSuccess(const QString& line)
{
    writeLine(stdout, line);
    return 0;
}

int reportRenderFailure(const QString& line)
{
    writeLine(stderr, line);
    return 1;
}

int failRender(const QString& message)
{
    return reportRenderFailure(QStringLiteral("render-preview: ") + message);
}

int renderToPng(QWidget& view, const RenderGeometry& geometry, const RenderOutput& output)
{
    const auto image = renderWidgetImage(view, geometry);
    if (!image)
        return failRender(output.noImageMessage);
    const auto png = encodePng(*image);
    if (!png)
        return failRender(output.encodeMessage);
    if (const auto written = writeFileAtomically(output.outputPath, *png); !written)
        return failRender(QStringLiteral("write failed: ") + written.error());
    QString line = output.name + QStringLiteral(": wrote ") + output.outputPath;
    if (output.printSize)
        line += QStringLiteral(" (%1x%2)").arg(image->width()).arg(image->height());
    return reportRenderSuccess(line);
}

} // namespace vantle
