/*
 * Prepares what is sent to a model and turns what comes back into text for the user. For a web
 * provider, the endpoint and credential checks and the two body builders cover the request,
 * sendCapped carries it out, and providerReplyText interprets the resulting HttpOutcome. For the
 * Codex command line, other functions pick an executable, build its arguments and limit its reply.
 * The functions keep no state between calls; what one request needs lives in an object shared by
 * its signal handlers. Size limits apply both while receiving and when interpreting.
 */
#include "palette/routes/ModelRequests.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

Q_LOGGING_CATEGORY(lcModelReply, "vantle.models", QtWarningMsg)

namespace vantle::palette {

// Expects text already trimmed, as " -x" would pass. A leading dash is refused because
// codexArguments passes the id on a command line, where it could be taken for an option. An empty
// id passes, and codexArguments then leaves the option out.
bool validModelID(const QString& trimmed)
{
    return !trimmed.startsWith(u'-') && trimmed.size() <= maxModelID;
}

// Returns the parsed address when the web rule accepts it or when it is plain http to this
// computer. Queries, fragments and user information are refused before either test, so the web
// rule cannot let them in. Without a web rule only the loopback form remains.
std::optional<QUrl> chatEndpoint(const QString& text, const WebRule& webURL)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.hasQuery() || url.hasFragment() || !url.userName().isEmpty()
        || !url.password().isEmpty() || url.authority().contains(u'@'))
        return std::nullopt;
    if (webURL && webURL(text))
        return url;
    // Plain http exactly as written, and only to this computer.
    if (!text.startsWith(QLatin1String("http://")))
        return std::nullopt;
    // The loopback names, as written: "[::1]" is how the address names it.
    const QString authority = url.authority(QUrl::FullyEncoded);
    // Cuts off the port, taking a colon as its start only when it comes after any closing bracket.
    // "localhost:8080" gives "localhost" and "[::1]:8080" gives "[::1]", while in a bare "[::1]"
    // the last colon lies inside the brackets and the whole text is kept.
    const QString host = authority.left(authority.lastIndexOf(u':') > authority.lastIndexOf(u']')
                                            ? authority.lastIndexOf(u':')
                                            : authority.size());
    static const QStringList loopback{QStringLiteral("127.0.0.1"), QStringLiteral("localhost"),
                                      QStringLiteral("[::1]")};
    // The whole host must match, so "localhost.example.com" is refused although it begins with a
    // loopback name.
    if (!loopback.contains(host))
        return std::nullopt;
    return url;
}

// Refuses control characters, among them line breaks and tabs, and the Unicode line and paragraph
// separators. Spaces and other characters from 0xa0 up pass, and so does an empty credential.
bool credentialUsable(const QString& credential)
{
    for (const char32_t c : credential.toUcs4()) {
        if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029)
            return false;
    }
    return true;
}

QJsonObject chatBody(const QString& model, const QString& packet)
{
    return {{QStringLiteral("model"), model},
            {QStringLiteral("messages"),
             QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                    {QStringLiteral("content"), packet}}}}};
}

QString decisionNeedsText()
{
    return QStringLiteral("JEV needs a TypeSafe key, state and typed questions.");
}

// Rebuilds the request from the packet, keeping only state and questions; other keys are dropped.
// The state key must be present but may hold any value, even null, while questions must be an
// object with at least one entry. The error is either the JSON parser's message or
// decisionNeedsText.
std::expected<QJsonObject, QString> decisionBody(const QString& model, const QString& packet)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(packet.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(error.errorString());
    const QJsonObject typed = document.object();
    const QJsonValue questions = typed.value(QStringLiteral("questions"));
    if (!document.isObject() || !typed.contains(QStringLiteral("state")) || !questions.isObject()
        || questions.toObject().isEmpty())
        return std::unexpected(decisionNeedsText());
    return QJsonObject{{QStringLiteral("model"), model},
                       {QStringLiteral("state"), typed.value(QStringLiteral("state"))},
                       {QStringLiteral("questions"), questions}};
}

namespace {

// Pretty-printed JSON with sorted keys, two spaces per level.
void writeSorted(const QJsonValue& value, int depth, QString& out)
{
    // Only the lines inside a container and its closing bracket are indented here, since the
    // caller has already placed the opening one. At depth 0 the entries get two spaces and the
    // closing bracket none.
    const QString pad(2 * (depth + 1), u' ');
    const QString closePad(2 * depth, u' ');
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out += QStringLiteral("{}");
            return;
        }
        QStringList keys = object.keys();
        std::sort(keys.begin(), keys.end());
        out += QStringLiteral("{\n");
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // QJsonDocument writes only arrays and objects, so the key is wrapped in an array and
            // the brackets are cut off: ["a"] becomes "a", with quotes and escapes done by Qt.
            out += pad + QString::fromUtf8(QJsonDocument(QJsonArray{keys.at(i)}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)
                   + QStringLiteral(" : ");
            writeSorted(object.value(keys.at(i)), depth + 1, out);
            out += i + 1 < keys.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += closePad + u'}';
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out += QStringLiteral("[]");
            return;
        }
        out += QStringLiteral("[\n");
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += pad;
            writeSorted(array.at(i), depth + 1, out);
            out += i + 1 < array.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += closePad + u']';
    } else {
        // Strings, numbers, booleans and null take the same detour through a one-element array.
        out += QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
}

} // namespace

QString providerTimeoutText()
{
    return QStringLiteral("The provider did not answer in time. Try again later.");
}

// Always yields some text, whether the answer or an explanation. The checks run from the transport
// inwards: connection, HTTP status, size, JSON, then the fields of the route.
QString providerReplyText(ModelRoute route, const HttpOutcome& outcome)
{
    // A transport error is shown only when no HTTP status arrived; otherwise the status decides.
    if (outcome.transportError && outcome.status == 0)
        return *outcome.transportError;
    const QString unreadable =
        QStringLiteral("Provider returned HTTP %1 or an unreadable reply.").arg(outcome.status);
    if (outcome.status < 200 || outcome.status > 299)
        return unreadable;
    // The text is the same for every unreadable success; the log says why.
    auto unreadableBecause = [&](const QString& cause) {
        qCWarning(lcModelReply).noquote() << "unreadable provider reply:" << cause;
        return unreadable;
    };
    // A body of exactly chatReplyCap bytes is still accepted.
    if (outcome.overCap || (outcome.body && outcome.body->size() > chatReplyCap))
        return unreadableBecause(QStringLiteral("the reply is over the %1-byte limit").arg(chatReplyCap));
    if (!outcome.body)
        return unreadableBecause(QStringLiteral("no body"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*outcome.body, &error);
    if (error.error != QJsonParseError::NoError)
        return unreadableBecause(QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        return unreadableBecause(QStringLiteral("the JSON is not an object"));
    const QJsonObject reply = document.object();
    // A decision reply without an answers object falls through to the chat form below.
    if (route == ModelRoute::decision && reply.value(QStringLiteral("answers")).isObject()) {
        QString text;
        writeSorted(reply.value(QStringLiteral("answers")), 0, text);
        return text;
    }
    // Missing or wrongly typed fields convert to empty values in Qt, so they end at the final
    // message. Only the first choice is read, and an empty content string is returned as it is.
    const QJsonArray choices = reply.value(QStringLiteral("choices")).toArray();
    if (!choices.isEmpty() && choices.first().isObject()) {
        const QJsonValue message = choices.first().toObject().value(QStringLiteral("message"));
        const QJsonValue content = message.toObject().value(QStringLiteral("content"));
        if (message.isObject() && content.isString())
            return content.toString();
    }
    return QStringLiteral("The provider response did not contain the expected answers.");
}

// Sends a POST when a body is given, even an empty one, else a GET, and passes the result to done
// when the reply finishes. The returned reply lets the caller abort; it deletes itself after
// finishing, so the pointer must not be used beyond that.
QNetworkReply* sendCapped(QNetworkAccessManager& manager, QNetworkRequest request,
                          const std::optional<QByteArray>& body, qint64 cap,
                          std::function<void(const HttpOutcome&)> done)
{
    // Never follow a redirect (the credential would travel with it), never
    // send or keep cookies, never use a cache.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = body ? manager.post(request, *body) : manager.get(request);

    struct State {
        QByteArray received;
        bool overCap = false;
    };
    // Shared ownership, because the handlers run after this function has returned.
    auto state = std::make_shared<State>();
    const auto overflow = [reply, state] {
        // The flag must be set before abort, which makes the reply finish: the finished handler
        // reads it to tell an oversized reply from a cancelled one.
        state->overCap = true;
        state->received.clear();
        reply->abort();
    };
    // A declared length over the cap ends the request early. A reply that declares none is caught
    // by the count in the next handler.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap, overflow] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap)
            overflow();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, cap, state, overflow] {
        if (state->overCap)
            return;
        // Asks for at most one byte more than the cap allows, enough to detect an excess without
        // storing it all. With a cap of 10 and 8 bytes held, up to 3 are read; 11 bytes overflow,
        // 10 do not.
        state->received += reply->read(cap + 1 - state->received.size());
        if (state->received.size() > cap)
            overflow();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, cap, state, done = std::move(done)] {
        reply->deleteLater();
        if (!state->overCap) {
            // Takes what is still buffered at the end, under the same limit. No abort is needed,
            // as the request is already over.
            state->received += reply->read(cap + 1 - state->received.size());
            if (state->received.size() > cap) {
                state->overCap = true;
                state->received.clear();
            }
        }
        HttpOutcome outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Zero stands for no HTTP response; providerReplyText relies on it to choose the transport
        // error.
        outcome.status = status.isValid() ? status.toInt() : 0;
        outcome.overCap = state->overCap;
        // An empty reply leaves body unset, which providerReplyText logs as "no body".
        if (!state->overCap && !state->received.isEmpty())
            outcome.body = state->received;
        // Qt ends a request at its transfer timeout as if it was aborted
        // ("Operation canceled"); the caller's own abort reports nothing it
        // shows, so this one is the provider's silence.
        if (outcome.status == 0 && !state->overCap)
            outcome.transportError = reply->error() == QNetworkReply::NoError ? QStringLiteral("No HTTP response")
                                     : reply->error() == QNetworkReply::OperationCanceledError ? providerTimeoutText()
                                                                                                : reply->errorString();
        done(outcome);
    });
    return reply;
}

// The order of the candidates is the order of preference. The file test keeps out directories,
// which can also carry the executable permission.
std::optional<QString> firstExecutable(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (!path.isEmpty() && info.isFile() && info.isExecutable())
            return path;
    }
    return std::nullopt;
}

// The reply path must directly follow "--output-last-message", and the closing "-" makes Codex
// read the prompt from standard input, which keeps it out of the argument list.
QStringList codexArguments(const QString& replyPath, const QString& model)
{
    QStringList arguments{QStringLiteral("exec"),           QStringLiteral("--ephemeral"),
                          QStringLiteral("--ignore-user-config"), QStringLiteral("--skip-git-repo-check"),
                          QStringLiteral("--sandbox"),      QStringLiteral("read-only"),
                          QStringLiteral("--color"),        QStringLiteral("never"),
                          QStringLiteral("--output-last-message"), replyPath};
    if (!model.isEmpty())
        arguments << QStringLiteral("--model") << model;
    arguments << QStringLiteral("-");
    return arguments;
}

QString codexFailureText(int status)
{
    return QStringLiteral("Codex exited without a reply (status %1). Check Codex login and model access.").arg(status);
}

QString codexReplyText(const QByteArray& reply)
{
    if (reply.size() <= chatReplyCap)
        return QString::fromUtf8(reply);
    // Back to the start of the character the cap falls in.
    qsizetype end = chatReplyCap;
    // Continuation bytes in UTF-8 have the form 10xxxxxx. The byte at end is the first one
    // dropped; while it is a continuation, its character began earlier and the cut moves back. A
    // three-byte character starting one byte before the cap is thus dropped whole. Reading at end
    // is in range because the reply is longer than the cap here.
    while (end > 0 && (uchar(reply.at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(reply.left(end))
           + QStringLiteral("\n\n[The reply was cut at 4,000,000 bytes.]");
}

// The limit counts bytes before decoding and trimming, so the resulting text may be shorter than
// the cap.
QString bridgeOutput(const QByteArray& output)
{
    // A character cut at the limit becomes one replacement character.
    return QString::fromUtf8(output.left(bridgeOutputCap)).trimmed();
}

} // namespace vantle::palette
