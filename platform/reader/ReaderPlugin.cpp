// The reference reader module: PDF page text through poppler and text in
// images through tesseract with its English data.
#include "platform/reader/ReaderPlugin.h"

#include <poppler-qt6.h>
#include <tesseract/baseapi.h>

#include <QRectF>

#include <algorithm>
#include <memory>

using namespace vantle::reader;

extern "C" {

// Returns the constant compiled into this module, so a comparison sees the module's own build and
// not the caller's header.
Q_DECL_EXPORT int vantle_reader_abi()
{
    return abiVersion;
}

// Appends to the caller's list without clearing it, and leaves it untouched for both failure
// statuses. Neither pointer may be null.
Q_DECL_EXPORT int vantle_reader_pdf_pages(const QByteArray* document, int maxPages, QStringList* pages)
{
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::loadFromData(*document);
    if (!pdf)
        return pdfUnavailable;
    if (pdf->isLocked())
        return pdfLocked;
    const int count = std::min(pdf->numPages(), std::max(0, maxPages));
    for (int index = 0; index < count; ++index) {
        std::unique_ptr<Poppler::Page> page = pdf->page(index);
        *pages << (page ? page->text(QRectF()) : QString());
    }
    return pdfOk;
}

Q_DECL_EXPORT int vantle_reader_recognize(const QImage* grayscale, QByteArray* utf8)
{
    // The pixels are passed on below as one byte each, so another format would be misread.
    if (grayscale->format() != QImage::Format_Grayscale8)
        return recognizeFailed;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, "eng", tesseract::OEM_DEFAULT) != 0)
        return recognizeNoStart;
    api->SetPageSegMode(tesseract::PSM_AUTO);
    // Rows can be padded, so the stride is passed apart from the width: a QImage that allocates
    // its own pixels gives a width of 101 rows of 104 bytes.
    api->SetImage(grayscale->constBits(), grayscale->width(), grayscale->height(), 1,
                  int(grayscale->bytesPerLine()));
    // GetUTF8Text returns a new[] array that the caller owns, so it outlives End().
    std::unique_ptr<char[]> text(api->GetUTF8Text());
    api->End();
    if (!text)
        return recognizeFailed;
    *utf8 = QByteArray(text.get());
    return recognizeOk;
}

} // extern "C"
