#pragma once
// The reference reader module (poppler and tesseract), loaded the first time a
// PDF or the text of an image is read and kept for the life of the process.
// A program that never reads one never maps those libraries.

#include "platform/reader/ReaderPlugin.h"

#include <QString>

namespace vantle {

class ReferenceReader {
public:
    // The module's entry points; null when it cannot be found or loaded
    // (the reason is logged once). Thread-safe.
    static reader::PdfPagesFunction pdfPages();
    static reader::RecognizeFunction recognize();

    // Where the module is looked for, in order: PlugIns beside the
    // program's folder (the installed bundle), then this build's own.
    static QStringList candidates();
};

} // namespace vantle
