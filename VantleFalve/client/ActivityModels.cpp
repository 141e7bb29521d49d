/*
 * Decodes the activity report from JSON and derives what is shown of it: sections, statuses, next
 * steps, report excerpts and groups by project. The JSON reader fills each record through its
 * members list; afterDecode then caches the derived values of an item and, at the end, the index
 * of the report. Accessors can read these caches or compute without them. The caches do not follow
 * later changes to the fields, so refreshDisplay must run after such a change. Decoding against
 * the last report reuses its equal items, and the packed form keeps a compressed body that is
 * decoded again on demand.
 */
#include "VantleFalve/client/ActivityModels.h"

#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/client/JsonReader.h"

#include <QTextBoundaryFinder>

#include <algorithm>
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
    // A missing stale flag counts as not stale, but either of the two labels is enough without it.
    return item.stale.value_or(false) || item.state_label == kNoRecentUpdate || item.state_label == kWorkerFinished;
}

QString projectKeyOf(const ActivityItem& item)
{
    // Without a project id the name stands in, with a prefix so that a project named "a" and one
    // whose id is "a" stay two groups: their keys are "legacy:a" and "a".
    return item.project_id ? *item.project_id : QStringLiteral("legacy:") + item.project_name;
}

bool hasCurrentDecisionOf(const ActivityItem& item)
{
    // An empty approval id names no request; it must not lead to a review of "".
    if (!item.approval_task_id || item.approval_task_id->isEmpty())
        return false;
    // A missing category counts as a decision; another category turns the approval off even when
    // an id is there.
    return !item.category || *item.category == QLatin1String("decision");
}

bool requiresUserActionOf(const ActivityItem& item, bool hasDecision)
{
    if (item.state != kWaiting)
        return false;
    // These checks come before the decision: a waiting item with an open approval still does not
    // ask for the user while it is stale, stopped or held.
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

// Writes `text` with every run of whitespace collapsed into one space and
// both ends trimmed, in one pass, at most `limit` code units of it. True when
// words were left out for the limit.
bool collapseWhitespace(QStringView text, qsizetype limit, QString& out)
{
    // Sized for the most that can be written, filled through raw pointers, then cut to the length
    // really used.
    out.resize(std::min(text.size(), limit));
    char16_t* const first = reinterpret_cast<char16_t*>(out.data());
    char16_t* const last = first + out.size();
    char16_t* d = first;
    bool pendingSpace = false;
    bool cut = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            // Whitespace only marks a space as owed, and not before the first character; it is
            // written when another character follows. That trims both ends: "  a  b " gives "a b".
            pendingSpace = d != first;
            continue;
        }
        // An owed space and its character must fit together, so a cut never leaves a space at the
        // end. With a limit of 3, "a b c" gives "a b" and true, while "a b  " gives "a b" and
        // false, since trailing whitespace is no loss.
        if (d + (pendingSpace ? 2 : 1) > last) {
            cut = true;
            break;
        }
        if (pendingSpace) {
            *d++ = u' ';
            pendingSpace = false;
        }
        *d++ = c.unicode();
    }
    out.truncate(d - first);
    return cut;
}

// The end of the `count`th grapheme cluster of `text`, or -1 when it has
// fewer clusters.
qsizetype graphemeEnd(const QString& text, qsizetype count)
{
    // Between two ASCII characters there is always a boundary (line breaks,
    // the one pair that is not, are whitespace and collapsed away), and none
    // of them carries state into the next cluster: the leading ASCII run,
    // but for its last character, is one cluster per code unit, and the walk
    // starts from there.
    const qsizetype size = text.size();
    const QChar* const units = text.constData();
    qsizetype ascii = 0;
    while (ascii < size && ascii <= count && units[ascii].unicode() < 0x80)
        ++ascii;
    // The scan goes one past the count. With a count of 180 and 181 leading ASCII characters, the
    // character after the 180th is ASCII too, so nothing can join the 180th cluster and its end is
    // 180.
    if (ascii > count)
        return count;
    // The last ASCII character goes to the finder because a combining mark may follow it. For
    // "abe" with a separate accent after it, ascii is 3 and start is 2: two clusters are already
    // counted, and the finder begins at the "e".
    const qsizetype start = std::max<qsizetype>(ascii - 1, 0);
    // The finder's per-character table on the stack where it fits.
    std::array<uchar, 1024> table;
    // The finder needs one table entry more than there are characters, hence the strict
    // comparison; without a buffer it allocates its own.
    const bool fits = size - start < qsizetype(table.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, units + start, size - start,
                               fits ? table.data() : nullptr, fits ? qsizetype(table.size()) : 0);
    qsizetype end = 0;
    for (qsizetype graphemes = start; graphemes < count; ++graphemes) {
        // Boundaries are counted from the start of the piece given to the finder, so start is
        // added back on return.
        end = finder.toNextBoundary();
        if (end < 0)
            return -1;
    }
    return start + end;
}

// `text` in no more room than it needs: the report's display values live as
// long as the report, and the collapsed text was written into room for the
// whole prefix.
QString tight(QString text)
{
    text.squeeze();
    return text;
}

std::optional<QString> latestReportOf(const QString& text)
{
    // Only the first 180 clusters are shown: collapse and walk a prefix that
    // holds them (a cluster rarely spans more than a few code units), and a
    // longer one in the rare case it does not. A cluster boundary found
    // before the end of a prefix is one in the whole text as well.
    qsizetype budget = kReportLimit * 2 + 64;
    QString collapsed;
    for (;;) {
        const bool partial = collapseWhitespace(text, budget, collapsed);
        if (!partial) {
            // The placeholder sentence counts as no report. It is compared after collapsing, so
            // extra whitespace around or inside it makes no difference.
            if (collapsed.isEmpty() || collapsed == QLatin1String("No recent update reported."))
                return std::nullopt;
            if (collapsed.size() <= kReportLimit)
                return tight(std::move(collapsed)); // fewer code units than the limit: fewer clusters too
        }
        // An end before the end of the prefix is final. One that falls right on it is not when the
        // text was cut, since the 180th cluster may go on in the part left out; then the loop
        // takes a longer prefix. In a whole text it means exactly 180 clusters, and no ellipsis is
        // added.
        const qsizetype cut = graphemeEnd(collapsed, kReportLimit);
        if (cut >= 0 && cut < collapsed.size()) {
            collapsed.truncate(cut);
            collapsed.append(QChar(0x2026));
            return tight(std::move(collapsed));
        }
        if (!partial)
            return tight(std::move(collapsed)); // 180 clusters or fewer
        // The prefix grows from 424 code units to 1696, then 6784, until the end of the 180th
        // cluster is certain or the whole text fits.
        budget *= 4;
    }
}

// Only the part before the first inner dash is matched, in either case and after skipping leading
// dashes. An unknown value comes back whole, so "abc-2" stays "abc-2" and does not become "abc"; a
// value made of dashes alone is returned as it is. Missing and empty values give nothing.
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
    const QStringView piece = QStringView(v).mid(start, end - start);
    bool ascii = true;
    for (const QChar c : piece)
        ascii = ascii && c.unicode() < 0x80;
    // Lower-casing ASCII keeps the length and compares as ASCII does; other
    // text is lower-cased in full (a few letters lower-case to ASCII).
    const QString lowered = ascii ? QString() : piece.toString().toLower();
    const auto is = [&](QLatin1StringView name) {
        return ascii ? piece.compare(name, Qt::CaseInsensitive) == 0 : lowered == name;
    };
    if (is(QLatin1StringView("codex")))
        return QStringLiteral("Codex");
    if (is(QLatin1StringView("claude")))
        return QStringLiteral("Claude");
    if (is(QLatin1StringView("gemini")))
        return QStringLiteral("Gemini");
    if (is(QLatin1StringView("kimi")))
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
    // Host and path are read in their encoded form, so a percent sequence left in the path fails
    // the digit check instead of being decoded first.
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty() || host.toLower() != QLatin1String("threads"))
        return std::nullopt;
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() != 1)
        return std::nullopt;
    // Everything after the first slash must be the 36 characters of the id, so a trailing slash,
    // which makes 37, is refused too.
    if (!isUuid(QStringView(path).mid(1)))
        return std::nullopt;
    if (url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

// The first match wins, so the order is the rule: an item that is both held and stale reads
// "Blocked", not "Update needed". nextStepOf tests the conditions they share in the same order;
// change both together, or the status and the next step of an item will disagree.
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
        // An empty reason is treated like a missing one, so the next step is never blank.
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
    // Linked tasks count even when the state label does not mention them, and an unavailable one
    // counts as unfinished. This comes before the running check, so a running item with an open
    // dependency gets this text too.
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

// The result follows the order of the ids, not that of the findings. An id without a finding is
// left out, an id listed twice gives its summary twice, and of findings with the same id the first
// is used.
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
    // Searching through rawValue keeps the two directions in agreement; the match is exact,
    // including case.
    for (ActivitySection s : allActivitySections) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

// --- decoding -------------------------------------------------------------
//
// Each record lists its members once, in order; json::readRecord reads a
// body with these lists (JsonReader.h), and decode(QJsonValue) goes through
// the same reader.

template <class V> void members(V& v, ActivityCounts& c)
{
    v.integer("running", c.running);
    v.integer("waiting", c.waiting);
    v.integer("review", c.review);
    v.integer("done", c.done);
    v.integer("failed", c.failed);
}

template <class V> void members(V& v, ActivityCoverage& c)
{
    v.string("scope", c.scope);
    v.boolean("live_sessions_observed", c.live_sessions_observed);
    v.string("description", c.description);
}

template <class V> void members(V& v, ActivityDependency& d)
{
    v.string("id", d.id);
    v.string("title", d.title);
    v.string("status", d.status, json::Text::repeated);
    v.boolean("available", d.available);
}

template <class V> void members(V& v, ActivityOutput& o)
{
    v.string("label", o.label, json::Text::repeated);
    v.optionalString("asset_id", o.asset_id);
}

template <class V> void members(V& v, ActivityFinding& f)
{
    v.string("id", f.id);
    v.string("kind", f.kind, json::Text::repeated);
    v.string("summary", f.summary);
    v.optionalString("requirement", f.requirement);
    v.optionalString("evidence", f.evidence);
}

template <class V> void members(V& v, ActivityLeadReview& r)
{
    v.string("id", r.id);
    v.string("reviewer", r.reviewer, json::Text::repeated);
    v.integer("attempt", r.attempt);
    v.string("summary", r.summary);
    v.records("findings", r.findings);
}

template <class V> void members(V& v, ActivityLeadVerdict& r)
{
    v.string("decision", r.decision, json::Text::repeated);
    v.string("summary", r.summary);
    v.strings("selected_finding_ids", r.selected_finding_ids);
    v.strings("declined_findings", r.declined_findings);
    v.string("created_at", r.created_at);
}

template <class V> void members(V& v, ActivityGovernance& g)
{
    v.string("lead", g.lead, json::Text::repeated);
    v.string("state", g.state, json::Text::repeated);
    v.integer("attempt", g.attempt);
    v.integer("max_revisions", g.max_revisions);
    v.integer("revisions", g.revisions);
    v.optionalRecord("review", g.review);
    v.optionalRecord("verdict", g.verdict);
    v.optionalRecords("authorized_fixes", g.authorized_fixes);
    v.optionalRecords("unselected_findings", g.unselected_findings);
    v.optionalString("hold_reason", g.hold_reason);
}

template <class V> void members(V& v, ActivityItem& i)
{
    v.string("id", i.id);
    v.optionalString("project_id", i.project_id, json::Text::repeated);
    v.string("project_name", i.project_name, json::Text::repeated);
    v.optionalString("run_id", i.run_id);
    v.optionalRecords("dependencies", i.dependencies);
    v.string("title", i.title);
    v.optionalString("agent", i.agent, json::Text::repeated);
    v.string("state", i.state, json::Text::repeated);
    v.optionalString("category", i.category, json::Text::repeated);
    v.string("state_label", i.state_label, json::Text::repeated);
    v.optionalBoolean("stale", i.stale);
    v.optionalString("mode", i.mode, json::Text::repeated);
    v.string("updated_at", i.updated_at);
    v.string("latest_update", i.latest_update);
    v.optionalString("chat_url", i.chat_url);
    v.records("outputs", i.outputs);
    v.optionalString("approval_task_id", i.approval_task_id);
    v.optionalRecord("governance", i.governance);
}

template <class V> void members(V& v, ActivityResponse& r)
{
    v.string("generated_at", r.generated_at);
    v.record("counts", r.counts);
    v.integer("total", r.total);
    v.boolean("truncated", r.truncated);
    v.optionalInteger("attention_count", r.attention_count);
    v.optionalInteger("omitted_older_count", r.omitted_older_count);
    v.optionalRecord("coverage", r.coverage);
    v.records("items", r.items);
}

// The report shown before the one being read: each job that reads the same
// as the last report's (at its place, or else by id) is replaced by that one
// as soon as it has decoded, so that an unchanged job's texts are held once
// and a whole second copy of the report never exists.
struct LastReport final : json::Reader::Context {
    explicit LastReport(const ActivityResponse& report)
        : last(report)
    {
    }
    const ActivityItem* unchanged(const ActivityItem& item)
    {
        // Counts on for each item read, matched or not, so that it stays the place of the current
        // item. A new report can be longer than the last, hence the bounds check.
        const qsizetype at = next++;
        if (at < last.items.size() && last.items.at(at) == item) {
            ++inPlace;
            return &last.items.at(at);
        }
        // An item that has moved is found by its id, but it must still be equal in full. It is not
        // counted in inPlace, because the old index would give wrong positions for the new order.
        if (last.cachedIndex) {
            const auto found = last.cachedIndex->firstItemIndex.constFind(item.id);
            if (found != last.cachedIndex->firstItemIndex.constEnd() && last.items.at(*found) == item)
                return &last.items.at(*found);
        }
        return nullptr;
    }

    const ActivityResponse& last;
    qsizetype next = 0;    // the place of the job being read
    qsizetype inPlace = 0; // jobs taken over at their own place
};

// Derived values are computed once, as each item and the report decode.
void afterDecode(json::Reader& reader, ActivityItem& item)
{
    if (auto* last = dynamic_cast<LastReport*>(reader.context())) {
        // The item taken over brings its derived values along, so they are not computed again, and
        // its strings share the memory of the last report's.
        if (const ActivityItem* same = last->unchanged(item)) {
            item = *same;
            return;
        }
    }
    item.refreshDisplay();
}

void afterDecode(json::Reader& reader, ActivityResponse& report)
{
    // Items were derived as they decoded; only the report's own index is
    // left, unless every job is the last report's at its place: then its
    // list and index are taken over whole.
    const auto* last = dynamic_cast<const LastReport*>(reader.context());
    // Both sizes must agree as well. If the last report had five items and this one has just the
    // first three, inPlace and the new size are both 3, and without the second test the longer old
    // list would be taken over.
    if (last && last->inPlace == report.items.size() && report.items.size() == last->last.items.size()
        && last->last.cachedIndex) {
        // Assigning the list shares its storage, which adoptUnchanged later recognises by the
        // equal data pointer.
        report.items = last->last.items;
        report.cachedIndex = last->last.cachedIndex;
        return;
    }
    report.cachedIndex = std::make_shared<const ActivityReportIndex>(report.index());
}

#define VANTLE_TREE_DECODE(T) \
    std::expected<T, QString> T::decode(const QJsonValue& value) { return json::decodeTree<T>(value); }
VANTLE_TREE_DECODE(ActivityCounts)
VANTLE_TREE_DECODE(ActivityCoverage)
VANTLE_TREE_DECODE(ActivityDependency)
VANTLE_TREE_DECODE(ActivityOutput)
VANTLE_TREE_DECODE(ActivityFinding)
VANTLE_TREE_DECODE(ActivityLeadReview)
VANTLE_TREE_DECODE(ActivityLeadVerdict)
VANTLE_TREE_DECODE(ActivityGovernance)
VANTLE_TREE_DECODE(ActivityItem)
VANTLE_TREE_DECODE(ActivityResponse)
#undef VANTLE_TREE_DECODE

std::expected<ActivityResponse, QString> ActivityResponse::decodeBody(QByteArrayView body)
{
    return json::decodeDocument<ActivityResponse>(body);
}

std::expected<ActivityResponse, QString> ActivityResponse::decodeBody(QByteArrayView body, const ActivityResponse& last)
{
    // Refers to the last report for the length of this call only; what is taken from it is copied
    // into the result.
    LastReport context(last);
    return json::decodeDocument<ActivityResponse>(body, &context);
}

// --- item rules -----------------------------------------------------------

ActivityItemDisplay ActivityItem::display() const
{
    // Without a cache, the values are derived in the order they need each other: the decision flag
    // feeds the action flag, both feed the status, and the next step also needs the report and the
    // assistant's name.
    if (cachedDisplay)
        return *cachedDisplay;
    ActivityItemDisplay d;
    d.projectKey = projectKeyOf(*this);
    d.hasCurrentDecision = hasCurrentDecisionOf(*this);
    d.requiresUserAction = requiresUserActionOf(*this, d.hasCurrentDecision);
    // Whatever is neither done nor asking for the user lands in the working section, failed and
    // held items included.
    d.section = state == kDone ? ActivitySection::finished
              : d.requiresUserAction ? ActivitySection::needsYou
                                     : ActivitySection::working;
    d.displayStatus = displayStatusOf(*this, d.requiresUserAction, d.hasCurrentDecision);
    d.latestReport = latestReportOf(latest_update);
    d.assistantName = friendlyName(agent).value_or(QStringLiteral("Not assigned"));
    d.nextStep = nextStepOf(*this, d.requiresUserAction, d.hasCurrentDecision, d.latestReport, d.assistantName);
    d.updatedAt = ActivityDate::parse(updated_at);
    return d;
}

void ActivityItem::refreshDisplay()
{
    // The old cache must go first: display returns it when it is there, and the new cache would
    // then repeat the outdated values.
    cachedDisplay.reset();
    cachedDisplay = std::make_shared<const ActivityItemDisplay>(display());
}

// This value and the next have a cheap derivation of their own, so without a cache they skip
// deriving the whole set.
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
// Not part of the cached set: the address is checked again at each call.
std::optional<QUrl> ActivityItem::chatURL() const { return chatURLOf(*this); }
#undef VANTLE_DERIVED

QString ActivityItem::updatedLabel(const QDateTime& now) const
{
    // A cached empty instant is an answer too: the time stamp could not be read, and it is not
    // parsed a second time.
    const std::optional<QDateTime> instant = cachedDisplay ? cachedDisplay->updatedAt : ActivityDate::parse(updated_at);
    if (!instant)
        return QStringLiteral("Time unavailable");
    return relativeAgeLabel(*instant, now);
}

bool operator==(const ActivityItem& a, const ActivityItem& b)
{
    // Compares the decoded fields and leaves out the cached values, which follow from them. A
    // field added to the members list must be added here as well; otherwise an item that changed
    // in that field alone would pass as unchanged and be replaced by the old one.
    return a.id == b.id && a.project_id == b.project_id && a.project_name == b.project_name && a.run_id == b.run_id
        && a.dependencies == b.dependencies && a.title == b.title && a.agent == b.agent && a.state == b.state
        && a.category == b.category && a.state_label == b.state_label && a.stale == b.stale && a.mode == b.mode
        && a.updated_at == b.updated_at && a.latest_update == b.latest_update && a.chat_url == b.chat_url
        && a.outputs == b.outputs && a.approval_task_id == b.approval_task_id && a.governance == b.governance;
}

// --- dependency and governance labels ---------------------------------------

QString ActivityDependency::summary() const
{
    // For an unavailable task neither title nor status is shown, whatever the record holds.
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
    // State and decision must agree to give a label: an "accept" decision gives none while the
    // state is anything but "accepted".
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
    // An empty list falls through to the ids in the verdict, unlike in notSelectedFindings.
    if (authorized_fixes && !authorized_fixes->isEmpty())
        return summariesOf(*authorized_fixes);
    if (verdict && review)
        return summariesByIds(verdict->selected_finding_ids, review->findings);
    return {};
}

QStringList ActivityGovernance::notSelectedFindings() const
{
    // Here an empty list is an answer in itself, that nothing was left unselected; only a missing
    // list leads to the verdict's ids.
    if (unselected_findings)
        return summariesOf(*unselected_findings);
    if (verdict && review)
        return summariesByIds(verdict->declined_findings, review->findings);
    return {};
}

// --- report rules ---------------------------------------------------------

ActivityReportIndex ActivityResponse::index() const
{
    // The index holds positions in the item list, not items, so it is right only for the list it
    // was built from. Reordering, adding or removing items calls for a new one.
    if (cachedIndex)
        return *cachedIndex;
    ActivityReportIndex index;
    // Backwards, so that of equal ids the first one is left.
    index.firstItemIndex.reserve(items.size());
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        index.firstItemIndex.insert(items.at(i).id, i);
    // Maps a project key to its place in the project list, which keeps the order of first
    // appearance. Items of projects A, B, A give A with positions 0 and 2, then B with position 1;
    // the name comes from a project's first item.
    QHash<QString, qsizetype> projectSlot;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ActivityItem& item = items.at(i);
        const QString key = item.projectKey();
        auto slot = projectSlot.constFind(key);
        if (slot == projectSlot.constEnd()) {
            slot = projectSlot.insert(key, index.projects.size());
            index.projects.append(ActivityReportIndex::Project{key, item.project_name, {}});
        }
        index.projects[*slot].positions.append(i);
    }
    return index;
}

void ActivityResponse::refreshDisplay()
{
    // Items come first because the index reads their project keys, which come from their caches.
    // The old index is then dropped, since index would return it instead of building a new one.
    for (ActivityItem& item : items)
        item.refreshDisplay();
    cachedIndex.reset();
    cachedIndex = std::make_shared<const ActivityReportIndex>(index());
}

QList<ActivityItem> ActivityResponse::itemsInProject(const std::optional<QString>& projectKey) const
{
    // No key stands for all projects.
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
    // The index keeps the first position of an id and the search below stops at the first match,
    // so duplicate ids give the same item either way.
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
    // Filled only when there is no cache. As a named local it lives to the end of the function, so
    // the reference below can point to it or to the cache, and a cached index is not copied.
    const ActivityReportIndex built = cachedIndex ? ActivityReportIndex{} : index();
    const ActivityReportIndex& from = cachedIndex ? *cachedIndex : built;
    QList<ActivityProject> out;
    out.reserve(from.projects.size());
    for (const ActivityReportIndex::Project& project : from.projects) {
        ActivityProject copy{project.id, project.name, {}};
        copy.items.reserve(project.positions.size());
        for (const qsizetype position : project.positions)
            copy.items.append(items.at(position));
        out.append(std::move(copy));
    }
    return out;
}

QList<ActivityProject> ActivityResponse::projectHeads() const
{
    const ActivityReportIndex built = cachedIndex ? ActivityReportIndex{} : index();
    const ActivityReportIndex& from = cachedIndex ? *cachedIndex : built;
    QList<ActivityProject> out;
    out.reserve(from.projects.size());
    // The same projects in the same order as projects gives, with their item lists left empty,
    // which saves copying the items.
    for (const ActivityReportIndex::Project& project : from.projects)
        out.append(ActivityProject{project.id, project.name, {}});
    return out;
}

// Replaces items that equal the last report's at the same place by the old ones, so that their
// texts are held once. True means the whole list is unchanged. A list that merely grew or shrank
// gives false, even when all the places both have are equal.
bool ActivityResponse::adoptUnchanged(const ActivityResponse& last)
{
    // Both lists share their storage already, as after a decode that took the old list over whole,
    // so no item needs comparing.
    if (items.size() == last.items.size() && items.constData() == last.items.constData())
        return true;
    bool all = items.size() == last.items.size();
    const qsizetype n = std::min(items.size(), last.items.size());
    qsizetype i = 0;
    // The unchanged start, taken over only when something differs after it.
    while (i < n && items.at(i) == last.items.at(i))
        ++i;
    if (all && i == n) {
        // List and index are taken over together, so the positions in the index fit the list.
        items = last.items;
        cachedIndex = last.cachedIndex;
        return true;
    }
    all = false;
    // Each item is replaced by an equal one, with the same id and project, so an index this report
    // already has stays right.
    for (qsizetype k = 0; k < i; ++k)
        items[k] = last.items.at(k);
    for (; i < n; ++i) {
        // Taken over already (the texts are the same ones): nothing to do.
        if (items.at(i).id.constData() == last.items.at(i).id.constData() && !items.at(i).id.isEmpty())
            continue;
        // After the first difference each place is compared for itself; an item that moved to
        // another place is not looked for.
        if (items.at(i) == last.items.at(i))
            items[i] = last.items.at(i);
    }
    return all;
}

bool ActivityReportFigures::isStale(const QDateTime& now) const
{
    if (AppRenderMode::isPreviewRender())
        return false;
    const std::optional<QDateTime> generated = ActivityDate::parse(generated_at);
    // A report whose time cannot be read counts as stale.
    if (!generated)
        return true;
    // The distance counts in both directions, so a stamp more than 45 seconds ahead of the given
    // time is stale too; exactly 45 seconds is not.
    return std::llabs(generated->msecsTo(now)) > 45'000;
}

bool ActivityResponse::isStale(const QDateTime& now) const { return ActivityReportFigures{generated_at}.isStale(now); }

ActivityReportFigures ActivityResponse::figures() const
{
    // The 0 is the count of items waiting for access, which the loop below adds up.
    ActivityReportFigures out{generated_at, counts.running, 0, items.size()};
    for (const ActivityItem& item : items)
        out.waitingForAccess += item.waitsForAccess() ? 1 : 0;
    return out;
}

// --- packed report ----------------------------------------------------------

std::expected<PackedActivityReport, QString> PackedActivityReport::pack(QByteArrayView body)
{
    PackedActivityReport packed;
    {
        // Decoding first refuses a bad body before it is stored and gives the figures that stay
        // readable without unpacking. The inner block frees the decoded report before the
        // compression starts, so the two do not take up memory together.
        const auto report = ActivityResponse::decodeBody(body);
        if (!report)
            return std::unexpected(report.error());
        packed.m_figures = report->figures();
    }
    // zlib's usual level: a busy server's body shrinks to a sixth at it, in
    // a few tens of milliseconds off the main thread, once per poll.
    packed.m_body = qCompress(reinterpret_cast<const uchar*>(body.data()), qsizetype(body.size()));
    return packed;
}

std::expected<ActivityResponse, QString> PackedActivityReport::unpack() const
{
    const QByteArray body = qUncompress(m_body);
    // qUncompress reports damaged data by an empty result. When the packed body is itself empty
    // there was nothing to damage, and decodeBody judges the empty text.
    if (body.isEmpty() && !m_body.isEmpty())
        return std::unexpected(QStringLiteral("The packed report could not be unpacked."));
    return ActivityResponse::decodeBody(body);
}

// --- relative age -----------------------------------------------------------

QString relativeAgeLabel(const QDateTime& instant, const QDateTime& now)
{
    // Both times are cut to whole seconds before subtracting, so 10.9 and 11.1 seconds count as
    // one second apart.
    const qint64 delta = now.toSecsSinceEpoch() - instant.toSecsSinceEpoch();
    const bool future = delta < 0;
    const qint64 seconds = std::llabs(delta);

    qint64 amount;
    QString unit;
    constexpr qint64 minute = 60, hour = 3600, day = 86400;
    // Amounts are cut, not rounded: 90 seconds give "1 min." and 7199 seconds "1 hr.". A month
    // counts as 30 days and a year as 365, so 29 days give "4 wk." and 364 days "12 mo.".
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
    // Equal times are not in the future and read "0 sec. ago".
    return future ? QStringLiteral("in ") + quantity : quantity + QStringLiteral(" ago");
}

} // namespace vantle
