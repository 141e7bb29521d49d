// One reply of a text-to-video job. The first byte picks the route, whether
// the job already has an ID and how many polls came before; the rest is the
// reply's body. Whatever it says:
//  - a job goes on only with a valid job ID, and polls only an https address
//    on the submit's host and default port, without user information;
//  - a finished job names its video only through the website rule;
//  - a progress line is one line without control characters;
//  - after the last poll the job ends.

#include "FuzzCheck.h"

#include "palette/routes/VideoJob.h"

#include <QRegularExpression>

using namespace vantle;
using namespace vantle::palette;

namespace {

std::optional<QUrl> httpsRule(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool idCharacters(const QString& id)
{
    if (id.isEmpty() || id.size() > 200)
        return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
              || u == u'-'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const QUrl base(QStringLiteral("https://video.example/v1/jobs"));
    VideoJob job;
    job.base = base;
    job.higgsfield = flags & 1;
    if (flags & 2) {
        job.jobID = QStringLiteral("job_42");
        job.requestURL = QUrl(QStringLiteral("https://video.example/v1/jobs/job_42"));
    } else {
        job.requestURL = base;
    }
    job.attempt = (flags & 4) ? videoPolls : (flags >> 3);

    HttpOutcome reply;
    reply.status = (flags & 0x80) ? 500 : 200;
    reply.body = fuzz::bytes(data + 1, size - 1);
    const VideoStep step = videoStep(job, reply, httpsRule);
    FUZZ_CHECK(!step.text.isEmpty(), QString());
    if (step.finished) {
        FUZZ_CHECK(step.next.isEmpty(), step.next.toString());
        if (step.text.startsWith(QLatin1String("Completed"))) {
            const QString link = step.text.section(QLatin1Char('\n'), 1);
            FUZZ_CHECK(httpsRule(link).has_value(), link);
        }
        return 0;
    }
    FUZZ_CHECK(reply.status == 200 && job.attempt < videoPolls, step.text);
    FUZZ_CHECK(idCharacters(step.jobID), step.jobID);
    FUZZ_CHECK(step.next.isValid() && step.next.scheme() == QLatin1String("https"), step.next.toString());
    FUZZ_CHECK(step.next.host() == base.host() && (step.next.port() == -1 || step.next.port() == 443)
                   && step.next.userInfo().isEmpty(),
               step.next.toString());
    FUZZ_CHECK(step.text.startsWith(QLatin1String("Job ") + step.jobID + QStringLiteral(" \u00b7 ")), step.text);
    for (QChar c : step.text)
        FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f, step.text);
    return 0;
}
