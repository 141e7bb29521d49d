// The message of a failed answer: the `error` member read from the start of
// a JSON object cut anywhere, and every message cut to what a person reads.
// The input is the object's bytes; its first byte chooses where it is cut.
// A cut object never gives more than the whole one: when the whole is an
// object with one string `error` member, the member found in any start of it
// is the start of that member's text, and in the whole, exactly its text
// (cut to what a person reads). Every message is within the bounds of
// readableText, and readableText leaves a short text as it is. A plain-text
// body cut anywhere reads as the start of the whole's text.

#include "FuzzCheck.h"

#include "VantleFalve/client/BodyText.h"

#include <QJsonObject>

using namespace vantle;

namespace {

void checkReadable(const QString& original, const QString& shown)
{
    FUZZ_CHECK(shown.size() <= readableCharacters + 1, fuzz::show(original.toUtf8()));
    FUZZ_CHECK(shown.count(u'\n') < readableLines || shown == original, fuzz::show(original.toUtf8()));
    if (shown == original)
        return;
    FUZZ_CHECK(shown.endsWith(QChar(0x2026)), fuzz::show(original.toUtf8()));
    FUZZ_CHECK(original.startsWith(shown.chopped(1)), fuzz::show(original.toUtf8()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray whole = fuzz::bytes(data + 1, size - 1);
    const qsizetype cutAt = whole.isEmpty() ? 0 : qsizetype(data[0]) * whole.size() / 255;
    const QByteArray start = whole.first(cutAt);

    const QString asText = QString::fromUtf8(whole);
    const QString shown = readableText(asText);
    checkReadable(asText, shown);
    if (asText.size() <= readableCharacters && asText.count(u'\n') < readableLines)
        FUZZ_CHECK(shown == asText, fuzz::show(whole));

    // A plain-text body cut anywhere reads as the start of the whole's text,
    // short of at most the one character cut.
    if (const std::optional<QString> wholeText = utf8Text(whole)) {
        const QString cutText = errorBodyText("text/plain", start, true);
        FUZZ_CHECK(wholeText->startsWith(cutText), fuzz::show(start));
        // What is left out is less than one character's four bytes.
        FUZZ_CHECK(start.size() - cutText.toUtf8().size() < 4, fuzz::show(start));
    }

    const std::optional<QString> fromStart = errorMemberOfCutObject(start);
    const std::optional<QString> fromWhole = errorMemberOfCutObject(whole);
    for (const auto& found : {fromStart, fromWhole}) {
        if (found) {
            FUZZ_CHECK(found->size() <= readableCharacters + 1, fuzz::show(whole));
            FUZZ_CHECK(found->isValidUtf16(), fuzz::show(whole));
        }
    }

    // Compared where the whole has one unambiguous error member.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(whole, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() || whole.contains("\\u")
        || whole.count("rror\"") != 1)
        return 0;
    const QJsonValue member = document.object().value(QLatin1String("error"));
    if (!member.isString())
        return 0;
    const QString expected = readableText(member.toString());
    FUZZ_CHECK(fromWhole == expected, fuzz::show(whole) + QLatin1String("\n  gives ") + fromWhole.value_or("(none)"));
    if (fromStart) {
        QString partial = *fromStart;
        if (partial.endsWith(QChar(0x2026)))
            partial.chop(1);
        FUZZ_CHECK(member.toString().startsWith(partial),
                   fuzz::show(start) + QLatin1String("\n  gives ") + *fromStart);
    }
    return 0;
}
