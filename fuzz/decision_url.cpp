// The app's own URL scheme, as the desktop hands it over. The split keeps
// every character: its parts put back together give the URL again; percent
// decoding is undone by Qt's encoding and read back to the same text; a
// route is only taken from a vantle-decision URL with the exact host.

#include "FuzzCheck.h"

#include "VantleFalve/shell/DecisionUrl.h"

#include <QUrl>

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString url = QString::fromUtf8(fuzz::bytes(data, size));

    const auto parts = splitUrl(url);
    if (parts) {
        QString joined = parts->scheme + QLatin1Char(':');
        if (parts->authority)
            joined += QStringLiteral("//") + *parts->authority;
        joined += parts->path;
        if (parts->query)
            joined += QLatin1Char('?') + *parts->query;
        if (parts->fragment)
            joined += QLatin1Char('#') + *parts->fragment;
        FUZZ_CHECK(joined == url, url + QLatin1String(" -> ") + joined);
        FUZZ_CHECK(!parts->scheme.isEmpty() && !parts->scheme.contains(QLatin1Char(':')), url);
        FUZZ_CHECK(!parts->path.contains(QLatin1Char('?')) && !parts->path.contains(QLatin1Char('#')), url);
        if (parts->authority)
            FUZZ_CHECK(!parts->authority->contains(QLatin1Char('/')), url);
    }

    for (const QString& piece : {url, parts ? parts->path : QString(), parts ? parts->query.value_or(QString()) : QString()}) {
        const auto decoded = percentDecode(piece);
        if (!decoded)
            continue;
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(*decoded));
        FUZZ_CHECK(percentDecode(encoded) == *decoded, piece);
    }

    const DecisionRoute route = routeDecisionUrl(url);
    if (route.kind == DecisionRoute::Kind::Ignore)
        return 0;
    FUZZ_CHECK(parts && parts->scheme.compare(QLatin1String("vantle-decision"), Qt::CaseInsensitive) == 0, url);
    const auto host = parts->host();
    if (route.kind == DecisionRoute::Kind::Connections) {
        FUZZ_CHECK(host == QLatin1String("connect") && !parts->query && !parts->fragment && !route.taskId, url);
    } else {
        FUZZ_CHECK(host == QLatin1String("review"), url);
        if (route.taskId)
            FUZZ_CHECK(!route.taskId->isEmpty() && parts->query, url);
    }
    return 0;
}
