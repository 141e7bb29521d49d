// Whether the start of a file named as text holds text. The answer depends
// on the bytes alone; a file that starts with an image's or a PDF's
// signature never does; what is UTF-8 without control characters always
// does, and stays text with a character cut at its end.

#include "FuzzCheck.h"

#include "palette/reader/ReferenceText.h"

using namespace vantle::palette;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = vantle::fuzz::bytes(data, size);
    const bool text = ReferenceText::looksLikeText(bytes);
    FUZZ_CHECK(text == ReferenceText::looksLikeText(bytes), vantle::fuzz::show(bytes));
    FUZZ_CHECK(!ReferenceText::looksLikeText(QByteArray("\x89PNG\r\n\x1a\n", 8) + bytes), vantle::fuzz::show(bytes));
    FUZZ_CHECK(!ReferenceText::looksLikeText("%PDF-" + bytes), vantle::fuzz::show(bytes));

    const QString decoded = QString::fromUtf8(bytes);
    bool plain = !decoded.contains(QChar(0xFFFD)) && !bytes.startsWith("%PDF-") && !bytes.startsWith("GIF8")
        && !bytes.startsWith("PK\x03\x04") && !bytes.startsWith("\x7f" "ELF")
        && !bytes.startsWith("II*") && !bytes.startsWith("MM") && !(bytes.size() >= 12 && bytes.mid(8, 4) == "WEBP");
    for (QChar c : decoded) {
        if ((c.unicode() < 0x20 && c != u'\0' && c != u'\n' && c != u'\t' && c != u'\r') || c.unicode() == 0x7f)
            plain = false;
    }
    if (plain) {
        FUZZ_CHECK(text, vantle::fuzz::show(bytes));
        // A multi-byte character cut at the end (the reader reads 16384 bytes).
        FUZZ_CHECK(ReferenceText::looksLikeText(bytes + "\xe2\x82"), vantle::fuzz::show(bytes));
    }
    return 0;
}
