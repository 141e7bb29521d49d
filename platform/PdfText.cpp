#include "platform/PdfText.h"

#include "platform/ReferenceReader.h"

namespace vantle {

std::expected<QStringList, PdfText::Error> PdfText::pages(const QByteArray& document, int maxPages)
{
    // Poppler lives in the reference reader, loaded on this first use.
    const reader::PdfPagesFunction read = ReferenceReader::pdfPages();
    if (!read)
        return std::unexpected(Error::unavailable);
    QStringList texts;
    switch (read(&document, maxPages, &texts)) {
    case reader::pdfOk:
        return texts;
    case reader::pdfLocked:
        return std::unexpected(Error::locked);
    default:
        return std::unexpected(Error::unavailable);
    }
}

} // namespace vantle
