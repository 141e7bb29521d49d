// The palette's text rule for packets, field texts and replies, compared with
// the rule written out again from its description: no NUL, no lone
// surrogate, at most 64 KiB of UTF-8, not blank unless allowed. The input is
// read as UTF-16 code units so that lone surrogates are reached.

#include "FuzzCheck.h"

#include "palette/policy/Policy.h"

using namespace vantle;

namespace {

// UTF-8 length of valid UTF-16, or -1 for a lone surrogate.
qsizetype utf8Length(const QString& text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1].unicode() < 0xDC00 || text[i + 1].unicode() > 0xDFFF)
                return -1;
            bytes += 4;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return -1;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte repeats the rest up to 64 times, so the size limit is
    // reached by short inputs too.
    const int repeat = 1 + (data[0] & 0x3F);
    const QByteArray raw = fuzz::bytes(data + 1, size - 1).repeated(repeat);
    const QString text(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2);

    const qsizetype length = utf8Length(text);
    bool blank = true;
    for (QChar c : text)
        blank = blank && c.isSpace();
    for (bool allowEmpty : {false, true}) {
        const bool expected = !text.contains(QChar(u'\0')) && length >= 0 && length <= maximumPacketBytes
            && (allowEmpty || !blank);
        const auto checked = Policy::packet(text, allowEmpty);
        FUZZ_CHECK(checked.has_value() == expected,
                   QStringLiteral("length %1 utf8 %2 blank %3").arg(text.size()).arg(length).arg(blank));
        if (checked)
            FUZZ_CHECK(*checked == text, QString());
        else
            FUZZ_CHECK(checked.error() == PolicyError::invalidText, QString());
    }
    return 0;
}
