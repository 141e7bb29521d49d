// The context script's answer, as it prints it on standard output. A decoded
// answer written out again as JSON decodes to the same value; an extra key
// changes nothing; a refused answer is refused again with the same text.

#include "FuzzCheck.h"

#include "palette/routes/ProjectContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vantle;
using namespace vantle::palette;

namespace {

QByteArray encode(const ContextResult& result, bool extraKey)
{
    QJsonObject object{{QStringLiteral("packet"), result.packet},
                       {QStringLiteral("model"), result.model},
                       {QStringLiteral("reason"), result.reason},
                       {QStringLiteral("edges"), result.edges},
                       {QStringLiteral("links"), result.links},
                       {QStringLiteral("project"), result.project},
                       {QStringLiteral("truncated"), result.truncated}};
    if (result.alternatives)
        object.insert(QStringLiteral("alternatives"), QJsonArray::fromStringList(*result.alternatives));
    if (extraKey)
        object.insert(QStringLiteral("x-unknown"), QJsonObject{{QStringLiteral("a"), 1}});
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const auto first = ContextResult::decode(input);
    const auto again = ContextResult::decode(input);
    FUZZ_CHECK(first.has_value() == again.has_value(), QString());
    if (!first) {
        FUZZ_CHECK(!first.error().isEmpty() && first.error() == again.error(), first.error());
        return 0;
    }
    FUZZ_CHECK(*first == *again, QString());
    for (const bool extraKey : {false, true}) {
        const auto written = ContextResult::decode(encode(*first, extraKey));
        FUZZ_CHECK(written.has_value(), written.error());
        FUZZ_CHECK(*written == *first, QString::fromUtf8(encode(*first, extraKey)));
    }
    return 0;
}
