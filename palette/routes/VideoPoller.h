#pragma once
// The transport of the video routes: submits one text-to-video job with the
// provider credential, then polls the job's status address every few
// seconds until it ends (VideoJob holds the rules of each step). A cancelled
// job sends nothing more.

#include "palette/routes/ModelRequests.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/routes/RouteReport.h"
#include "palette/routes/VideoJob.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkReply;

namespace vantle {
class Clock;
}

namespace vantle::palette {

class ModelNetwork;

class VideoPoller final : public QObject {
    Q_OBJECT
public:
    // clock: the pauses between polls; webURL accepts the finished video's link.
    VideoPoller(ModelNetwork& network, std::function<Clock&()> clock, WebRule webURL, QObject* parent = nullptr);

    // What a credential lacks before a job may be submitted; none when it can go.
    static std::optional<QString> credentialProblem(const QString& credential);

    // Submits the job to submit (the route's address, or a test's) and polls
    // it; the report hears "Submitting video request…" at once, each
    // status line, and the end.
    void start(ModelRoute route, const QUrl& submit, const QString& credential, const QString& packet,
               RouteReport report);
    // Stops the job: the request in flight is dropped and no poll follows.
    void cancel();

private:
    void request(quint64 job, const QUrl& url, const std::optional<QByteArray>& body, const VideoJob& state,
                 const QByteArray& authorization, const RouteReport& report);

    ModelNetwork& m_network;
    std::function<Clock&()> m_clock;
    WebRule m_webURL;
    quint64 m_job = 0; // the running job's number; a cancelled job's replies are dropped
    QPointer<QNetworkReply> m_reply;
};

} // namespace vantle::palette
