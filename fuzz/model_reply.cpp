// What a model provider or a local bridge answers. The first byte picks the
// route (decision or chat) and the HTTP status; the rest is the body.
//  - a chat reply's answer is exactly the first choice's message content;
//  - a decision reply's answers are written out as JSON that reads back to
//    the same object;
//  - anything but a 2xx status with a readable object says so, with the
//    status, and never shows the body;
//  - the bridge's output is the trimmed UTF-8 text of at most its first
//    131,072 bytes.

#include "FuzzCheck.h"

#include "palette/routes/ModelRequests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vantle;
using namespace vantle::palette;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const ModelRoute route = (data[0] & 1) ? ModelRoute::decision : ModelRoute::custom;
    static constexpr int statuses[] = {200, 201, 299, 300, 400, 500, 0, 204};
    const int status = statuses[(data[0] >> 1) & 7];
    const QByteArray body = fuzz::bytes(data + 1, size - 1);

    HttpOutcome outcome;
    outcome.status = status;
    outcome.body = body;
    const QString text = providerReplyText(route, outcome);
    FUZZ_CHECK(!text.isEmpty(), QString());

    const QString unreadable = QStringLiteral("Provider returned HTTP %1 or an unreadable reply.").arg(status);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    const bool readable = status >= 200 && status <= 299 && error.error == QJsonParseError::NoError
                          && document.isObject();
    if (!readable) {
        FUZZ_CHECK(text == unreadable, text);
    } else {
        const QJsonObject reply = document.object();
        const QJsonValue answers = reply.value(QStringLiteral("answers"));
        if (route == ModelRoute::decision && answers.isObject()) {
            QJsonParseError again{};
            const QJsonDocument written = QJsonDocument::fromJson(text.toUtf8(), &again);
            FUZZ_CHECK(again.error == QJsonParseError::NoError && written.isObject(), text);
            FUZZ_CHECK(written.object() == answers.toObject(), text);
        } else {
            const QJsonValue first = reply.value(QStringLiteral("choices")).toArray().first();
            const QJsonValue content =
                first.toObject().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
            if (content.isString())
                FUZZ_CHECK(text == content.toString(), text);
            else
                FUZZ_CHECK(text == QStringLiteral("The provider response did not contain the expected answers."),
                           text);
        }
    }

    // A transport failure without a response shows its own description.
    HttpOutcome failed;
    failed.transportError = QString::fromUtf8(body.left(64));
    if (!failed.transportError->isEmpty())
        FUZZ_CHECK(providerReplyText(route, failed) == *failed.transportError, *failed.transportError);

    // The bridge: repeat the body past the cap now and then, so the cut is
    // exercised inside a multi-byte character.
    const QByteArray output = (data[0] & 0x80) ? body.repeated(bridgeOutputCap / qMax<qsizetype>(body.size(), 1) + 1)
                                               : body;
    const QString bridged = bridgeOutput(output);
    FUZZ_CHECK(bridged == bridged.trimmed(), bridged.left(80));
    FUZZ_CHECK(bridged.toUtf8().size() <= 3 * bridgeOutputCap, QString());
    if (output.size() <= bridgeOutputCap && fuzz::isStrictUtf8(output))
        FUZZ_CHECK(bridged == QString::fromUtf8(output).trimmed(), bridged.left(80));
    return 0;
}
