#pragma once
// The transport of the decision and custom chat-completions routes: one
// HTTPS request (or plain HTTP to a loopback name) with the model ID, the
// optional bearer credential and the prompt, its reply capped while it
// arrives. The custom route remembers its endpoint and model ID in the user
// defaults; the credential is kept nowhere.

#include "palette/routes/ModelRequests.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/routes/RouteReport.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <expected>

class QNetworkReply;

namespace vantle {
class Defaults;
}

namespace vantle::palette {

class ModelNetwork;

class HttpsRoute final : public QObject {
    Q_OBJECT
public:
    // webURL: the palette's rule for an HTTPS address.
    HttpsRoute(ModelNetwork& network, Defaults& defaults, WebRule webURL, QObject* parent = nullptr);

    struct Request {
        ModelRoute route = ModelRoute::custom; // the decision or the custom route
        QString endpoint;
        QString model;      // trimmed
        QString credential; // empty: no Authorization header
        QString packet;
    };
    // Sends the request; an error text when it cannot be sent. Otherwise the
    // report hears "Waiting for <host>…" at once and the answer later.
    std::expected<void, QString> start(const Request& request, RouteReport report);
    // Aborts the request in flight; its end is still reported.
    void cancel();

private:
    ModelNetwork& m_network;
    Defaults& m_defaults;
    WebRule m_webURL;
    QPointer<QNetworkReply> m_reply;
};

} // namespace vantle::palette
