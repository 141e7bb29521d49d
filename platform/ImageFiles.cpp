/*
 * Decodes an image file in one stated format, and names a format from leading signature bytes.
 */
#include "platform/ImageFiles.h"

#include <QImageReader>

namespace vantle {

QImage readImageFile(const QString& path, const QByteArray& format)
{
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QByteArray imageFormatOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    // Bytes 4 to 7 hold the RIFF size, which varies, so they are skipped.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "webp";
    return {};
}

} // namespace vantle
