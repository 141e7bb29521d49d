#pragma once
// The plain rules of the Activity surfaces, free of widgets and timers: when
// a poll is due, what the status item's badge and tooltip say, which jobs a
// section lists and how it counts them, what fills the content area and the
// colour a job's state takes.

#include "VantleFalve/client/ActivityModels.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <optional>

namespace vantle::activityrules {

// --- poll gate ---
inline constexpr std::chrono::milliseconds activeInterval{5000};
inline constexpr std::chrono::milliseconds idleInterval{15000};
// 5 s while the app is active or an Activity surface is on screen, else 15 s.
std::chrono::milliseconds pollInterval(bool appActive, bool surfaceShown);
// How much earlier than the interval a tick may find the last poll's start:
// the time between a timer's tick and the start of the poll it runs varies
// by a few milliseconds, so the next tick can be that much short of it.
inline constexpr std::chrono::milliseconds pollSlack{50};
// A forced poll always runs; another once the interval has passed, within
// pollSlack.
bool pollDue(bool force, std::chrono::milliseconds sinceLastPoll, std::chrono::milliseconds interval);

// --- status item ---
struct BadgeInputs {
    bool connectionError = false;
    bool decisionsError = false;
    const ActivityResponse* response = nullptr; // none yet
    int currentDecisionCards = 0;               // of all projects, now
    QDateTime now;
    // The report's figures, read instead of `response` when set (a report
    // held packed, whose jobs are not at hand).
    std::optional<ActivityReportFigures> figures;
};
struct StatusBadge {
    QString badge;   // "?", "2", "!", "2 !" or empty
    QString title;   // the badge after one space, or empty
    QString toolTip;
};
StatusBadge statusBadge(const BadgeInputs& inputs);

// --- jobs ---
// Jobs waiting for the user to grant an application access (not a decision).
QList<ActivityItem> accessItems(const QList<ActivityItem>& projectItems);
// Jobs not waiting for the user whose status is "Blocked" or "Update needed".
QList<ActivityItem> blockedItems(const QList<ActivityItem>& projectItems);
// The report's items of the project (all without a filter); none without a report.
QList<ActivityItem> projectItems(const ActivityResponse* response, const std::optional<QString>& projectFilter);

struct SectionCounts {
    int needsYou = 0;
    int working = 0;
    int finished = 0;
};
SectionCounts sectionCounts(const ActivityResponse* response, const std::optional<QString>& projectFilter,
                            int currentDecisionCards);

// What the job list shows, top to bottom.
struct ListContent {
    bool showAllWork = false; // the "Show all work" button
    QString introduction;
    std::optional<QString> emptyText;
    QList<ActivityItem> jobs;
    std::optional<QString> truncationNote;
};
// With `positions`, the jobs of a section (not those of "Show all work")
// are given as their places in the report's items instead of as copies.
ListContent listContent(const ActivityResponse& response, const std::optional<QString>& projectFilter,
                        ActivitySection section, bool showOnlyBlocked, QList<qsizetype>* positions = nullptr);

// What fills the content area.
enum class ContentCase { NeedsYou, ConnectionError, Stale, Checking, Jobs };
struct ContentInputs {
    ActivitySection effectiveSection = ActivitySection::needsYou;
    bool previewRender = false;
    bool previewSelects = false; // the preview forces a selected job
    bool modelSelects = false;   // the model has a selected job
    bool connectionError = false;
    const ActivityResponse* response = nullptr;
    QDateTime now;
};
ContentCase contentCase(const ContentInputs& inputs);

// The section and selected job shown: the preview's own while a preview renders.
ActivitySection effectiveSection(ActivitySection modelSection, const std::optional<ActivitySection>& preview);
std::optional<QString> effectiveSelection(const std::optional<QString>& modelSelection,
                                          const std::optional<QString>& preview);

// --- colours ---
enum class StateColor { Failed, Accent, Running, Secondary };
StateColor stateColor(const ActivityItem& item);
QColor accentColor(bool dark);
// Red, the accent, lime or purple by scheme; `secondary` for the rest.
QColor color(StateColor role, bool dark, const QColor& secondary);
inline QColor lime() { return QColor::fromRgbF(0.8431f, 0.9804f, 0.3176f); }

// --- detail ---
// The latest report is shown unless empty, the fixed "nothing reported"
// text, or already part of the next step.
bool showsLatestUpdate(const ActivityItem& item);
// The job's project as the views name it (the user's label when usable).
QString projectLabel(const ActivityItem& item);
// "Blockers" row text: the count and " jobs need a status check" (" job
// needs a status check" for one).
QString blockersText(qsizetype count);

// --- surface size ---
// The size of a surface that shows `content` (the panel's own size) on a
// screen whose free area is `available`, with a window frame of `frame`
// around it: the panel's size where it fits; else as high as the area allows
// less the frame, the panel scrolling inside, and as much wider as the
// vertical scroll bar (`scrollBarExtent`) takes, up to the area's width.
QSize fittedSurfaceSize(const QSize& content, const QRect& available, const QMargins& frame,
                        int scrollBarExtent);

} // namespace vantle::activityrules
