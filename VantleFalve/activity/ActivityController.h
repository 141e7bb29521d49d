#pragma once
// The one owner of everything behind the Activity surfaces: the shared
// ActivityViewModel and InlineDecisionsModel, the popover (a frameless tool
// window at the tray item) and the Activity window, each with its own
// ActivityView over those two models, the poll cycle, the status item's
// badge and tooltip, and the loading of output previews.
//
// Polls: a 5 s timer asks for a poll; it runs once 5 s have passed since the
// last one started while the app is active or a surface is shown, else once
// 15 s have. One poll at a time: a request while one runs is dropped. A poll
// fetches the project catalog (only when forced or while it is empty), then
// refreshes the inline decisions, then fetches the report; a failed fetch
// keeps the last good report and records the error. While no surface is
// shown, the report is held packed (PackedActivityReport): the status item
// reads its figures, and a surface that opens reads it again at once.
// Main thread only.

#include "VantleFalve/activity/ActivityBackend.h"
#include "VantleFalve/activity/ActivityServices.h"
#include "VantleFalve/client/RepeatedFailures.h"
#include "VantleFalve/decisions/DecisionServices.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QThreadPool;
class QWidget;

namespace vantle {

class ActivityView;
class ActivityViewModel;
class Clock;
class ClockTimer;
class StatusItem;

struct ActivityControllerOptions {
    ActivityBackend* backend = nullptr;          // null: the server client's calls
    Clock* clock = nullptr;                      // null: the system clock
    std::optional<InlineDecisionsModel::Operations> decisionOperations; // absent: the server's
    std::function<bool()> isAppActive;           // empty: one of our windows is active
    std::function<void(const QUrl&)> openUrl;    // empty: the desktop's handler
    // The shared decision panel for the views' decision and review requests;
    // empty or null: those requests only close the surfaces.
    std::function<DecisionPanelService*()> decisionPanel;
};

class ActivityController final : public QObject, public ActivityService {
    Q_OBJECT
public:
    using Options = ActivityControllerOptions;

    explicit ActivityController(Options options = {}, QObject* parent = nullptr);
    ~ActivityController() override;

    // --- ActivityService ---
    void start(StatusItem& statusItem) override;
    void stop() override;
    void toggle() override;
    void showWindow(bool pinned = false) override;
    void showDecisions(std::optional<QString> taskId) override;
    void setOnFalve(std::function<void()> callback) override { m_onFalve = std::move(callback); }
    void setOnConnections(std::function<void()> callback) override { m_onConnections = std::move(callback); }

    // Asks for a poll; see the class comment for when it runs.
    void poll(bool force);
    // Rewrites the status item's badge and tooltip from the last poll.
    void updateStatus();
    // Loads an output's preview into the model (nothing without an asset id).
    void showOutput(const ActivityOutput& output);

    // The view's callbacks, as both views get them.
    void viewFalve();
    void viewDecisions();
    void viewReview(const QString& taskId);
    void viewChat(const QUrl& url);
    void viewConnections();
    void viewKeepVisible();

    ActivityViewModel& model() const { return *m_model; }
    InlineDecisionsModel& decisions() const { return *m_decisions; }
    // The popover and its view, made on first use (shown, or asked for here).
    QWidget* popover();
    QWidget* window() const { return m_window.get(); } // null until first shown
    ActivityView* popoverView();
    ActivityView* windowView() const { return m_windowView; }
    bool isPolling() const { return m_polling; }
    bool popoverShown() const;
    bool windowVisible() const;
    int outputGeneration() const { return m_outputGeneration; }
    // The window is at the floating level (above ordinary windows).
    bool windowFloats() const;

private:
    ActivityView* makeView(bool isWindow, QWidget* parent);
    void closePopover();
    void setFloating(bool floating);
    void orderOutWindow();
    void showPopover();
    void buildPopover();
    void popoverDeactivated();
    bool appActive() const;
    void fetchDecisionsThenReport();
    void fetchReport();
    // Shows a fetched report (or its error) and ends the poll.
    void finishReport(std::expected<ActivityResponse, QString> report);
    // Ends the poll once the report (or its error) is in the model.
    void reportArrived(const std::optional<QString>& error);
    // The one thread that compares long reports and gives memory back.
    QThreadPool& reportPool();
    void giveBackAfterReport();
    // A surface is to show the report: one held packed is read again now,
    // so that the views list it at once, and what reading used goes back.
    void unpackReport();
    void paintReport();

    class Surface;
    // The screen a surface is on (or, not shown yet, the one at `fallback`).
    QScreen* screenOf(QWidget* surface, const QPoint& fallback) const;
    // Sizes a surface for its screen (rules::fittedSurfaceSize); a framed
    // window that reaches past the free area moves back into it.
    void fitSurface(QWidget* surface, QScreen* screen, bool framed);

    Options m_options;
    Clock* m_clock;
    std::unique_ptr<ActivityBackend> m_ownBackend;
    ActivityBackend* m_backend;
    std::unique_ptr<ActivityViewModel> m_model;
    std::unique_ptr<InlineDecisionsModel> m_decisions;
    std::unique_ptr<QWidget> m_popover;
    std::unique_ptr<QWidget> m_window;
    ActivityView* m_popoverView = nullptr; // owned by the popover
    ActivityView* m_windowView = nullptr;  // owned by the window
    std::optional<QMargins> m_frame;       // the window manager's frame, once seen
    QPointer<StatusItem> m_statusItem;
    std::unique_ptr<ClockTimer> m_timer;
    // Compares a long report with the last one away from the main thread.
    std::unique_ptr<QThreadPool> m_reportPool;
    bool m_polling = false;
    RepeatedFailures m_reportFailures; // logs a failing poll once
    std::optional<qint64> m_lastPollMs;       // monotonic; none: never
    std::optional<qint64> m_popoverClosedMs;  // when it last closed itself
    int m_outputGeneration = 0;
    std::function<void()> m_onFalve;
    std::function<void()> m_onConnections;
};

} // namespace vantle
