/*
 * Turns encoded image bytes into trimmed lines of text in two stages. The first decodes the image,
 * bounds its size and turns it grey; the second passes those pixels to a tesseract engine made for
 * that one call. An error of the first stage is returned unchanged, so the engine starts only for
 * an image that decoded.
 */
#include "platform/reader/TextRecognizer.h"

#include "platform/ImageFiles.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>

#include <tesseract/baseapi.h>

#include <memory>

Q_LOGGING_CATEGORY(lcRecognizer, "vantle.ocr", QtWarningMsg)

namespace vantle {

std::expected<QImage, TextRecognizer::Error> TextRecognizer::prepared(const QByteArray& data)
{
    const QByteArray format = imageFormatOf(data);
    if (format.isEmpty())
        return std::unexpected(Error{Failure::unsupported, QStringLiteral("not a PNG, JPEG or WebP image")});
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    // Large images are decoded at a reduced size where the format allows it.
    const QSize size = reader.size();
    // An image of 8000 x 2000 is asked for at 4000 x 1000. One whose size is not known yet is left
    // to the check after decoding.
    if (size.isValid() && std::max(size.width(), size.height()) > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        // Qt refuses to allocate an image past its limit (in MiB, at four
        // bytes a pixel).
        const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
        // A limit of 256 MiB allows 67108864 pixels. A limit of 0 means none, and an unknown size
        // counts as 0 pixels, so both cases end as undecodable.
        const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024 / 4;
        if (limit > 0 && pixels > limit)
            return std::unexpected(Error{Failure::tooLarge, QStringLiteral("%1 x %2 pixels").arg(size.width()).arg(size.height())});
        return std::unexpected(Error{Failure::undecodable, reader.errorString()});
    }
    // Still needed for an image whose size was unknown before decoding.
    if (std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_Grayscale8);
}

std::expected<QStringList, TextRecognizer::Error> TextRecognizer::lines(const QByteArray& data)
{
    const auto decoded = prepared(data);
    if (!decoded)
        return std::unexpected(decoded.error());
    const QImage& image = *decoded;

    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, "eng", tesseract::OEM_DEFAULT) != 0) {
        qCWarning(lcRecognizer) << "tesseract could not start with English data";
        return std::unexpected(Error{Failure::unavailable, QStringLiteral("Text recognition could not start.")});
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(image.constBits(), image.width(), image.height(), 1, int(image.bytesPerLine()));
    const std::unique_ptr<char[]> text(api->GetUTF8Text());
    api->End();
    if (!text)
        return std::unexpected(Error{Failure::unavailable, QStringLiteral("Text recognition failed.")});
    QStringList result;
    // Blank lines and the part after a final newline fall away: "a\n\n b \n" gives "a" and "b".
    for (const QString& line : QString::fromUtf8(text.get()).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            result << trimmed;
    }
    return result;
}

} // namespace vantle
