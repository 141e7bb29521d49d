#pragma once
// What the model routes send and how their answers are read: the rules for
// a model ID, an endpoint and a credential, the request bodies, the reading
// of a provider's reply, one HTTP request whose body is capped while it
// arrives, the command lines of the local clients and the reading of their
// output. Plain functions; only sendCapped touches the network.

#include "palette/routes/ModelRoutes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace vantle::palette {

// The palette's rule for an HTTPS address (TargetRules::webURL in
// ../destinations, which this folder does not link).
using WebRule = std::function<std::optional<QUrl>(const QString&)>;

inline constexpr qsizetype maxModelID = 179;
inline constexpr qint64 chatReplyCap = 4'000'000;   // bytes, at most
inline constexpr qint64 videoReplyCap = 1'999'999;  // bytes, at most
inline constexpr qint64 bridgeOutputCap = 131'072;  // bytes of the bridge's output used

// A trimmed model ID: at most 179 characters, not beginning with "-".
bool validModelID(const QString& trimmed);
// The endpoint of an HTTPS route: an https address the palette accepts, or
// plain http to a loopback name; never with user, password, query or fragment.
std::optional<QUrl> chatEndpoint(const QString& text, const WebRule& webURL);
// A credential that can become a header value: no control characters.
bool credentialUsable(const QString& credential);

QJsonObject chatBody(const QString& model, const QString& packet);
// The decision request's body from the JSON the user typed: its "state" and
// "questions" (an object with at least one member). The error is the text
// to show.
std::expected<QJsonObject, QString> decisionBody(const QString& model, const QString& packet);
QString decisionNeedsText();

// How one HTTP request ended.
struct HttpOutcome {
    int status = 0;                       // 0: no HTTP response
    std::optional<QByteArray> body;       // absent: none (also when over the cap)
    std::optional<QString> transportError; // set when no HTTP response came
    bool overCap = false;                 // the body went past the cap and was dropped
};

// What a request that reached its transfer limit says: the provider, not
// the user, ended it.
QString providerTimeoutText();

// The answer text of a chat-completions or decision reply.
QString providerReplyText(ModelRoute route, const HttpOutcome& outcome);

// Sends one request (POST when body is given, else GET) and reports how it
// ended, once, on the manager's thread. Redirects are never followed: a
// redirect is the final response. A body longer than cap bytes stops the
// transfer at once and is reported as overCap. Aborting the returned reply
// reports a transport error; a request that reaches the request's transfer
// timeout reports providerTimeoutText().
QNetworkReply* sendCapped(QNetworkAccessManager& manager, QNetworkRequest request,
                          const std::optional<QByteArray>& body, qint64 cap,
                          std::function<void(const HttpOutcome&)> done);

// The first path that is an executable file.
std::optional<QString> firstExecutable(const QStringList& candidates);

// The Codex client's arguments for one request.
QStringList codexArguments(const QString& replyPath, const QString& model);
QString codexFailureText(int status);
// The Codex client's reply file read up to chatReplyCap + 1 bytes: as UTF-8;
// past the cap it is cut on a character boundary and says it was cut.
QString codexReplyText(const QByteArray& reply);

// The bridge script's output: its first 131,072 bytes, as UTF-8 (invalid
// sequences replaced), trimmed.
QString bridgeOutput(const QByteArray& output);
} // namespace vantle::palette
