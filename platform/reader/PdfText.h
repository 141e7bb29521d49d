#pragma once
// The text of a PDF document's pages, read in memory (the caller opens the
// file itself). Poppler does the parsing.

#include <QByteArray>
#include <QStringList>

#include <expected>

namespace vantle {

class PdfText {
public:
    enum class Error {
        unavailable, // not a PDF poppler can open
        locked,      // encrypted and not opened
    };

    // The text of the first maxPages pages, one entry per page that exists
    // (an empty entry for a page without text).
    static std::expected<QStringList, Error> pages(const QByteArray& document, int maxPages);
};

} // namespace vantle
