/*
 * Checks a chat request, builds its JSON body and sends it over the shared network manager.
 * Whatever is wrong before sending is returned from start() as text; the outcome of a sent request
 * goes through providerReplyText() to report.finished. The reply pointer is kept so that cancel()
 * can abort it.
 */
#include "palette/routes/HttpsRoute.h"

#include "palette/routes/ModelNetwork.h"
#include "platform/Defaults.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vantle::palette {

namespace {
const QString endpointText = QStringLiteral("Enter a model ID and HTTPS endpoint, or a local loopback endpoint.");
const QString credentialText = QStringLiteral("Remove line breaks and control characters from the credential.");
} // namespace

// The network and the defaults are held by reference, so both must outlive this object.
HttpsRoute::HttpsRoute(ModelNetwork& network, Defaults& defaults, WebRule webURL, QObject* parent)
    : QObject(parent), m_network(network), m_defaults(defaults), m_webURL(std::move(webURL))
{
}

std::expected<void, QString> HttpsRoute::start(const Request& request, RouteReport report)
{
    const std::optional<QUrl> url = chatEndpoint(request.endpoint, m_webURL);
    if (request.model.isEmpty() || !url)
        return std::unexpected(endpointText);
    const QString& key = request.credential;
    // The credential becomes part of a header line, where a line break would end the header early.
    if (!credentialUsable(key))
        return std::unexpected(credentialText);
    QJsonObject body;
    if (request.route == ModelRoute::decision) {
        if (key.isEmpty())
            return std::unexpected(decisionNeedsText());
        const auto decision = decisionBody(request.model, request.packet);
        if (!decision)
            return std::unexpected(decision.error());
        body = *decision;
    } else {
        body = chatBody(request.model, request.packet);
        // Stored once the checks have passed but before sending, so an endpoint that fails to
        // answer is remembered too.
        m_defaults.setString(QStringLiteral("customEndpoint"), url->toString());
        m_defaults.setString(QStringLiteral("customModel"), request.model);
    }

    QNetworkRequest made(*url);
    // In milliseconds: Qt aborts the request when no bytes move for 90 seconds.
    made.setTransferTimeout(90'000);
    made.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!key.isEmpty())
        made.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key.toUtf8());

    report.progress(QStringLiteral("Waiting for ")
                    + (url->host().isEmpty() ? QStringLiteral("provider") : url->host()) + QStringLiteral("\u2026"));
    m_reply = sendCapped(m_network.manager(), made, QJsonDocument(body).toJson(QJsonDocument::Compact), chatReplyCap,
                         [route = request.route, finished = report.finished](const HttpOutcome& outcome) {
                             finished(providerReplyText(route, outcome), false);
                         });
    return {};
}

void HttpsRoute::cancel()
{
    if (QNetworkReply* reply = m_reply) {
        // Cleared first because abort() emits finished() before it returns, and a handler may call
        // back into this object.
        m_reply = nullptr;
        reply->abort();
    }
}

} // namespace vantle::palette
