#pragma once
// The entry points of the reference reader, a module loaded on first use
// (ReferenceReader.h) so that poppler, tesseract and leptonica are mapped only
// into a process that actually reads a PDF or the text of an image.

#include <QByteArray>
#include <QImage>
#include <QStringList>

namespace vantle::reader {

// Raised whenever an entry point's arguments or meaning change: a module of
// another build is then refused instead of called.
inline constexpr int abiVersion = 1;

enum PdfStatus : int { pdfOk = 0, pdfUnavailable = 1, pdfLocked = 2 };
enum RecognizeStatus : int { recognizeOk = 0, recognizeNoStart = 1, recognizeFailed = 2 };

extern "C" {
// abiVersion of the module.
using AbiFunction = int (*)();
// The text of the first maxPages pages of a PDF held in memory, one entry per
// page that exists; a PdfStatus.
using PdfPagesFunction = int (*)(const QByteArray* document, int maxPages, QStringList* pages);
// Text recognised in a Format_Grayscale8 image, as UTF-8; a RecognizeStatus.
using RecognizeFunction = int (*)(const QImage* grayscale, QByteArray* utf8);
}

inline constexpr const char* abiSymbol = "vantle_reader_abi";
inline constexpr const char* pdfPagesSymbol = "vantle_reader_pdf_pages";
inline constexpr const char* recognizeSymbol = "vantle_reader_recognize";

} // namespace vantle::reader
