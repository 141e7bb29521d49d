// The agent inbox script's listing, as it prints it on standard output. The
// body is read the way the client reads it (a JSON document, then its
// "requests"), and each record is compared with the JSON object it came
// from: a record exists exactly when id, client and status are strings, and
// then carries them, the expiry text (or nothing) and the reply text of a
// "response" object.

#include "FuzzCheck.h"

#include "palette/routes/Inbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

using namespace vantle;
using namespace vantle::palette;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return 0;
    const QJsonValue requests = document.object().value(QStringLiteral("requests"));
    const QVariantMap listing = document.object().toVariantMap();
    const QVariant asVariant = listing.value(QStringLiteral("requests"));
    FUZZ_CHECK(requests.isArray() == (asVariant.typeId() == QMetaType::QVariantList), QString());
    if (!requests.isArray())
        return 0;
    const QJsonArray array = requests.toArray();
    const QVariantList elements = asVariant.toList();
    FUZZ_CHECK(array.size() == elements.size(), QString());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject object = array.at(i).toObject(); // not an object: empty, like the client's map
        const auto record = InboxBrindel::record(elements.at(i).toMap());
        const bool identified = object.value(QStringLiteral("id")).isString()
            && object.value(QStringLiteral("client")).isString() && object.value(QStringLiteral("status")).isString();
        FUZZ_CHECK(record.has_value() == identified, QString::number(i));
        if (!record) {
            FUZZ_CHECK(record.error().kind() == InboxFailure::Kind::failed && !record.error().description().isEmpty(),
                       QString());
            continue;
        }
        FUZZ_CHECK(record->id == object.value(QStringLiteral("id")).toString()
                       && record->client == object.value(QStringLiteral("client")).toString()
                       && record->status == object.value(QStringLiteral("status")).toString(),
                   record->id);
        const QJsonValue expires = object.value(QStringLiteral("expires_at_iso"));
        FUZZ_CHECK(record->expires == (expires.isString() ? expires.toString() : QString()), record->expires);
        const QJsonValue reply = object.value(QStringLiteral("response")).toObject().value(QStringLiteral("text"));
        const bool hasReply = object.value(QStringLiteral("response")).isObject() && reply.isString();
        FUZZ_CHECK(record->response.has_value() == hasReply, record->id);
        if (hasReply)
            FUZZ_CHECK(*record->response == reply.toString(), record->id);
    }
    return 0;
}
