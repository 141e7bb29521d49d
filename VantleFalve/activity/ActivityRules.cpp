/*
 * Turns an activity report and the view's state into what the Activity surfaces show: poll timing,
 * badge, counts, job lists, content case, colours and surface size. The functions keep nothing
 * between calls; the time, the colour scheme and the report come in as arguments. Counts and lists
 * both narrow the report to the chosen project before sorting its jobs. Several results depend on
 * the order of the tests, where the first match wins.
 */
#include "VantleFalve/activity/ActivityRules.h"

#include "VantleFalve/rules/ProjectDisplay.h"

#include <algorithm>

namespace vantle::activityrules {

std::chrono::milliseconds pollInterval(bool appActive, bool surfaceShown)
{
    return appActive || surfaceShown ? activeInterval : idleInterval;
}

bool pollDue(bool force, std::chrono::milliseconds sinceLastPoll, std::chrono::milliseconds interval)
{
    // With a 5000 ms interval, a tick 4960 ms after the last poll is due (4960 + 50 = 5010), while
    // one at 4940 ms is not.
    return force || sinceLastPoll + pollSlack >= interval;
}

StatusBadge statusBadge(const BadgeInputs& inputs)
{
    StatusBadge out;
    // Figures given directly win over the response; with neither, the report stays empty and the
    // badge becomes "?".
    const std::optional<ActivityReportFigures> report = inputs.figures ? inputs.figures
                                                        : inputs.response ? std::optional(inputs.response->figures())
                                                                          : std::nullopt;
    // The test for a missing report must come before isStale(), which dereferences it. The
    // branches below that read the report rely on unknown being false.
    const bool unknown = inputs.connectionError || inputs.decisionsError || !report || report->isStale(inputs.now);
    if (unknown) {
        out.badge = QStringLiteral("?");
    } else {
        // Decision cards and jobs waiting for access share one "!". With 2 running, no cards and 1
        // job waiting for access, the badge is "2 !" while the tooltip reports 0 recent decisions.
        const qint64 waiting = inputs.currentDecisionCards + report->waitingForAccess;
        QStringList parts;
        if (report->running >= 1)
            parts << QString::number(report->running);
        if (waiting >= 1)
            parts << QStringLiteral("!");
        out.badge = parts.join(QLatin1Char(' '));
    }
    out.title = out.badge.isEmpty() ? QString() : QStringLiteral(" ") + out.badge;

    // A connection error also sets unknown, so it is tested first to get its own wording.
    if (inputs.connectionError)
        out.toolTip = QStringLiteral("VANTLE activity unavailable");
    else if (unknown)
        out.toolTip = QStringLiteral("VANTLE activity stale");
    else
        out.toolTip = QStringLiteral("VANTLE: %1 reported active tasks, %2 recent decisions. Other chats may be working.")
                          .arg(report->running)
                          .arg(inputs.currentDecisionCards);
    return out;
}

QList<ActivityItem> accessItems(const QList<ActivityItem>& projectItems)
{
    QList<ActivityItem> out;
    for (const ActivityItem& item : projectItems) {
        if (item.waitsForAccess())
            out.append(item);
    }
    return out;
}

QList<ActivityItem> blockedItems(const QList<ActivityItem>& projectItems)
{
    QList<ActivityItem> out;
    for (const ActivityItem& item : projectItems) {
        if (item.requiresUserAction())
            continue;
        // The match is on the displayed wording, so changing either text in displayStatus() would
        // silently drop those jobs from this list.
        const QString status = item.displayStatus();
        if (status == QLatin1String("Blocked") || status == QLatin1String("Update needed"))
            out.append(item);
    }
    return out;
}

QList<ActivityItem> projectItems(const ActivityResponse* response, const std::optional<QString>& projectFilter)
{
    return response ? response->itemsInProject(projectFilter) : QList<ActivityItem>();
}

SectionCounts sectionCounts(const ActivityResponse* response, const std::optional<QString>& projectFilter,
                            int currentDecisionCards)
{
    SectionCounts counts;
    const QList<ActivityItem> items = projectItems(response, projectFilter);
    // The card count is added as given; the project filter narrows only the report's jobs. Two
    // cards and one job waiting for access give 3.
    counts.needsYou = currentDecisionCards + int(accessItems(items).size());
    for (const ActivityItem& item : items) {
        if (item.section() == ActivitySection::working)
            ++counts.working;
        else if (item.section() == ActivitySection::finished)
            ++counts.finished;
    }
    return counts;
}

// Jobs come back either as places in `positions`, with out.jobs left empty, or as copies in
// out.jobs. The blocked list ignores the section when choosing jobs and uses copies even when
// `positions` is passed, though the section still picks the introduction and the empty text.
ListContent listContent(const ActivityResponse& response, const std::optional<QString>& projectFilter,
                        ActivitySection section, bool showOnlyBlocked, QList<qsizetype>* positions)
{
    ListContent out;
    const bool finished = section == ActivitySection::finished;
    out.showAllWork = showOnlyBlocked;
    bool none = true;
    if (positions && !showOnlyBlocked) {
        positions->clear();
        for (qsizetype i = 0; i < response.items.size(); ++i) {
            const ActivityItem& item = response.items.at(i);
            // This stands in for itemsInProject() with a section, so both must pick the same jobs
            // in the same order, or the list would depend on whether `positions` was passed. The
            // places hold only while response.items is unchanged.
            if ((!projectFilter || item.projectKey() == *projectFilter) && item.section() == section)
                positions->append(i);
        }
        none = positions->isEmpty();
    } else {
        if (positions)
            positions->clear();
        out.jobs = showOnlyBlocked ? blockedItems(response.itemsInProject(projectFilter))
                                   : response.itemsInProject(projectFilter, section);
        none = out.jobs.isEmpty();
    }
    out.introduction = finished ? QStringLiteral("Finished work and its results.")
                                : QStringLiteral("Your assistants' work. Select a job to see what happens next.");
    if (none)
        out.emptyText = finished ? QStringLiteral("No recent results for this project.")
                                 : QStringLiteral("No work reported here right now.");
    // The number is that of the whole report, not of the filtered list: 5 jobs shown out of 200
    // received still reads "most recent 200".
    if (response.truncated)
        out.truncationNote = QStringLiteral("Showing the most recent %1 jobs. Some projects may not appear here.")
                                 .arg(response.items.size());
    return out;
}

// The needs-you section comes before the error and stale cases, so it shows even when the report
// cannot be refreshed, unless a job is selected. A preview's selection counts only while
// previewRender is set. Jobs is reached only with a response that is present and not stale.
ContentCase contentCase(const ContentInputs& inputs)
{
    if (inputs.effectiveSection == ActivitySection::needsYou && !(inputs.previewRender && inputs.previewSelects)
        && !inputs.modelSelects)
        return ContentCase::NeedsYou;
    if (inputs.connectionError)
        return ContentCase::ConnectionError;
    if (inputs.response && inputs.response->isStale(inputs.now))
        return ContentCase::Stale;
    if (!inputs.response)
        return ContentCase::Checking;
    return ContentCase::Jobs;
}

ActivitySection effectiveSection(ActivitySection modelSection, const std::optional<ActivitySection>& preview)
{
    return preview ? *preview : modelSection;
}

// An unset preview falls through to the model's selection.
std::optional<QString> effectiveSelection(const std::optional<QString>& modelSelection,
                                          const std::optional<QString>& preview)
{
    return preview ? preview : modelSelection;
}

// A failed job stays Failed even if it needs the user, and a running job that needs the user takes
// the accent instead of the running colour.
StateColor stateColor(const ActivityItem& item)
{
    if (item.state == QLatin1String("failed"))
        return StateColor::Failed;
    if (item.requiresUserAction())
        return StateColor::Accent;
    if (item.state == QLatin1String("running"))
        return StateColor::Running;
    return StateColor::Secondary;
}

QColor accentColor(bool dark)
{
    return dark ? QColor::fromRgbF(0.6431f, 0.4745f, 1.0f) : QColor::fromRgbF(0.3882f, 0.1882f, 0.7098f);
}

QColor color(StateColor role, bool dark, const QColor& secondary)
{
    switch (role) {
    case StateColor::Failed:
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case StateColor::Accent:
        return accentColor(dark);
    case StateColor::Running:
        // In the light scheme a running job has the same purple as the accent; only the dark
        // scheme tells the two apart.
        return dark ? lime() : accentColor(false);
    case StateColor::Secondary:
        return secondary;
    }
    return secondary;
}

bool showsLatestUpdate(const ActivityItem& item)
{
    const QString& update = item.latest_update;
    if (update.isEmpty() || update == QLatin1String("No recent update reported."))
        return false;
    // This is a case-sensitive substring test: an update "tests passed" is hidden when the next
    // step reads "Merge, tests passed".
    return !item.nextStep().contains(update);
}

QString projectLabel(const ActivityItem& item)
{
    return ProjectLabels::name(item.project_name, item.project_id);
}

QString blockersText(qsizetype count)
{
    return QString::number(count)
           + (count == 1 ? QStringLiteral(" job needs a status check") : QStringLiteral(" jobs need a status check"));
}

// The minimum of 160 applies to the room, not the result, so content 100 high stays 100. For
// content of 400 by 900, an area of 1920 by 800, a top frame of 30 and a scroll bar of 15, the
// height is cut to 770 and the width grows to 415.
QSize fittedSurfaceSize(const QSize& content, const QRect& available, const QMargins& frame, int scrollBarExtent)
{
    // Never smaller than a usable scrap, whatever the screen claims.
    constexpr int least = 160;
    const int roomWidth = std::max(least, available.width() - frame.left() - frame.right());
    const int roomHeight = std::max(least, available.height() - frame.top() - frame.bottom());
    const int height = std::min(content.height(), roomHeight);
    const int width = content.width() + (height < content.height() ? std::max(scrollBarExtent, 0) : 0);
    return {std::min(width, roomWidth), height};
}

} // namespace vantle::activityrules
