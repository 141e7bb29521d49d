/*
 * Builds the submit request of a text-to-video job and turns each reply to it into the next step.
 * The functions send nothing and keep no job state: what a step knows arrives in its VideoJob, and
 * what the next one needs leaves in the VideoStep. videoStep tests in a fixed order: unreadable
 * reply, completed, failed, job ID, status address, poll limit. A status that passes all of these
 * counts as still running. The Kling route polls an address the provider names, the LTX route one
 * made from the submit address and the job ID.
 */
#include "palette/routes/VideoJob.h"

#include "palette/routes/ModelRoutes.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace vantle::palette {

QString videoConfirmTitle(ModelRoute route)
{
    return route == ModelRoute::kling ? QStringLiteral("Generate a 3-second Kling video?")
                     : QStringLiteral("Generate an 8-second LTX video?");
}

QString videoConfirmText(const QUrl& submit)
{
    return QStringLiteral("This submits your prompt to ") + submit.host()
           + QStringLiteral(" and uses your provider credits.");
}

QByteArray videoAuthorization(ModelRoute route, const QString& credential)
{
    return (route == ModelRoute::kling ? QByteArrayLiteral("Key ") : QByteArrayLiteral("Bearer ")) + credential.toUtf8();
}

// The durations 3 and 8 are also written out in videoConfirmTitle; change both together, or the
// user confirms another length than the one submitted.
QJsonObject videoSubmitBody(ModelRoute route, const QString& packet)
{
    if (route == ModelRoute::kling)
        return {{QStringLiteral("prompt"), packet},
                {QStringLiteral("duration"), 3},
                {QStringLiteral("resolution"), QStringLiteral("720p")},
                {QStringLiteral("aspect_ratio"), QStringLiteral("16:9")},
                {QStringLiteral("dynamic_range"), QStringLiteral("sdr")}};
    return {{QStringLiteral("prompt"), packet},
            {QStringLiteral("duration"), 8},
            {QStringLiteral("resolution"), QStringLiteral("1920x1080")},
            {QStringLiteral("model"), QStringLiteral("ltx-2-5-pro")}};
}

// The ID becomes a path segment of the LTX status address and part of the shown messages, so a
// slash, a dot or a space in it is refused.
bool validJobID(const QString& id)
{
    // Letters, digits, '_' and '-' only, the whole text (no line break at its end).
    return !id.isEmpty() && id.size() <= 200 && std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'
               || c == u'-';
    });
}

namespace {

// An ending leaves next and jobID empty, so a caller has to test finished before it uses either.
VideoStep ending(QString text)
{
    return VideoStep{true, std::move(text), {}, {}};
}

// The status address may only lead where the submit went: https, the same
// host, the default port, no user information.
bool sameOrigin(const QUrl& next, const QUrl& base)
{
    // Scheme and port are held to fixed values, not to those of base: with https on the same host,
    // no port or 443 passes and 8443 fails, even if base itself uses 8443. The search for '@'
    // covers user information that is present but empty.
    return next.isValid() && next.scheme() == u"https" && next.host() == base.host()
           && (next.port() == -1 || next.port() == 443) && next.userName().isEmpty() && next.password().isEmpty()
           && !next.authority().contains(u'@');
}

// The provider's status as one line of the progress text: control
// characters become spaces, runs of white space one space.
QString shownStatus(const QString& status)
{
    QString line = status;
    // This goes first because simplified() only joins white space: a control character between two
    // words becomes a space here, and simplified() then folds it with its neighbours.
    for (QChar& c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    }
    return line.simplified();
}

} // namespace

VideoStep videoStep(const VideoJob& job, const HttpOutcome& reply, const WebRule& webURL)
{
    // Empty for the submit's reply, when no ID is known yet; for a poll of job abc it is " Job
    // abc".
    const QString suffix = job.jobID ? QStringLiteral(" Job ") + *job.jobID : QString();
    // A failure without any HTTP response keeps its own description.
    if (reply.transportError && reply.status == 0)
        return ending(QStringLiteral("Video request stopped. ") + *reply.transportError + suffix);
    QJsonObject object;
    // A transport error that came with an HTTP status gets this far and is judged by status and
    // body like any other reply.
    bool readable = reply.status >= 200 && reply.status <= 299 && reply.body && !reply.overCap
                    && reply.body->size() <= videoReplyCap;
    if (readable) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*reply.body, &error);
        readable = error.error == QJsonParseError::NoError && document.isObject();
        object = document.object();
    }
    // A 2xx reply ends here too when its body is missing, too large, not JSON or not an object, so
    // the text can read "HTTP 200".
    if (!readable)
        return ending(QStringLiteral("Video request stopped. HTTP %1").arg(reply.status) + suffix);

    // A missing status, or one that is not a string, becomes empty text here. It matches no ending
    // below, so the job counts as running.
    const QString status = object.value(QStringLiteral("status")).toString().toLower();
    const QJsonValue link = job.higgsfield
                                ? object.value(QStringLiteral("video")).toObject().value(QStringLiteral("url"))
                                : object.value(QStringLiteral("result")).toObject().value(QStringLiteral("video_url"));
    // This comes before the ID check, so a submit answered with a finished video needs no job ID.
    // With no webURL rule set, no link is accepted.
    if (status == u"completed") {
        if (link.isString() && webURL && webURL(link.toString()))
            return ending(QStringLiteral("Completed") + suffix + u'\n' + link.toString());
        return ending(QStringLiteral("Provider completed the job without a usable video URL.") + suffix);
    }
    static const QStringList failures{QStringLiteral("failed"),    QStringLiteral("nsfw"),  QStringLiteral("canceled"),
                                      QStringLiteral("cancelled"), QStringLiteral("error"), QStringLiteral("rejected")};
    // The status was lowered above, so "FAILED" matches as well. A word outside the list does not
    // end the job; the poll limit does in the end.
    if (failures.contains(status))
        return ending(QStringLiteral("Provider status: ") + status + suffix);

    QString id;
    // Once known, the ID is kept, and later replies need not repeat it. In the first reply an ID
    // given as a number reads as empty text and fails validJobID.
    if (job.jobID) {
        id = *job.jobID;
    } else {
        const QJsonValue named = object.value(job.higgsfield ? QStringLiteral("request_id") : QStringLiteral("id"));
        id = named.toString();
    }
    if (!validJobID(id))
        return ending(QStringLiteral("Provider response has no usable job ID."));

    QUrl next;
    // A poll asks its own address again, so a status_url in a later reply has no effect. If the
    // first Kling reply has none, next stays empty and sameOrigin refuses it.
    if (job.jobID) {
        next = job.requestURL;
    } else if (job.higgsfield) {
        const QJsonValue statusURL = object.value(QStringLiteral("status_url"));
        if (statusURL.isString())
            next = QUrl(statusURL.toString(), QUrl::StrictMode);
    } else {
        next = job.base;
        // A submit path /v1/jobs and the ID abc give /v1/jobs/abc; a path that already ends in a
        // slash gets no second one.
        next.setPath(next.path() + (next.path().endsWith(u'/') ? QString() : QStringLiteral("/")) + id);
    }
    // The poller sends the Authorization header to this address, so it is compared with the submit
    // address before it is handed out.
    if (!sameOrigin(next, job.base))
        return ending(QStringLiteral("Provider status URL could not be verified. Job ") + id);
    // Attempt 0 is the submit's reply, so polls count from 1 to 120 and the reply to poll 120 ends
    // here if the job still runs. The pauses alone then add up to 120 times 6 seconds, 12 minutes.
    if (job.attempt >= videoPolls)
        return ending(QStringLiteral("Polling timed out. Check job ") + id + QStringLiteral(" in your provider account."));
    return VideoStep{false,
                     QStringLiteral("Job ") + id + QStringLiteral(" \u00b7 ")
                         + (shownStatus(status).isEmpty() ? QStringLiteral("submitted") : shownStatus(status)),
                     next, id};
}

} // namespace vantle::palette
