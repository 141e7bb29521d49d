// Image bytes of a reference file, as the reader prepares them for text
// recognition: only PNG, JPEG and WebP by their signature are decoded, and
// what is decoded is never larger than the recogniser's long side.

#include "FuzzCheck.h"

#include "platform/ImageFiles.h"
#include "platform/reader/TextRecognizer.h"

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const auto prepared = TextRecognizer::prepared(input);
    if (imageFormatOf(input).isEmpty()) {
        FUZZ_CHECK(!prepared && prepared.error().failure == TextRecognizer::Failure::unsupported, QString());
        return 0;
    }
    if (prepared) {
        FUZZ_CHECK(std::max(prepared->width(), prepared->height()) <= TextRecognizer::maxSide,
                   QStringLiteral("%1 x %2").arg(prepared->width()).arg(prepared->height()));
        FUZZ_CHECK(prepared->format() == QImage::Format_Grayscale8, QString());
    }
    return 0;
}
