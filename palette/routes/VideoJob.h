#pragma once
// Text-to-video jobs of the Kling and LTX routes: the submit request, and the one step that reads each reply and either ends
// the job or names the next status address to poll.

#include "palette/routes/ModelRequests.h"
#include "palette/routes/ModelRoutes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace vantle::palette {

inline constexpr std::chrono::seconds videoPause{6};
inline constexpr std::chrono::seconds videoTimeout{60};
inline constexpr int videoPolls = 120;

QString videoConfirmTitle(ModelRoute route);
QString videoConfirmText(const QUrl& submit);
// The Authorization header's value: "Key " + credential for Kling, else
// "Bearer " + credential.
QByteArray videoAuthorization(ModelRoute route, const QString& credential);
QJsonObject videoSubmitBody(ModelRoute route, const QString& packet);
// 1 to 200 characters of A-Z, a-z, 0-9, "_" and "-".
bool validJobID(const QString& id);

// What one step knows of its job.
struct VideoJob {
    QUrl requestURL;             // the request this reply answers
    QUrl base;                   // the submit address
    bool higgsfield = false;     // the Kling route, through Higgsfield
    std::optional<QString> jobID;
    int attempt = 0;             // 0: the submit's reply
};

struct VideoStep {
    bool finished = true;
    QString text;                // finished: the answer; else the progress line
    QUrl next;                   // the status address to poll
    QString jobID;
};

// Reads one reply of a job. webURL accepts the finished video's link.
VideoStep videoStep(const VideoJob& job, const HttpOutcome& reply, const WebRule& webURL);

} // namespace vantle::palette
