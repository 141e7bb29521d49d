/*
 * Drives one video job from submit to end. start sends the request with a JSON body; request
 * passes each reply to videoStep and either reports the end or waits videoPause and calls itself
 * for the next poll, without a body. The callbacks carry the job number they were made for and
 * return when m_job has moved on, which is how a cancelled or replaced job falls silent.
 */
#include "palette/routes/VideoPoller.h"

#include "palette/routes/ModelNetwork.h"
#include "platform/Clock.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vantle::palette {

VideoPoller::VideoPoller(ModelNetwork& network, std::function<Clock&()> clock, WebRule webURL, QObject* parent)
    : QObject(parent), m_network(network), m_clock(std::move(clock)), m_webURL(std::move(webURL))
{
}

// start does not repeat these checks, so the caller asks here first.
std::optional<QString> VideoPoller::credentialProblem(const QString& credential)
{
    if (credential.isEmpty())
        return QStringLiteral("Enter your provider credential.");
    if (!credentialUsable(credential))
        return QStringLiteral("Remove line breaks and control characters from the credential.");
    return std::nullopt;
}

void VideoPoller::start(ModelRoute route, const QUrl& submit, const QString& credential, const QString& packet,
                        RouteReport report)
{
    // A job replaced here gets no finished call; its report just stops.
    cancel();
    const quint64 job = ++m_job;
    const QByteArray body = QJsonDocument(videoSubmitBody(route, packet)).toJson(QJsonDocument::Compact);
    report.progress(QStringLiteral("Submitting video request\u2026"));
    // The submit address serves as request and as base. base is passed on unchanged, so later
    // status addresses are still compared with it.
    const VideoJob first{submit, submit, route == ModelRoute::kling, std::nullopt, 0};
    request(job, submit, body, first, videoAuthorization(route, credential), report);
}

void VideoPoller::cancel()
{
    // The number changes before the abort, because abort() can deliver the reply's end at once;
    // the callback then finds another number and reports nothing.
    ++m_job;
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        reply->abort();
    }
}

void VideoPoller::request(quint64 job, const QUrl& url, const std::optional<QByteArray>& body, const VideoJob& state,
                          const QByteArray& authorization, const RouteReport& report)
{
    QNetworkRequest made(url);
    // Qt takes milliseconds here: 60 seconds become 60000.
    made.setTransferTimeout(int(std::chrono::milliseconds(videoTimeout).count()));
    if (body)
        made.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    made.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    // The poller may be destroyed while a reply or a pause is outstanding; the callbacks then find
    // this pointer null.
    QPointer<VideoPoller> self(this);
    m_reply = sendCapped(
        m_network.manager(), made, body, videoReplyCap,
        [self, job, state, authorization, report](const HttpOutcome& outcome) {
            if (!self || self->m_job != job)
                return; // cancelled or replaced: nothing more is sent
            self->m_reply = nullptr;
            const VideoStep step = videoStep(state, outcome, self->m_webURL);
            if (step.finished) {
                // received is false for a completed video as well, so its link is shown but not
                // counted as an answer.
                report.finished(step.text, false);
                return;
            }
            report.progress(step.text);
            // cancel does not stop this timer; the job number is tested again when it fires.
            self->m_clock().singleShot(videoPause, self, [self, job, step, state, authorization, report] {
                if (!self || self->m_job != job)
                    return;
                const VideoJob next{step.next, state.base, state.higgsfield, step.jobID, state.attempt + 1};
                self->request(job, step.next, std::nullopt, next, authorization, report);
            });
        });
}

} // namespace vantle::palette
