/*
 * Loads a PDF from bytes with poppler and collects its text page by page, giving up before the
 * first page when the document does not open or is still locked.
 */
#include "platform/reader/PdfText.h"

#include <poppler-qt6.h>

#include <QRectF>

#include <algorithm>
#include <memory>

namespace vantle {

std::expected<QStringList, PdfText::Error> PdfText::pages(const QByteArray& document, int maxPages)
{
    const std::unique_ptr<Poppler::Document> pdf = Poppler::Document::loadFromData(document);
    if (!pdf)
        return std::unexpected(Error::unavailable);
    if (pdf->isLocked())
        return std::unexpected(Error::locked);
    QStringList texts;
    // A negative maxPages counts as 0 and gives an empty list.
    const int count = std::min(pdf->numPages(), std::max(0, maxPages));
    for (int index = 0; index < count; ++index) {
        const std::unique_ptr<Poppler::Page> page = pdf->page(index);
        // The null rectangle asks for the whole page. A page that fails to load still adds an
        // entry, so entry i stays page i.
        texts << (page ? page->text(QRectF()) : QString());
    }
    return texts;
}

} // namespace vantle
