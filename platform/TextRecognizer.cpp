/*
 * Turns encoded image bytes into trimmed lines of text: decode, shrink, convert to 8-bit grey, run
 * the recogniser that ReferenceReader hands out, split its UTF-8 answer. Each failing step returns
 * early with its own error text, so an empty list means recognition ran and found no text.
 */
#include "platform/TextRecognizer.h"

#include "platform/ReferenceReader.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecognizer, "vantle.ocr", QtWarningMsg)

namespace vantle {

std::expected<QStringList, QString> TextRecognizer::lines(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Large images are decoded at a reduced size where the format allows it.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::unexpected(QStringLiteral("The image could not be decoded: %1").arg(reader.errorString()));
    // Catches what the reader could not shrink while decoding, such as a format that does not tell
    // its size beforehand: 8000 x 2000 becomes 4000 x 1000.
    if (std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_Grayscale8);

    // Tesseract lives in the reference reader, loaded on this first use.
    const vantle::reader::RecognizeFunction recognize = ReferenceReader::recognize();
    QByteArray text;
    // A missing function is folded into recognizeNoStart, so both cases share the warning and
    // error below.
    const int status = recognize ? recognize(&image, &text) : vantle::reader::recognizeNoStart;
    if (status == vantle::reader::recognizeNoStart) {
        qCWarning(lcRecognizer) << "tesseract could not start with English data";
        return std::unexpected(QStringLiteral("Text recognition could not start."));
    }
    if (status != vantle::reader::recognizeOk)
        return std::unexpected(QStringLiteral("Text recognition failed."));
    QStringList result;
    // Trimming comes before the emptiness test, so a line of only spaces is dropped too.
    for (const QString& line : QString::fromUtf8(text).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            result << trimmed;
    }
    return result;
}

} // namespace vantle
