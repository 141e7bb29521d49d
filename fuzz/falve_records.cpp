// The picker's and the Connections window's server records: the targets
// list, the project list, a hand-off result (also how an error body is
// read) and the three connection states. One body is offered to every
// decoder; whatever decodes must decode again to the same value from its
// own JSON written out and read back, and must ignore an undeclared member.

#include "FuzzCheck.h"

#include "VantleFalve/client/FalveRecords.h"
#include "VantleFalve/client/JsonDecode.h"

#include <QJsonObject>

using namespace vantle;

namespace {

QJsonValue withExtraMember(const QJsonValue& value)
{
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    object.insert(QStringLiteral("zz_undeclared"), QJsonArray{1, QStringLiteral("x"), QJsonValue()});
    return object;
}

template <class T, class Decode> void checkStable(const QJsonValue& value, Decode decode, const char* name)
{
    const std::expected<T, QString> first = decode(value);
    const std::expected<T, QString> again = decode(fuzz::reserialized(value));
    FUZZ_CHECK(first.has_value() == again.has_value(), QLatin1String(name));
    if (first) {
        FUZZ_CHECK(*first == *again, QLatin1String(name));
        const std::expected<T, QString> extra = decode(withExtraMember(value));
        FUZZ_CHECK(extra && *extra == *first, QLatin1String(name));
    } else {
        FUZZ_CHECK(first.error() == again.error(), first.error() + QLatin1String(" / ") + again.error());
        FUZZ_CHECK(!first.error().isEmpty(), QLatin1String(name));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto value = json::parseBody(fuzz::bytes(data, size));
    if (!value)
        return 0;
    checkStable<FalveTargetsResponse>(*value, &FalveTargetsResponse::decode, "targets");
    checkStable<QList<FalveProject>>(*value, &FalveProject::decodeProjectList, "projects");
    checkStable<FalveResult>(*value, &FalveResult::decode, "result");
    checkStable<ClaudeConnectionStatus>(*value, &ClaudeConnectionStatus::decode, "claude");
    checkStable<GrokConnectionStatus>(*value, &GrokConnectionStatus::decode, "grok");
    checkStable<GeminiConnectionStatus>(*value, &GeminiConnectionStatus::decode, "gemini");

    // The short path never invents a home prefix: it is the path itself or
    // "~" followed by the path's tail below the home folder.
    if (const auto targets = FalveTargetsResponse::decode(*value)) {
        for (const FalveProject& project : targets->projects) {
            const QString shown = FalveProject::shortPath(project.path, QStringLiteral("/home/user"));
            FUZZ_CHECK(shown == project.path || project.path == QLatin1String("/home/user")
                           || (shown.startsWith(QLatin1Char('~'))
                               && QStringLiteral("/home/user") + shown.mid(1) == project.path),
                       project.path + QLatin1String(" -> ") + shown);
        }
    }
    return 0;
}
