// Output previews. The first byte picks the Content-Type header and whether
// the body arrived cut off; the rest is the body. A text preview is exactly
// the body when it is strict UTF-8 (checked independently of Qt's decoder);
// an image preview is only made of an image type, within the size limits.

#include "FuzzCheck.h"

#include "VantleFalve/client/OutputPreview.h"

using namespace vantle;
using namespace vantle::outputpreview;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const QByteArray types[] = {
        "text/plain; charset=utf-8", "TEXT/PLAIN", "image/png", "image/jpeg",
        "image/webp", "application/octet-stream", "text/html", "",
    };
    const QByteArray contentType = types[data[0] % 8];
    const bool overflow = (data[0] & 0x80) != 0;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);

    const BodyKind kind = classifyContentType(contentType);
    const auto preview = decodeBody(contentType, body, overflow);
    if (!preview) {
        const QString text = preview.error().errorDescription();
        FUZZ_CHECK(!text.isEmpty(), QString());
        if (kind == BodyKind::Text && !overflow)
            FUZZ_CHECK(!fuzz::isStrictUtf8(body), fuzz::show(body));
        return 0;
    }
    FUZZ_CHECK(!overflow, QString());
    if (preview->isText()) {
        FUZZ_CHECK(kind == BodyKind::Text && fuzz::isStrictUtf8(body), fuzz::show(body));
        FUZZ_CHECK(preview->text().toUtf8() == body, fuzz::show(body));
    } else {
        FUZZ_CHECK(kind == BodyKind::Image, QString::fromLatin1(contentType));
        const QImage image = preview->image();
        FUZZ_CHECK(!image.isNull() && image.width() <= kMaxImageSide && image.height() <= kMaxImageSide
                       && qint64(image.width()) * image.height() <= kMaxImagePixels,
                   QString());
    }
    return 0;
}
