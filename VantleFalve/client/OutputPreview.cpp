/*
 * Turns a response's Content-Type and body into a text or image preview, or a decoding error.
 * decodeBody classifies the header, then decodes text itself or hands images to decodeImage. The
 * caps that bodyCapFor gives out are checked again on the received body. No state is kept between
 * calls.
 */
#include "VantleFalve/client/OutputPreview.h"
#include "platform/ImageFiles.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringDecoder>

namespace vantle::outputpreview {

bool isValidAssetId(const QString& assetId)
{
    if (assetId.isEmpty() || assetId.size() > kMaxAssetIdLength)
        return false;
    // Explicit ASCII ranges, so a letter such as é is refused, as are separators and percent
    // signs.
    for (QChar c : assetId) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!ok)
            return false;
    }
    return true;
}

BodyKind classifyContentType(const QByteArray& contentType)
{
    // Prefix matching on the lowercased value lets Text/Plain; charset=x count as text; the
    // charset is not read.
    const QByteArray type = contentType.toLower();
    if (type.startsWith("text/plain"))
        return BodyKind::Text;
    if (type.startsWith("image/png") || type.startsWith("image/jpeg") || type.startsWith("image/webp"))
        return BodyKind::Image;
    return BodyKind::Unsupported;
}

qint64 bodyCapFor(BodyKind kind)
{
    switch (kind) {
    case BodyKind::Text:
        return kMaxTextBytes;
    case BodyKind::Image:
        return kMaxImageBytes;
    case BodyKind::Unsupported:
        return -1;
    }
    return -1;
}

QImage decodeImage(const QByteArray& body)
{
    QByteArray data = body; // QBuffer needs a non-const array; this is a shallow copy
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The format comes from the bytes' signature; the reader is told it and
    // asks no other format plugin.
    const QByteArray format = imageFormatOf(body);
    if (format.isEmpty())
        return {};
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    // Applies the orientation stored in the image while reading. It may swap width and height,
    // which the symmetric limits below tolerate.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Both limits matter: 16384 x 16384 passes the side check but has 268,435,456 pixels and is
    // refused, while 10000 x 5000 just fits.
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxImageSide || size.height() > kMaxImageSide
        || qint64(size.width()) * size.height() > kMaxImagePixels)
        return {};
    // Qt's own allocation limit (QImageReader::allocationLimit) stays in force.
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

std::expected<ActivityOutputPreview, VantleAPIError> decodeBody(const QByteArray& contentType,
                                                                const QByteArray& body, bool overflow)
{
    const BodyKind kind = classifyContentType(contentType);
    if (kind == BodyKind::Text && !overflow && body.size() <= kMaxTextBytes) {
        // Stateless makes a multi-byte sequence cut short at the end an error instead of being
        // held for a later call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(body);
        if (!decoder.hasError())
            return ActivityOutputPreview::text(std::move(text));
    }
    if (kind == BodyKind::Image) {
        if (!overflow && body.size() <= kMaxImageBytes) {
            QImage image = decodeImage(body);
            if (!image.isNull())
                return ActivityOutputPreview::image(std::move(image));
        }
        return std::unexpected(VantleAPIError::decoding(QStringLiteral("Image preview unavailable")));
    }
    // Also reached by text that is cut off, over the cap or not valid UTF-8.
    return std::unexpected(
        VantleAPIError::decoding(QStringLiteral("This output type cannot be previewed in Activity")));
}

} // namespace vantle::outputpreview
