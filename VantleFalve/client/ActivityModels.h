#pragma once
// The activity report of GET /api/activity and the rules that derive what the
// Activity window shows from it.
//
// Members are the JSON keys themselves. Decoding is all or nothing. The
// display values of an item and the grouping of a report are derived once,
// when the record is decoded (or when `refreshDisplay()` is called on a record
// built in code), so views can read them on every paint for free.

#include "VantleFalve/client/ActivityDate.h"
#include "VantleFalve/client/SharedOptional.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <expected>
#include <memory>
#include <optional>

namespace vantle {

namespace json {
class Reader;
}

// The list section of an item, in display order.
enum class ActivitySection { working, needsYou, finished };

inline constexpr std::array<ActivitySection, 3> allActivitySections{
    ActivitySection::working, ActivitySection::needsYou, ActivitySection::finished};

// "Working", "Needs you", "Finished": the raw value, also the title.
QString rawValue(ActivitySection section);
// Exactly one of the three raw values, else nothing.
std::optional<ActivitySection> activitySectionFromRawValue(const QString& raw);

struct ActivityCounts {
    qint64 running = 0;
    qint64 waiting = 0;
    qint64 review = 0;
    qint64 done = 0;
    qint64 failed = 0;

    static std::expected<ActivityCounts, QString> decode(const QJsonValue& value);
    friend bool operator==(const ActivityCounts&, const ActivityCounts&) = default;
};

struct ActivityCoverage {
    QString scope;
    bool live_sessions_observed = false;
    QString description;

    static std::expected<ActivityCoverage, QString> decode(const QJsonValue& value);
    friend bool operator==(const ActivityCoverage&, const ActivityCoverage&) = default;
};

// A task an item waits for; identity: `id`.
struct ActivityDependency {
    QString id;
    QString title;
    QString status; // "done", "review", "in_progress", "failed", "todo", ...
    bool available = false;

    // "Linked task unavailable", or "<status label>: <title>".
    QString summary() const;

    static std::expected<ActivityDependency, QString> decode(const QJsonValue& value);
    friend bool operator==(const ActivityDependency&, const ActivityDependency&) = default;
};

// A file a job produced. Its identity is `asset_id` when present (also when
// empty), else `label`: two outputs without an asset and with one label share
// an identity, so code that selects or keys outputs must not assume ids are
// unique within an item (select by position instead).
struct ActivityOutput {
    QString label;
    std::optional<QString> asset_id;

    QString id() const { return asset_id ? *asset_id : label; }

    static std::expected<ActivityOutput, QString> decode(const QJsonValue& value);
    friend bool operator==(const ActivityOutput&, const ActivityOutput&) = default;
};

// A finding of a lead review; identity: `id`.
struct ActivityFinding {
    QString id;
    QString kind;
    QString summary;
    std::optional<QString> requirement;
    std::optional<QString> evidence;

    static std::expected<ActivityFinding, QString> decode(const QJsonValue& value);
    friend bool operator==(const ActivityFinding&, const ActivityFinding&) = default;
};

struct ActivityLeadReview {
    QString id;
    QString reviewer;
    qint64 attempt = 0;
    QString summary;
    QList<ActivityFinding> findings;

    static std::expected<ActivityLeadReview, QString> decode(const QJsonValue& value);
    friend bool operator==(const ActivityLeadReview&, const ActivityLeadReview&) = default;
};

struct ActivityLeadVerdict {
    QString decision; // "accept", "revise", "hold", ...
    QString summary;
    QStringList selected_finding_ids;
    QStringList declined_findings; // finding ids
    QString created_at;

    static std::expected<ActivityLeadVerdict, QString> decode(const QJsonValue& value);
    friend bool operator==(const ActivityLeadVerdict&, const ActivityLeadVerdict&) = default;
};

// The lead AI's review of a job.
struct ActivityGovernance {
    QString lead;
    QString state; // "accepted", "revising", "held", ...
    qint64 attempt = 0;
    qint64 max_revisions = 0;
    qint64 revisions = 0;
    std::optional<ActivityLeadReview> review;
    std::optional<ActivityLeadVerdict> verdict;
    std::optional<QList<ActivityFinding>> authorized_fixes;
    std::optional<QList<ActivityFinding>> unselected_findings;
    std::optional<QString> hold_reason;

    // "Accepted by lead", "Fixes selected", "Work held", or nothing.
    std::optional<QString> verdictLabel() const;
    // Summaries of the fixes the lead chose.
    QStringList selectedFixes() const;
    // Summaries of the findings the lead left out.
    QStringList notSelectedFindings() const;

    static std::expected<ActivityGovernance, QString> decode(const QJsonValue& value);
    friend bool operator==(const ActivityGovernance&, const ActivityGovernance&) = default;
};

// Everything an item shows that does not depend on the current time.
struct ActivityItemDisplay {
    QString projectKey;
    bool hasCurrentDecision = false;
    bool requiresUserAction = false;
    ActivitySection section = ActivitySection::working;
    QString displayStatus;
    std::optional<QString> latestReport;
    QString assistantName;
    QString nextStep;
    std::optional<QDateTime> updatedAt; // `updated_at` read by ActivityDate
};

// One job; identity: `id`.
struct ActivityItem {
    QString id;
    std::optional<QString> project_id;
    QString project_name;
    std::optional<QString> run_id;
    std::optional<QList<ActivityDependency>> dependencies;
    QString title;
    std::optional<QString> agent;
    QString state;
    std::optional<QString> category;
    QString state_label;
    std::optional<bool> stale;
    std::optional<QString> mode;
    QString updated_at;
    QString latest_update;
    std::optional<QString> chat_url;
    QList<ActivityOutput> outputs;
    std::optional<QString> approval_task_id;
    // Most jobs have none; a review is large and copies of a job share it.
    SharedOptional<ActivityGovernance> governance;

    // Derived once by decode/refreshDisplay; computed on the fly otherwise.
    std::shared_ptr<const ActivityItemDisplay> cachedDisplay = {};

    // Recomputes the derived values; call after changing a built item.
    void refreshDisplay();
    ActivityItemDisplay display() const;

    // `project_id` when present (also when empty), else "legacy:<project_name>".
    QString projectKey() const;
    // A decision of this job is pending (an empty approval id counts as none).
    bool hasCurrentDecision() const;
    bool requiresUserAction() const;
    // Waits for the user to let an application in: it requires the user's
    // action and names no approval request.
    bool waitsForAccess() const { return requiresUserAction() && !approval_task_id; }
    ActivitySection section() const;
    QString displayStatus() const;
    QString nextStep() const;
    // `latest_update` with whitespace collapsed, cut to 180 characters.
    std::optional<QString> latestReport() const;
    QString assistantName() const;
    // Read when asked (only an open job's detail shows it), not held.
    std::optional<QUrl> chatURL() const;
    // The age of `updated_at` relative to `now`, or "Time unavailable".
    QString updatedLabel(const QDateTime& now) const;

    static std::expected<ActivityItem, QString> decode(const QJsonValue& value);
    friend bool operator==(const ActivityItem& a, const ActivityItem& b);
};

} // namespace vantle

// Items move as their bytes (every member does), so that long lists of them
// grow without moving each member.
Q_DECLARE_TYPEINFO(vantle::ActivityItem, Q_RELOCATABLE_TYPE);

namespace vantle {

// The items of one project key, in report order; identity: `id`.
struct ActivityProject {
    QString id;
    QString name;
    QList<ActivityItem> items;
};

// The report's projects and items by position: the items themselves stay
// in the report, once.
struct ActivityReportIndex {
    struct Project {
        QString id;
        QString name;
        QList<qsizetype> positions; // of its items in the report, in order
    };
    QList<Project> projects;
    QHash<QString, qsizetype> firstItemIndex;
};

// What the status item reads of a report.
struct ActivityReportFigures {
    QString generated_at;
    qint64 running = 0;          // `counts.running`
    qint64 waitingForAccess = 0; // jobs that wait for access (ActivityItem::waitsForAccess)
    qsizetype jobs = 0;

    // More than 45 s between `generated_at` and `now` (either way), or an
    // unreadable stamp; never while a preview renders.
    bool isStale(const QDateTime& now) const;
    friend bool operator==(const ActivityReportFigures&, const ActivityReportFigures&) = default;
};

// The whole report.
struct ActivityResponse {
    QString generated_at;
    ActivityCounts counts;
    qint64 total = 0;
    bool truncated = false;
    std::optional<qint64> attention_count;
    std::optional<qint64> omitted_older_count;
    std::optional<ActivityCoverage> coverage;
    QList<ActivityItem> items;

    std::shared_ptr<const ActivityReportIndex> cachedIndex = {};

    // Recomputes the derived values of the report and of every item.
    void refreshDisplay();

    // All items (no key), or those whose project key equals `projectKey`.
    QList<ActivityItem> itemsInProject(const std::optional<QString>& projectKey) const;
    QList<ActivityItem> itemsInProject(const std::optional<QString>& projectKey, ActivitySection section) const;
    std::optional<ActivityItem> item(const QString& id) const;
    // One project per project key, in order of first appearance.
    QList<ActivityProject> projects() const;
    // The same projects without their items (id and name only).
    QList<ActivityProject> projectHeads() const;
    // Takes over the items of `last` that equal this report's at the same
    // place, so that a report that is polled again shares the texts of the
    // one before instead of holding them twice; returns whether every item
    // was equal (the index of `last` is then taken over too).
    bool adoptUnchanged(const ActivityResponse& last);
    // As ActivityReportFigures::isStale.
    bool isStale(const QDateTime& now) const;
    ActivityReportFigures figures() const;

    static std::expected<ActivityResponse, QString> decode(const QJsonValue& value);
    // Reads the body of GET /api/activity straight into the records: the
    // error is "The data isn't valid JSON." or the first member that failed.
    static std::expected<ActivityResponse, QString> decodeBody(QByteArrayView body);
    // The same, comparing each job with `last` (the report shown before) as
    // it reads: the unchanged ones are taken over from it at once, as
    // `adoptUnchanged` would afterwards. `last` is only read, so it may be a
    // copy of a report that another thread reads too.
    static std::expected<ActivityResponse, QString> decodeBody(QByteArrayView body, const ActivityResponse& last);

private:
    friend void afterDecode(json::Reader&, ActivityResponse&);
    ActivityReportIndex index() const;
};

// A report held while nothing shows it: its figures, and the body it was
// read from, compressed, to be read again when it is shown. A busy server's
// report takes a few hundred kilobytes so, against ten megabytes decoded.
class PackedActivityReport {
public:
    // Reads `body` whole, as ActivityResponse::decodeBody does (with its
    // errors), and keeps its figures and the body, compressed.
    static std::expected<PackedActivityReport, QString> pack(QByteArrayView body);

    const ActivityReportFigures& figures() const { return m_figures; }
    // The report, read again from the body: what decodeBody read when it
    // was packed.
    std::expected<ActivityResponse, QString> unpack() const;
    // Bytes held for the body.
    qsizetype packedSize() const { return m_body.size(); }

private:
    ActivityReportFigures m_figures;
    QByteArray m_body; // qCompress
};

// An abbreviated relative age: "5 min. ago", "in 2 hr.", "3 days ago".
QString relativeAgeLabel(const QDateTime& instant, const QDateTime& now);

} // namespace vantle
