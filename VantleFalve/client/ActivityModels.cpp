#include "VantleFalve/client/ActivityModels.h"

#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/client/JsonDecode.h"

#include <QTextBoundaryFinder>

#include <cstdlib>

namespace vantle {

namespace {

const QString kWaiting = QStringLiteral("waiting");
const QString kRunning = QStringLiteral("running");
const QString kReview = QStringLiteral("review");
const QString kDone = QStringLiteral("done");
const QString kFailed = QStringLiteral("failed");
const QString kRunStopped = QStringLiteral("Run stopped");
const QString kNeedsAppAccess = QStringLiteral("Needs app access");
const QString kNoRecentUpdate = QStringLiteral("No recent update");
const QString kWorkerFinished = QStringLiteral("Worker finished; task open");
const QString kWaitingForDependencies = QStringLiteral("Waiting for dependencies");
const QString kHeld = QStringLiteral("held");

constexpr qsizetype kReportLimit = 180; // user-perceived characters

bool isHeld(const ActivityItem& item)
{
    return item.governance && item.governance->state == kHeld;
}

bool isUpdateNeeded(const ActivityItem& item)
{
    return item.stale.value_or(false) || item.state_label == kNoRecentUpdate || item.state_label == kWorkerFinished;
}

QString projectKeyOf(const ActivityItem& item)
{
    return item.project_id ? *item.project_id : QStringLiteral("legacy:") + item.project_name;
}

bool hasCurrentDecisionOf(const ActivityItem& item)
{
    // An empty approval id names no request; it must not lead to a review of "".
    if (!item.approval_task_id || item.approval_task_id->isEmpty())
        return false;
    return !item.category || *item.category == QLatin1String("decision");
}

bool requiresUserActionOf(const ActivityItem& item, bool hasDecision)
{
    if (item.state != kWaiting)
        return false;
    if (item.stale.value_or(false))
        return false;
    if (item.state_label == kRunStopped)
        return false;
    if (isHeld(item))
        return false;
    if (hasDecision)
        return true;
    return item.state_label == kNeedsAppAccess;
}

std::optional<QString> latestReportOf(const QString& text)
{
    // Collapse every run of whitespace into one space and trim.
    QString collapsed;
    collapsed.reserve(text.size());
    bool pendingSpace = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            pendingSpace = !collapsed.isEmpty();
            continue;
        }
        if (pendingSpace) {
            collapsed.append(QLatin1Char(' '));
            pendingSpace = false;
        }
        collapsed.append(c);
    }
    if (collapsed.isEmpty() || collapsed == QLatin1String("No recent update reported."))
        return std::nullopt;
    if (collapsed.size() <= kReportLimit)
        return collapsed; // fewer code units than the limit: fewer graphemes too

    // Cut after the 180th grapheme cluster, never inside one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, collapsed);
    qsizetype graphemes = 0;
    qsizetype cut = 0;
    while (graphemes < kReportLimit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return collapsed; // 180 characters or fewer
        cut = next;
        ++graphemes;
    }
    if (cut >= collapsed.size())
        return collapsed;
    return collapsed.left(cut) + QChar(0x2026);
}

std::optional<QString> friendlyName(const std::optional<QString>& value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    // The first run of characters that are not dashes.
    const QString& v = *value;
    qsizetype start = 0;
    while (start < v.size() && v.at(start) == QLatin1Char('-'))
        ++start;
    if (start == v.size())
        return v;
    qsizetype end = v.indexOf(QLatin1Char('-'), start);
    if (end < 0)
        end = v.size();
    const QString piece = v.mid(start, end - start).toLower();
    if (piece == QLatin1String("codex"))
        return QStringLiteral("Codex");
    if (piece == QLatin1String("claude"))
        return QStringLiteral("Claude");
    if (piece == QLatin1String("gemini"))
        return QStringLiteral("Gemini");
    if (piece == QLatin1String("kimi"))
        return QStringLiteral("Kimi");
    return v;
}

// 8-4-4-4-12 hexadecimal digits, either case.
bool isUuid(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

std::optional<QUrl> chatURLOf(const ActivityItem& item)
{
    if (!item.mode || *item.mode != QLatin1String("chat"))
        return std::nullopt;
    if (!item.chat_url)
        return std::nullopt;
    const QUrl url(*item.chat_url, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    if (url.scheme().toLower() != QLatin1String("codex"))
        return std::nullopt;
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty() || host.toLower() != QLatin1String("threads"))
        return std::nullopt;
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() != 1)
        return std::nullopt;
    if (!isUuid(QStringView(path).mid(1)))
        return std::nullopt;
    if (url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

QString displayStatusOf(const ActivityItem& item, bool requiresAction, bool hasDecision)
{
    if (item.state == kDone)
        return QStringLiteral("Finished");
    if (item.state == kFailed || item.state_label == kRunStopped || isHeld(item))
        return QStringLiteral("Blocked");
    if (isUpdateNeeded(item))
        return QStringLiteral("Update needed");
    if (requiresAction)
        return hasDecision ? QStringLiteral("Needs approval") : QStringLiteral("Needs app access");
    if (item.state == kReview)
        return QStringLiteral("Waiting for lead AI review");
    if (item.state_label == kWaitingForDependencies)
        return QStringLiteral("Waiting for another task");
    if (item.state == kRunning)
        return QStringLiteral("Working");
    return QStringLiteral("Waiting");
}

QString nextStepOf(const ActivityItem& item, bool requiresAction, bool hasDecision,
                   const std::optional<QString>& report, const QString& assistant)
{
    if (item.state == kDone)
        return QStringLiteral("This task is finished.");
    if (item.state == kFailed)
        return report ? QStringLiteral("Latest report: ") + *report
                      : QStringLiteral("The reason is unknown. The lead AI needs to report the blocker.");
    if (item.state_label == kRunStopped)
        return QStringLiteral("The run stopped. The lead AI needs to report what blocked it.");
    if (isHeld(item)) {
        const auto& reason = item.governance->hold_reason;
        if (reason && !reason->isEmpty())
            return *reason;
        return QStringLiteral("The lead AI needs to report why work is held.");
    }
    if (isUpdateNeeded(item))
        return QStringLiteral("The lead AI needs to report the current status.");
    if (requiresAction) {
        if (hasDecision)
            return QStringLiteral("See decision here.");
        if (report)
            return assistant + QStringLiteral(" needs app access. Latest report: ") + *report;
        return assistant + QStringLiteral(" needs app access. No specific access instruction has been reported.");
    }
    if (item.state == kReview)
        return QStringLiteral("Waiting for lead AI review; no action is needed from you.");
    if (item.state_label == kWaitingForDependencies)
        return QStringLiteral("Waiting for another task to finish.");
    if (item.dependencies) {
        for (const ActivityDependency& d : *item.dependencies) {
            if (!d.available || d.status != kDone)
                return QStringLiteral("Waiting for another task to finish.");
        }
    }
    if (item.state == kWaiting && report)
        return QStringLiteral("Latest report: ") + *report;
    if (item.state == kRunning)
        return QStringLiteral("The assistant is working on this task.");
    return QStringLiteral("Waiting for the assistant to start.");
}

QStringList summariesOf(const QList<ActivityFinding>& findings)
{
    QStringList out;
    out.reserve(findings.size());
    for (const ActivityFinding& f : findings)
        out.append(f.summary);
    return out;
}

QStringList summariesByIds(const QStringList& ids, const QList<ActivityFinding>& findings)
{
    QStringList out;
    for (const QString& id : ids) {
        for (const ActivityFinding& f : findings) {
            if (f.id == id) {
                out.append(f.summary);
                break;
            }
        }
    }
    return out;
}

} // namespace

QString rawValue(ActivitySection section)
{
    switch (section) {
    case ActivitySection::working: return QStringLiteral("Working");
    case ActivitySection::needsYou: return QStringLiteral("Needs you");
    case ActivitySection::finished: return QStringLiteral("Finished");
    }
    return {};
}

std::optional<ActivitySection> activitySectionFromRawValue(const QString& raw)
{
    for (ActivitySection s : allActivitySections) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

// --- decoding -------------------------------------------------------------

std::expected<ActivityCounts, QString> ActivityCounts::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ActivityCounts c;
    c.running = f.integer("running");
    c.waiting = f.integer("waiting");
    c.review = f.integer("review");
    c.done = f.integer("done");
    c.failed = f.integer("failed");
    return f.finish(std::move(c));
}

std::expected<ActivityCoverage, QString> ActivityCoverage::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ActivityCoverage c;
    c.scope = f.string("scope");
    c.live_sessions_observed = f.boolean("live_sessions_observed");
    c.description = f.string("description");
    return f.finish(std::move(c));
}

std::expected<ActivityDependency, QString> ActivityDependency::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ActivityDependency d;
    d.id = f.string("id");
    d.title = f.string("title");
    d.status = f.string("status");
    d.available = f.boolean("available");
    return f.finish(std::move(d));
}

std::expected<ActivityOutput, QString> ActivityOutput::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ActivityOutput o;
    o.label = f.string("label");
    o.asset_id = f.optionalString("asset_id");
    return f.finish(std::move(o));
}

std::expected<ActivityFinding, QString> ActivityFinding::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ActivityFinding a;
    a.id = f.string("id");
    a.kind = f.string("kind");
    a.summary = f.string("summary");
    a.requirement = f.optionalString("requirement");
    a.evidence = f.optionalString("evidence");
    return f.finish(std::move(a));
}

std::expected<ActivityLeadReview, QString> ActivityLeadReview::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ActivityLeadReview r;
    r.id = f.string("id");
    r.reviewer = f.string("reviewer");
    r.attempt = f.integer("attempt");
    r.summary = f.string("summary");
    r.findings = f.records<ActivityFinding>("findings");
    return f.finish(std::move(r));
}

std::expected<ActivityLeadVerdict, QString> ActivityLeadVerdict::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ActivityLeadVerdict v;
    v.decision = f.string("decision");
    v.summary = f.string("summary");
    v.selected_finding_ids = f.strings("selected_finding_ids");
    v.declined_findings = f.strings("declined_findings");
    v.created_at = f.string("created_at");
    return f.finish(std::move(v));
}

std::expected<ActivityGovernance, QString> ActivityGovernance::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ActivityGovernance g;
    g.lead = f.string("lead");
    g.state = f.string("state");
    g.attempt = f.integer("attempt");
    g.max_revisions = f.integer("max_revisions");
    g.revisions = f.integer("revisions");
    g.review = f.optionalRecord<ActivityLeadReview>("review");
    g.verdict = f.optionalRecord<ActivityLeadVerdict>("verdict");
    g.authorized_fixes = f.optionalRecords<ActivityFinding>("authorized_fixes");
    g.unselected_findings = f.optionalRecords<ActivityFinding>("unselected_findings");
    g.hold_reason = f.optionalString("hold_reason");
    return f.finish(std::move(g));
}

std::expected<ActivityItem, QString> ActivityItem::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ActivityItem i;
    i.id = f.string("id");
    i.project_id = f.optionalString("project_id");
    i.project_name = f.string("project_name");
    i.run_id = f.optionalString("run_id");
    i.dependencies = f.optionalRecords<ActivityDependency>("dependencies");
    i.title = f.string("title");
    i.agent = f.optionalString("agent");
    i.state = f.string("state");
    i.category = f.optionalString("category");
    i.state_label = f.string("state_label");
    i.stale = f.optionalBoolean("stale");
    i.mode = f.optionalString("mode");
    i.updated_at = f.string("updated_at");
    i.latest_update = f.string("latest_update");
    i.chat_url = f.optionalString("chat_url");
    i.outputs = f.records<ActivityOutput>("outputs");
    i.approval_task_id = f.optionalString("approval_task_id");
    i.governance = f.optionalRecord<ActivityGovernance>("governance");
    if (!f.ok())
        return std::unexpected(f.error());
    i.refreshDisplay();
    return i;
}

std::expected<ActivityResponse, QString> ActivityResponse::decode(const QJsonValue& value)
{
    JsonFields f(value);
    ActivityResponse r;
    r.generated_at = f.string("generated_at");
    r.counts = f.record<ActivityCounts>("counts");
    r.total = f.integer("total");
    r.truncated = f.boolean("truncated");
    r.attention_count = f.optionalInteger("attention_count");
    r.omitted_older_count = f.optionalInteger("omitted_older_count");
    r.coverage = f.optionalRecord<ActivityCoverage>("coverage");
    r.items = f.records<ActivityItem>("items");
    if (!f.ok())
        return std::unexpected(f.error());
    // Items were derived as they decoded; only the report's own index is left.
    r.cachedIndex = std::make_shared<const ActivityReportIndex>(r.index());
    return r;
}

// --- item rules -----------------------------------------------------------

ActivityItemDisplay ActivityItem::display() const
{
    if (cachedDisplay)
        return *cachedDisplay;
    ActivityItemDisplay d;
    d.projectKey = projectKeyOf(*this);
    d.hasCurrentDecision = hasCurrentDecisionOf(*this);
    d.requiresUserAction = requiresUserActionOf(*this, d.hasCurrentDecision);
    d.section = state == kDone ? ActivitySection::finished
              : d.requiresUserAction ? ActivitySection::needsYou
                                     : ActivitySection::working;
    d.displayStatus = displayStatusOf(*this, d.requiresUserAction, d.hasCurrentDecision);
    d.latestReport = latestReportOf(latest_update);
    d.assistantName = friendlyName(agent).value_or(QStringLiteral("Not assigned"));
    d.nextStep = nextStepOf(*this, d.requiresUserAction, d.hasCurrentDecision, d.latestReport, d.assistantName);
    d.chatURL = chatURLOf(*this);
    d.updatedAt = ActivityDate::parse(updated_at);
    return d;
}

void ActivityItem::refreshDisplay()
{
    cachedDisplay.reset();
    cachedDisplay = std::make_shared<const ActivityItemDisplay>(display());
}

QString ActivityItem::projectKey() const { return cachedDisplay ? cachedDisplay->projectKey : projectKeyOf(*this); }
bool ActivityItem::hasCurrentDecision() const { return cachedDisplay ? cachedDisplay->hasCurrentDecision : hasCurrentDecisionOf(*this); }
// Reads one derived value: from the cache when there is one (no copying of
// the whole set), else by deriving them all.
#define VANTLE_DERIVED(member) (cachedDisplay ? cachedDisplay->member : display().member)
bool ActivityItem::requiresUserAction() const { return VANTLE_DERIVED(requiresUserAction); }
ActivitySection ActivityItem::section() const { return VANTLE_DERIVED(section); }
QString ActivityItem::displayStatus() const { return VANTLE_DERIVED(displayStatus); }
QString ActivityItem::nextStep() const { return VANTLE_DERIVED(nextStep); }
std::optional<QString> ActivityItem::latestReport() const { return VANTLE_DERIVED(latestReport); }
QString ActivityItem::assistantName() const { return VANTLE_DERIVED(assistantName); }
std::optional<QUrl> ActivityItem::chatURL() const { return VANTLE_DERIVED(chatURL); }
#undef VANTLE_DERIVED

QString ActivityItem::updatedLabel(const QDateTime& now) const
{
    const std::optional<QDateTime> instant = cachedDisplay ? cachedDisplay->updatedAt : ActivityDate::parse(updated_at);
    if (!instant)
        return QStringLiteral("Time unavailable");
    return relativeAgeLabel(*instant, now);
}

bool operator==(const ActivityItem& a, const ActivityItem& b)
{
    return a.id == b.id && a.project_id == b.project_id && a.project_name == b.project_name && a.run_id == b.run_id
        && a.dependencies == b.dependencies && a.title == b.title && a.agent == b.agent && a.state == b.state
        && a.category == b.category && a.state_label == b.state_label && a.stale == b.stale && a.mode == b.mode
        && a.updated_at == b.updated_at && a.latest_update == b.latest_update && a.chat_url == b.chat_url
        && a.outputs == b.outputs && a.approval_task_id == b.approval_task_id && a.governance == b.governance;
}

// --- dependency and governance labels ---------------------------------------

QString ActivityDependency::summary() const
{
    if (!available)
        return QStringLiteral("Linked task unavailable");
    QString label;
    if (status == QLatin1String("done"))
        label = QStringLiteral("Done");
    else if (status == QLatin1String("review"))
        label = QStringLiteral("In review");
    else if (status == QLatin1String("in_progress"))
        label = QStringLiteral("Reported in progress");
    else if (status == QLatin1String("failed"))
        label = QStringLiteral("Failed");
    else if (status == QLatin1String("todo"))
        label = QStringLiteral("Not finished");
    else
        label = QStringLiteral("Status unknown");
    return label + QStringLiteral(": ") + title;
}

std::optional<QString> ActivityGovernance::verdictLabel() const
{
    if (!verdict)
        return state == kHeld ? std::optional<QString>(QStringLiteral("Work held")) : std::nullopt;
    const QString& decision = verdict->decision;
    if (state == QLatin1String("accepted") && decision == QLatin1String("accept"))
        return QStringLiteral("Accepted by lead");
    if (state == QLatin1String("revising") && decision == QLatin1String("revise"))
        return QStringLiteral("Fixes selected");
    if (state == kHeld && decision == QLatin1String("hold"))
        return QStringLiteral("Work held");
    return std::nullopt;
}

QStringList ActivityGovernance::selectedFixes() const
{
    if (authorized_fixes && !authorized_fixes->isEmpty())
        return summariesOf(*authorized_fixes);
    if (verdict && review)
        return summariesByIds(verdict->selected_finding_ids, review->findings);
    return {};
}

QStringList ActivityGovernance::notSelectedFindings() const
{
    if (unselected_findings)
        return summariesOf(*unselected_findings);
    if (verdict && review)
        return summariesByIds(verdict->declined_findings, review->findings);
    return {};
}

// --- report rules ---------------------------------------------------------

ActivityReportIndex ActivityResponse::index() const
{
    if (cachedIndex)
        return *cachedIndex;
    ActivityReportIndex index;
    index.generatedAt = ActivityDate::parse(generated_at);
    QHash<QString, qsizetype> projectSlot;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ActivityItem& item = items.at(i);
        index.firstItemIndex.insert(item.id, index.firstItemIndex.value(item.id, i));
        const QString key = item.projectKey();
        auto slot = projectSlot.constFind(key);
        if (slot == projectSlot.constEnd()) {
            slot = projectSlot.insert(key, index.projects.size());
            index.projects.append(ActivityProject{key, item.project_name, {}});
        }
        index.projects[*slot].items.append(item);
    }
    return index;
}

void ActivityResponse::refreshDisplay()
{
    for (ActivityItem& item : items)
        item.refreshDisplay();
    cachedIndex.reset();
    cachedIndex = std::make_shared<const ActivityReportIndex>(index());
}

QList<ActivityItem> ActivityResponse::itemsInProject(const std::optional<QString>& projectKey) const
{
    if (!projectKey)
        return items;
    QList<ActivityItem> out;
    for (const ActivityItem& item : items) {
        if (item.projectKey() == *projectKey)
            out.append(item);
    }
    return out;
}

QList<ActivityItem> ActivityResponse::itemsInProject(const std::optional<QString>& projectKey,
                                                     ActivitySection section) const
{
    QList<ActivityItem> out;
    for (const ActivityItem& item : items) {
        if ((!projectKey || item.projectKey() == *projectKey) && item.section() == section)
            out.append(item);
    }
    return out;
}

std::optional<ActivityItem> ActivityResponse::item(const QString& id) const
{
    if (cachedIndex) {
        const auto it = cachedIndex->firstItemIndex.constFind(id);
        if (it == cachedIndex->firstItemIndex.constEnd())
            return std::nullopt;
        return items.value(*it);
    }
    for (const ActivityItem& candidate : items) {
        if (candidate.id == id)
            return candidate;
    }
    return std::nullopt;
}

QList<ActivityProject> ActivityResponse::projects() const
{
    return cachedIndex ? cachedIndex->projects : index().projects;
}

bool ActivityResponse::isStale(const QDateTime& now) const
{
    if (AppRenderMode::isPreviewRender())
        return false;
    const std::optional<QDateTime> generated = cachedIndex ? cachedIndex->generatedAt : ActivityDate::parse(generated_at);
    if (!generated)
        return true;
    return std::llabs(generated->msecsTo(now)) > 45'000;
}

// --- relative age -----------------------------------------------------------

QString relativeAgeLabel(const QDateTime& instant, const QDateTime& now)
{
    const qint64 delta = now.toSecsSinceEpoch() - instant.toSecsSinceEpoch();
    const bool future = delta < 0;
    const qint64 seconds = std::llabs(delta);

    qint64 amount;
    QString unit;
    constexpr qint64 minute = 60, hour = 3600, day = 86400;
    if (seconds < minute) {
        amount = seconds;
        unit = QStringLiteral("sec.");
    } else if (seconds < hour) {
        amount = seconds / minute;
        unit = QStringLiteral("min.");
    } else if (seconds < day) {
        amount = seconds / hour;
        unit = QStringLiteral("hr.");
    } else if (seconds < 7 * day) {
        amount = seconds / day;
        unit = amount == 1 ? QStringLiteral("day") : QStringLiteral("days");
    } else if (seconds < 30 * day) {
        amount = seconds / (7 * day);
        unit = QStringLiteral("wk.");
    } else if (seconds < 365 * day) {
        amount = seconds / (30 * day);
        unit = QStringLiteral("mo.");
    } else {
        amount = seconds / (365 * day);
        unit = QStringLiteral("yr.");
    }
    const QString quantity = QString::number(amount) + QLatin1Char(' ') + unit;
    return future ? QStringLiteral("in ") + quantity : quantity + QStringLiteral(" ago");
}

} // namespace vantle
