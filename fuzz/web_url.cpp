// The palette's rule for saved website links. An accepted link is at most
// 8192 UTF-8 bytes without spaces, controls or backslashes; Qt reads it as
// https with a host and no user information, and the address written out
// fully encoded (what a browser is handed) reads back the same way, on the
// same host and port.

#include "FuzzCheck.h"

#include "palette/destinations/Inventory.h"

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const auto url = palette::TargetRules::webURL(text);
    if (!url)
        return 0;
    FUZZ_CHECK(text.toUtf8().size() <= 8192, text);
    for (char32_t c : text.toUcs4())
        FUZZ_CHECK(c > 32 && c != 127 && c != U'\\', text);
    FUZZ_CHECK(url->isValid() && url->scheme() == QLatin1String("https") && !url->host().isEmpty(), text);
    FUZZ_CHECK(url->userInfo().isEmpty(), text);

    const QString encoded = url->toString(QUrl::FullyEncoded);
    const QUrl again(encoded, QUrl::StrictMode);
    FUZZ_CHECK(again.isValid(), text + QLatin1String(" -> ") + encoded + QLatin1String(" : ") + again.errorString());
    FUZZ_CHECK(again.scheme() == QLatin1String("https") && again.host() == url->host() && again.port() == url->port(),
               text + QLatin1String(" -> ") + encoded);
    FUZZ_CHECK(again.userInfo().isEmpty() && !again.authority().contains(QLatin1Char('@')),
               text + QLatin1String(" -> ") + encoded);
    // The stored link passes the rule again as written out.
    FUZZ_CHECK(palette::TargetRules::webURL(encoded).has_value() || encoded.toUtf8().size() > 8192,
               text + QLatin1String(" -> ") + encoded);
    return 0;
}
