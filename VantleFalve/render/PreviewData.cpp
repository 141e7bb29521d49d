/*
 * Supplies the data the preview renders draw: a list of projects and destinations, an approval
 * card and activity reports as JSON text. The targets list comes from the local server when that
 * answers properly in time, and otherwise from a built-in sample, so a caller gets a usable list
 * either way. The built-in data takes the current time as an argument and counts its times back
 * from it, so the same time gives the same data. A last function loads a targets list into the
 * view model and picks the project and destination to show as selected.
 */
#include "VantleFalve/render/PreviewData.h"

#include "VantleFalve/client/VantleAPI.h"
#include "VantleFalve/picker/FalveViewModel.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace vantle {

namespace {

// The largest targets list the preview accepts.
constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;

// Used twice on the sample card, as its detail and as the scope detail of its presentation. The
// last paragraph describes the two evidence items, a guidelines link and the render of cut 3, so
// text and evidence have to change together.
const QString kApprovalDetail = QStringLiteral(
    "Claude finished the Friday brand-reel batch for the client's Instagram account: three short "
    "vertical reels (15, 22 and 30 seconds) cut from the launch footage, each with a voice-over "
    "in English and in Spanish, burned-in captions and the end card from the brand kit.\n\n"
    "Before this goes out, please check: 1. the logo on the end card is the current one and sits "
    "inside the safe area; 2. the Spanish voice-over matches the approved script, including the "
    "product name; 3. the captions have no typos and stay on screen long enough to read; 4. the "
    "music bed is the licensed track listed in the brief; 5. no shot shows the unreleased colour "
    "of the product.\n\n"
    "Approving queues the three reels on the client's Instagram account for tomorrow at 9:00 "
    "with the captions and hashtags from the brief; nothing is posted before then and the queue "
    "can still be cleared. Sending it back keeps the reels as drafts and returns your note to "
    "Claude, who will fix what you point out and ask again.\n\n"
    "The evidence holds the client's brand guidelines, which the checks above refer to, and the "
    "final render of cut 3, the longest reel, so you can watch it end to end with sound before "
    "deciding.");

// All five keys are written even when a value has nothing to say: a null QString becomes an empty
// JSON string, not a JSON null or a missing key.
QJsonObject finding(const QString& id, const QString& kind, const QString& summary,
                    const QString& requirement, const QString& evidence)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("kind"), kind},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("requirement"), requirement},
                       {QStringLiteral("evidence"), evidence}};
}

// Gives the report frame with an empty items list. The caller passes counts that fit the items it
// adds later, as nothing here adds them up. Waiting and failed are fixed at 0, so total should
// equal running + review + done, as in 1 + 1 + 1 = 3.
QJsonObject reportSkeleton(const QDateTime& now, qint64 running, qint64 review, qint64 done, qint64 total)
{
    return QJsonObject{
        {QStringLiteral("generated_at"), PreviewData::timestamp(now, 0)},
        {QStringLiteral("counts"), QJsonObject{{QStringLiteral("running"), running},
                                               {QStringLiteral("waiting"), 0},
                                               {QStringLiteral("review"), review},
                                               {QStringLiteral("done"), done},
                                               {QStringLiteral("failed"), 0}}},
        {QStringLiteral("total"), total},
        {QStringLiteral("truncated"), false},
        {QStringLiteral("items"), QJsonArray()},
    };
}

} // namespace

// A variable that is set but empty still counts as set, so it reaches the settings as an empty
// string and not as an absent value. An empty runtime directory does not start with a slash, so
// tryLiveFetch then gives up at its first check.
PreviewData::LiveFetchSettings PreviewData::LiveFetchSettings::fromProcess()
{
    LiveFetchSettings settings;
    if (qEnvironmentVariableIsSet("VANTLE_PORT"))
        settings.port = qEnvironmentVariable("VANTLE_PORT");
    if (qEnvironmentVariableIsSet("VANTLE_RUNTIME_DIR"))
        settings.runtimeDir = qEnvironmentVariable("VANTLE_RUNTIME_DIR");
    settings.home = QDir::homePath();
    return settings;
}

// Converts to UTC before formatting, so the text ends in Z and does not depend on the machine's
// time zone; milliseconds are dropped. With now at 12:00:00 UTC, 120 gives a time ending in
// 11:58:00Z. A negative argument would give a time in the future.
QString PreviewData::timestamp(const QDateTime& now, qint64 secondsAgo)
{
    return now.toUTC().addSecs(-secondsAgo).toString(Qt::ISODate);
}

// The time is used only by the sample; live data keeps the times the server sent. The reason for a
// failed live fetch is not reported, the sample simply takes its place.
FalveTargetsResponse PreviewData::fetch(const LiveFetchSettings& settings, const QDateTime& now)
{
    if (std::optional<FalveTargetsResponse> live = tryLiveFetch(settings))
        return *live;
    return sample(now);
}

// Blocks the caller while it runs a local event loop, for up to settings.wait. Each failure, from
// a missing token to an undecodable body, gives nullopt, which fetch turns into the sample.
std::optional<FalveTargetsResponse> PreviewData::tryLiveFetch(const LiveFetchSettings& settings)
{
    // A relative runtime directory means no live fetch at all.
    if (settings.runtimeDir && !settings.runtimeDir->startsWith(QLatin1Char('/')))
        return std::nullopt;

    // The server client's own rules for the token file, the token and the
    // address (a port that is not 1-65535 in ASCII digits gives no address,
    // so the token never goes anywhere but 127.0.0.1).
    VantleAPI::Options options;
    options.environment.port = settings.port;
    options.environment.runtimeDir = settings.runtimeDir;
    options.environment.home = settings.home;
    const VantleAPI client(options);
    // Read before any network object exists, so without a token no request is made.
    const std::optional<QString> token = client.readToken();
    if (!token)
        return std::nullopt;
    const std::optional<QUrl> url = client.address(QStringLiteral("/api/falve-targets"));
    if (!url)
        return std::nullopt;

    // A client of its own: no cookies, cache, proxy or redirects.
    QNetworkAccessManager network;
    network.setCookieJar(new QNetworkCookieJar(&network));
    network.setProxy(QNetworkProxy::NoProxy);
    // A redirect is handed back as an ordinary 3xx reply, which the status check below rejects.
    // The token header is therefore not sent on to another address.
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(*url);
    request.setRawHeader("X-Vantle-Token", token->toUtf8());
    // This limit is on a transfer that stalls, while the timer below limits the whole wait. A
    // server that trickles bytes could keep satisfying this one, so both are needed.
    request.setTransferTimeout(int(settings.requestTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Finishing covers success, network errors and abort alike, so each of them ends the wait
    // early.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Checks the size as the bytes arrive, so an oversized body is cut off before it is all in
    // memory, even if the server announced no length. The abort emits finished, which ends the
    // loop.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxBodyBytes)
            reply->abort();
    });
    // Started before the loop, because nothing after exec runs until the loop quits.
    limit.start(int(settings.wait.count()));
    // The loop is entered only for a running reply: a finished signal that came earlier would have
    // called quit on a loop not yet running, which has no effect, and the wait would last until
    // the timer. User input is held back so that clicks or keys cannot start other work in the
    // middle of the fetch.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!reply->isFinished()) {
        // Still running after the wait: abandoned.
        reply->abort();
        // The reply is also a child of the local network manager, so it is destroyed on return at
        // the latest, even if no event loop gets to the deferred deletion.
        reply->deleteLater();
        return std::nullopt;
    }
    // Invalid when no HTTP response arrived at all, for instance when the connection was refused.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An aborted reply is closed, and reading a closed device only gives a warning. The empty body
    // used instead is rejected by the next check.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    reply->deleteLater();
    // The size is checked again on the bytes really read. A body of exactly kMaxBodyBytes passes
    // both checks, one byte more fails.
    if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299 || body.isEmpty()
        || body.size() > kMaxBodyBytes)
        return std::nullopt;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const auto decoded = FalveTargetsResponse::decode(document.object());
    // A valid answer without projects counts as a failure too, since the preview needs rows to
    // show; the sample is used instead.
    if (!decoded || decoded->projects.isEmpty())
        return std::nullopt;
    return *decoded;
}

// Builds the list without touching disk or network. The rows vary on purpose in what a project row
// must cope with: ages from two minutes to nine days, a very long name, and one project without a
// save time.
FalveTargetsResponse PreviewData::sample(const QDateTime& now)
{
    // Plain character pointers let the table be constexpr; the QString values are made in the loop
    // below, which reads them as Latin-1, so the text has to stay within that set.
    struct Row {
        const char* id;
        const char* name;
        const char* folder; // under /Users/example
        qint64 version;
        qint64 secondsAgo; // < 0: no save time
    };
    // Ages are in seconds: 2700 is 45 minutes, 93600 is 26 hours and 777600 is nine days. p3 and
    // p8 share the same age, and p5 has -1, so its saved_at stays unset.
    static constexpr Row rows[] = {
        {"p1", "sample-workspace", "Projects", 30, 120},
        {"p2", "film-edit", "Desktop/Projects", 14, 46800},
        {"p3", "campaign-board", "Projects", 4, 259200},
        {"p4", "team-dashboard", "Projects", 7, 93600},
        {"p5", "video-pipeline", "Desktop/Projects", 1, -1},
        {"p6", "research-notes", "Projects", 12, 2700},
        {"p7", "a-very-long-project-name-to-test-row-truncation", "Projects", 2, 777600},
        {"p8", "content-calendar", "Projects", 2, 259200},
        {"p9", "shop-prototype", "Projects", 5, 300},
        {"p10", "launch-plan", "Projects", 1, 86400},
        {"p11", "lead-tracker", "Projects", 3, 5400},
        {"p12", "museum-workshop", "Projects", 6, 518400},
    };
    FalveTargetsResponse targets;
    for (const Row& row : rows) {
        FalveProject project;
        project.id = QString::fromLatin1(row.id);
        project.name = QString::fromLatin1(row.name);
        // Both values go in with one arg call, so a percent sign in the folder could not be taken
        // for a place marker. Row p2 gives /Users/example/Desktop/Projects/film-edit.
        project.path = QStringLiteral("/Users/example/%1/%2")
                           .arg(QString::fromLatin1(row.folder), project.name);
        project.version = row.version;
        // Zero is a real age, meaning saved just now; only negative values leave the field unset.
        if (row.secondsAgo >= 0)
            project.saved_at = timestamp(now, row.secondsAgo);
        targets.projects.append(project);
    }
    const auto destination = [](const char* key, const char* label, const char* kind, bool available,
                                std::optional<QString> reason = std::nullopt) {
        return FalveDestination{QString::fromLatin1(key), QString::fromLatin1(label),
                                QString::fromLatin1(kind), available, std::move(reason)};
    };
    // The order matters: configurePreviewModel falls back to the first available entry. Only codex
    // is unavailable, and it alone carries a reason, so the list covers both states.
    targets.destinations = {
        destination("claude", "Claude", "automatic", true),
        destination("codex", "Codex", "mcp", false, QStringLiteral("ChatGPT.app not installed")),
        destination("gemini", "Gemini", "web", true),
        destination("kimi", "Kimi", "web", true),
        destination("deepseek", "DeepSeek", "web", true),
        destination("glm", "GLM", "web", true),
    };
    return targets;
}

// Card with both the plain fields and a filled presentation. Created and updated share one stamp,
// two hours before now, so the card reads as untouched since it was made.
ApprovalCard PreviewData::sampleApprovalCard(const QDateTime& now)
{
    const QString stamp = timestamp(now, 7200);
    ApprovalCard card;
    card.id = QStringLiteral("preview-task-1");
    card.title = QStringLiteral("Ship the Friday brand-reel batch to Instagram");
    card.detail = kApprovalDetail;
    card.lane = QStringLiteral("product");
    card.projectId = QStringLiteral("preview-project");
    card.createdBy = QStringLiteral("claude");
    card.createdAt = stamp;
    card.updatedAt = stamp;
    card.evidence = {
        EvidenceItem{QStringLiteral("ev1"), QStringLiteral("link"),
                     QStringLiteral("https://brand.example.com/guidelines"),
                     QStringLiteral("Client brand guidelines")},
        EvidenceItem{QStringLiteral("ev2"), QStringLiteral("file"),
                     QStringLiteral("/Users/example/Desktop/Projects/film-edit/renders/launch-cut3-final.mp4"),
                     QStringLiteral("Final render, cut 3")},
    };
    ApprovalPresentation presentation;
    presentation.alreadyDone = {QStringLiteral("Three reels rendered and checked locally."),
                                QStringLiteral("Final video and brand guide attached for review.")};
    // The apostrophe is written as an escape, so the text does not depend on the encoding the
    // source is read with.
    presentation.onApprove = {QStringLiteral(
        "Queue the three reels for the client\u2019s Instagram account tomorrow at 9:00.")};
    presentation.scopeDetail = kApprovalDetail;
    presentation.needsDetailReview = false;
    presentation.requestText = QString();
    card.presentation = presentation;
    card.attempts = 0;
    return card;
}

// Gives three items in the states running, review and done, matching the counts 1, 1, 1 and total
// 3 passed to the skeleton. Adding an item or changing a state means changing those numbers as
// well. Their update times are 2, 5 and 10 minutes back, newest first.
QByteArray PreviewData::activityReportText(const QDateTime& now)
{
    QJsonObject report = reportSkeleton(now, 1, 1, 1, 3);

    // The item with a chat link and no outputs. Fields without a value are written as JSON null,
    // so the items share the same base keys.
    const QJsonObject a{
        {QStringLiteral("id"), QStringLiteral("a")},
        {QStringLiteral("project_name"), QStringLiteral("VANTLE")},
        {QStringLiteral("title"), QStringLiteral("Make background work visible")},
        {QStringLiteral("agent"), QStringLiteral("Codex")},
        {QStringLiteral("state"), QStringLiteral("running")},
        {QStringLiteral("state_label"), QStringLiteral("Working")},
        {QStringLiteral("mode"), QStringLiteral("chat")},
        {QStringLiteral("updated_at"), timestamp(now, 120)},
        {QStringLiteral("latest_update"), QStringLiteral("Building the native Activity view.")},
        {QStringLiteral("chat_url"), QStringLiteral("codex://threads/00000000-0000-0000-0000-000000000001")},
        {QStringLiteral("outputs"), QJsonArray()},
        {QStringLiteral("approval_task_id"), QJsonValue::Null},
    };
    // The reverse case of the first item: no mode and no chat link, but one output, named by a
    // label and an asset id.
    const QJsonObject b{
        {QStringLiteral("id"), QStringLiteral("b")},
        {QStringLiteral("project_name"), QStringLiteral("Museum workshop")},
        {QStringLiteral("title"), QStringLiteral("Review participant handout")},
        {QStringLiteral("agent"), QStringLiteral("Claude")},
        {QStringLiteral("state"), QStringLiteral("review")},
        {QStringLiteral("state_label"), QStringLiteral("Ready for review")},
        {QStringLiteral("mode"), QJsonValue::Null},
        {QStringLiteral("updated_at"), timestamp(now, 300)},
        {QStringLiteral("latest_update"), QStringLiteral("Draft handout attached for review.")},
        {QStringLiteral("chat_url"), QJsonValue::Null},
        {QStringLiteral("outputs"), QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Handout")},
                                                           {QStringLiteral("asset_id"), QStringLiteral("abc123")}}}},
        {QStringLiteral("approval_task_id"), QJsonValue::Null},
    };
    // A finished review round whose numbers have to agree: the first attempt plus one revision
    // makes attempt 2, the review is for attempt 2, and the single revision uses up max_revisions.
    // The defect stands under the authorized fixes and the preference under the unselected ones,
    // which the verdict summary retells in words.
    const QJsonObject governance{
        {QStringLiteral("lead"), QStringLiteral("Codex")},
        {QStringLiteral("state"), QStringLiteral("accepted")},
        {QStringLiteral("attempt"), 2},
        {QStringLiteral("max_revisions"), 1},
        {QStringLiteral("revisions"), 1},
        {QStringLiteral("review"), QJsonObject{{QStringLiteral("id"), QStringLiteral("review-2")},
                                               {QStringLiteral("reviewer"), QStringLiteral("Claude")},
                                               {QStringLiteral("attempt"), 2},
                                               {QStringLiteral("summary"), QStringLiteral("Checked the fixed launch bug.")},
                                               {QStringLiteral("findings"), QJsonArray()}}},
        {QStringLiteral("verdict"),
         QJsonObject{{QStringLiteral("decision"), QStringLiteral("accept")},
                     {QStringLiteral("summary"),
                      QStringLiteral("Launch bug fixed and checked. Optional color change was not selected.")},
                     {QStringLiteral("selected_finding_ids"), QJsonArray()},
                     {QStringLiteral("declined_findings"), QJsonArray()},
                     {QStringLiteral("created_at"), timestamp(now, 600)}}},
        {QStringLiteral("authorized_fixes"),
         QJsonArray{finding(QStringLiteral("old-fix"), QStringLiteral("defect"), QStringLiteral("Fix launch crash"),
                            QStringLiteral("App launches"), QStringLiteral("Synthetic check"))}},
        {QStringLiteral("unselected_findings"),
         QJsonArray{finding(QStringLiteral("old-preference"), QStringLiteral("preference"),
                            QStringLiteral("Optional color change"), QString(), QString())}},
    };
    // The only item with a governance object; the other two leave the key out entirely, so a
    // reader meets both forms.
    const QJsonObject c{
        {QStringLiteral("id"), QStringLiteral("c")},
        {QStringLiteral("project_name"), QStringLiteral("VANTLE")},
        {QStringLiteral("title"), QStringLiteral("Prepare release checks")},
        {QStringLiteral("agent"), QStringLiteral("Codex")},
        {QStringLiteral("state"), QStringLiteral("done")},
        {QStringLiteral("state_label"), QStringLiteral("Done")},
        {QStringLiteral("mode"), QJsonValue::Null},
        {QStringLiteral("updated_at"), timestamp(now, 600)},
        {QStringLiteral("latest_update"),
         QStringLiteral("Launch check passed. Installer delivery remains separate.")},
        {QStringLiteral("chat_url"), QJsonValue::Null},
        {QStringLiteral("outputs"), QJsonArray()},
        {QStringLiteral("approval_task_id"), QJsonValue::Null},
        {QStringLiteral("governance"), governance},
    };
    // Inserting under an existing key replaces its value, here the empty array from the skeleton.
    report.insert(QStringLiteral("items"), QJsonArray{a, b, c});
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

// The skeleton already holds an empty items array, so with all counts at 0 it is the complete
// report.
QByteArray PreviewData::emptyActivityReportText(const QDateTime& now)
{
    return QJsonDocument(reportSkeleton(now, 0, 0, 0, 0)).toJson(QJsonDocument::Compact);
}

// The lists are set before the index and the key, since both are chosen from them. The search text
// is cleared before a project is selected, so no earlier filter is left over.
void configurePreviewModel(FalveViewModel& model, const FalveTargetsResponse& targets)
{
    model.setProjects(targets.projects);
    model.setDestinations(targets.destinations);
    model.setSearchText(QString());
    // Picks the second project when there is one, so the twelve sample rows give index 1. A single
    // project gives 0, and so does an empty list.
    model.setSelectedIndex(targets.projects.size() >= 2 ? 1 : 0);

    // A key that is listed but not available counts the same as one that is missing.
    const auto available = [&](const QString& key) {
        for (const FalveDestination& destination : targets.destinations)
            if (destination.key == key && destination.available)
                return true;
        return false;
    };
    if (available(QStringLiteral("gemini"))) {
        model.setSelectedDestKey(QStringLiteral("gemini"));
        return;
    }
    // Reached only when gemini cannot be used: the first available destination in list order is
    // taken. If none is available, no key is set and the model keeps the one it had.
    for (const FalveDestination& destination : targets.destinations) {
        if (destination.available) {
            model.setSelectedDestKey(destination.key);
            return;
        }
    }
}

} // namespace vantle
