// The palette's address rule for plain hand-offs. An accepted text comes back
// unchanged, and Qt's own strict reading of it, and of the address written
// out again, is https on one of the allowed hosts, port 443 or none, with no
// user name or password: what the browser is given is what was checked.

#include "FuzzCheck.h"

#include "palette/policy/Policy.h"

using namespace vantle;

namespace {

void checkQtReading(const QUrl& url, const QString& text)
{
    FUZZ_CHECK(url.isValid(), text + QLatin1String(" : ") + url.errorString());
    FUZZ_CHECK(url.scheme() == QLatin1String("https"), text);
    FUZZ_CHECK(Destination::hosts().contains(url.host()), text + QLatin1String(" host ") + url.host());
    FUZZ_CHECK(url.port() == -1 || url.port() == 443, text);
    FUZZ_CHECK(url.userInfo().isEmpty() && !url.authority().contains(QLatin1Char('@')), text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const auto checked = Policy::https(text);
    if (!checked) {
        FUZZ_CHECK(checked.error() == PolicyError::invalidURL, text);
        return 0;
    }
    FUZZ_CHECK(*checked == text, text);
    for (QChar c : text)
        FUZZ_CHECK(c.unicode() > 32 && c.unicode() != 127 && c != QLatin1Char('\\'), text);
    const QUrl url(text, QUrl::StrictMode);
    checkQtReading(url, text);
    checkQtReading(QUrl(url.toString(QUrl::FullyEncoded), QUrl::StrictMode), text);
    return 0;
}
