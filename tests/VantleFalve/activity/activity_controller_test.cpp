// The Activity controller over a scripted backend, scripted approvals and a
// manual clock, with offscreen widgets: the poll gate and its single flight,
// the catalog rule, a failed report, the badge it leaves, overlapping output
// previews, the decision hand-off while navigation is blocked, toggle(), and
// an open request's card given the window's height.
#include "VantleFalve/activity/ActivityController.h"
#include "VantleFalve/activity/ActivityView.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "VantleFalve/decisions/DecisionView.h"
#include "platform/Clock.h"
#include "platform/StatusItem.h"
#include "platform/TimerPrecision.h"
#include "activity_fixtures.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>

using namespace vantle;
using namespace activityfixtures;
using namespace std::chrono_literals;

namespace {

// Holds every call until the test answers it.
class ScriptedBackend final : public ActivityBackend {
public:
    std::deque<Completion<QList<FalveProject>>> projects;
    std::deque<Completion<ActivityResponse>> reports;
    std::deque<std::pair<QString, Completion<ActivityOutputPreview>>> outputs;
    int projectCalls = 0;

    void fetchProjects(Completion<QList<FalveProject>> done) override
    {
        ++projectCalls;
        projects.push_back(std::move(done));
    }
    void fetchActivity(Completion<ActivityResponse> done) override
    {
        shownWith.push_back(std::nullopt);
        reports.push_back(std::move(done));
    }
    void fetchActivityAfter(const ActivityResponse& last, Completion<ActivityResponse> done) override
    {
        shownWith.push_back(last.generated_at);
        reports.push_back(std::move(done));
    }
    void fetchOutput(const QString& assetId, Completion<ActivityOutputPreview> done) override
    {
        outputs.emplace_back(assetId, std::move(done));
    }
    // Per report asked for: the stamp of the report it was asked with.
    QList<std::optional<QString>> shownWith;
};

template <class Q, class V> void answer(Q& queue, V value)
{
    ASSERT_FALSE(queue.empty());
    auto done = std::move(queue.front());
    queue.pop_front();
    done(std::move(value));
}

class ActivityControllerTest : public ::testing::Test {
protected:
    ActivityControllerTest()
    {
        ActivityController::Options options;
        options.backend = &backend;
        options.clock = &clock;
        options.isAppActive = [this] { return appActive; };
        options.openUrl = [this](const QUrl& url) { opened << url; };
        InlineDecisionsModel::Operations ops;
        ops.fetch = [this](InlineDecisionsModel::Completion<QList<ApprovalCard>> done) {
            ++approvalFetches;
            done(approvals);
        };
        ops.approve = [](const QString&, qint64, const QString&, InlineDecisionsModel::Completion<void> done) {
            done({});
        };
        ops.reject = [](const QString&, const QString&, qint64, const QString&,
                        InlineDecisionsModel::Completion<void> done) { done({}); };
        ops.dismiss = [](const QList<DecisionNavigation::ApprovalRequest>&,
                         InlineDecisionsModel::Completion<void> done) { done({}); };
        options.decisionOperations = ops;
        controller = std::make_unique<ActivityController>(options);
    }

    // Answers the running poll: catalog (when asked), approvals, report.
    void finishPoll(std::expected<ActivityResponse, QString> report, QList<FalveProject> catalog = {sample()})
    {
        if (!backend.projects.empty())
            answer(backend.projects, std::expected<QList<FalveProject>, QString>(catalog));
        answer(backend.reports, std::move(report));
    }

    static FalveProject sample() { return FalveProject{"p1", "Project one", "/p1", {}, {}}; }
    QDateTime now() const { return clock.now(); }

    ManualClock clock;
    ScriptedBackend backend;
    ScriptedStatusItem statusItem;
    bool appActive = true;
    int approvalFetches = 0;
    InlineDecisionsModel::Result<QList<ApprovalCard>> approvals = QList<ApprovalCard>{};
    QList<QUrl> opened;
    std::unique_ptr<ActivityController> controller;
};

} // namespace

TEST_F(ActivityControllerTest, PollsOneAtATimeFetchingTheCatalogOnlyWhenForcedOrEmpty)
{
    controller->start(statusItem);
    // Before any answer: unknown.
    EXPECT_EQ(statusItem.badge(), "?");
    EXPECT_EQ(statusItem.toolTip(), "VANTLE activity stale");
    EXPECT_TRUE(controller->isPolling());
    EXPECT_EQ(backend.projectCalls, 1);

    // A request while the poll runs is dropped, forced or not; nothing queues.
    controller->poll(true);
    controller->toggle(); // opens the popover, whose forced poll is dropped too
    EXPECT_TRUE(controller->popoverShown());
    // The decisions are refreshed once the catalog is in, then the report
    // is asked for (the decisions list also refreshes when it appears).
    const int fetchesBefore = approvalFetches;
    EXPECT_TRUE(backend.reports.empty());
    answer(backend.projects, std::expected<QList<FalveProject>, QString>(QList<FalveProject>{sample()}));
    EXPECT_EQ(approvalFetches, fetchesBefore + 1);
    EXPECT_EQ(backend.reports.size(), 1u);
    answer(backend.reports, std::expected<ActivityResponse, QString>(report(now(), 2, {})));
    EXPECT_FALSE(controller->isPolling());
    EXPECT_EQ(backend.projectCalls, 1);
    EXPECT_TRUE(backend.reports.empty());
    EXPECT_EQ(statusItem.badge(), "2");
    EXPECT_EQ(controller->model().projectCatalog().size(), 1);
    controller->toggle();
    EXPECT_FALSE(controller->popoverShown());

    // Timer ticks: 4.9 s after the start of the last poll nothing runs; at
    // 5.0 s one does, without a catalog request since the catalog is full.
    clock.advance(4900ms);
    EXPECT_FALSE(controller->isPolling());
    clock.advance(100ms);
    EXPECT_TRUE(controller->isPolling());
    EXPECT_EQ(backend.projectCalls, 1);
    // The first report was asked for alone; the next one with the report
    // shown, for the client to compare with as it decodes.
    EXPECT_EQ(backend.shownWith, (QList<std::optional<QString>>{std::nullopt, controller->model().response()->generated_at}));
    answer(backend.reports, std::expected<ActivityResponse, QString>(report(now(), 0, {})));

    // Inactive with no surface on screen: only every 15 s.
    appActive = false;
    clock.advance(10s);
    EXPECT_FALSE(controller->isPolling());
    clock.advance(5s);
    EXPECT_TRUE(controller->isPolling());
    answer(backend.reports, std::expected<ActivityResponse, QString>(report(now(), 0, {})));

    // A forced poll asks for the catalog again; a failed catalog is kept and
    // the poll goes on.
    controller->poll(true);
    EXPECT_EQ(backend.projectCalls, 2);
    answer(backend.projects, std::expected<QList<FalveProject>, QString>(std::unexpected(QString("down"))));
    EXPECT_EQ(controller->model().projectCatalog().size(), 1);
    answer(backend.reports, std::expected<ActivityResponse, QString>(report(now(), 0, {})));
}

TEST_F(ActivityControllerTest, AnEmptyCatalogIsFetchedAtEveryPollUntilFilled)
{
    controller->start(statusItem);
    finishPoll(report(now(), 0, {}), {});
    ASSERT_TRUE(controller->model().projectCatalog().isEmpty());
    clock.advance(5s);
    EXPECT_EQ(backend.projectCalls, 2);
    finishPoll(report(now(), 0, {}), {sample()});
    clock.advance(5s);
    EXPECT_EQ(backend.projectCalls, 2);
    finishPoll(report(now(), 0, {}));
}

TEST_F(ActivityControllerTest, AFailedRefreshKeepsTheLastReportAndShowsTheError)
{
    controller->start(statusItem);
    finishPoll(report(now(), 1, {job("a", "running", "Working")}));
    EXPECT_EQ(statusItem.badge(), "1");
    EXPECT_EQ(statusItem.toolTip(),
              "VANTLE: 1 reported active tasks, 0 recent decisions. Other chats may be working.");

    controller->poll(true);
    finishPoll(std::unexpected(QString("Can't reach the VANTLE server. Connection refused")));
    ASSERT_TRUE(controller->model().response());
    EXPECT_EQ(controller->model().response()->items.size(), 1);
    EXPECT_EQ(controller->model().connectionError(), "Can't reach the VANTLE server. Connection refused");
    EXPECT_EQ(statusItem.badge(), "?");
    EXPECT_EQ(statusItem.toolTip(), "VANTLE activity unavailable");

    // The approvals fail while the report is fine: unknown, but stale.
    approvals = std::unexpected(VantleAPIError::http(500, "broken"));
    controller->poll(true);
    finishPoll(report(now(), 1, {}));
    EXPECT_FALSE(controller->model().connectionError());
    EXPECT_EQ(statusItem.badge(), "?");
    EXPECT_EQ(statusItem.toolTip(), "VANTLE activity stale");
}

TEST_F(ActivityControllerTest, OnlyTheLatestOutputPreviewLands)
{
    ActivityViewModel& model = controller->model();
    controller->showOutput(ActivityOutput{"Notes", std::nullopt});
    EXPECT_TRUE(backend.outputs.empty());
    EXPECT_FALSE(model.outputTitle());

    controller->showOutput(ActivityOutput{"First", QStringLiteral("one")});
    controller->showOutput(ActivityOutput{"Second", QStringLiteral("two")});
    ASSERT_EQ(backend.outputs.size(), 2u);
    EXPECT_EQ(model.outputTitle(), "Second");
    EXPECT_TRUE(model.loadingOutput());

    // The first ends first: dropped, and the sheet still loads the second.
    auto first = std::move(backend.outputs.front().second);
    auto second = std::move(backend.outputs.back().second);
    first(ActivityOutputPreview::text("first text"));
    EXPECT_TRUE(model.loadingOutput());
    EXPECT_FALSE(model.outputText());
    second(std::unexpected(QString("Output preview unavailable")));
    EXPECT_FALSE(model.loadingOutput());
    EXPECT_EQ(model.outputError(), "Output preview unavailable");

    // A third, whose image arrives after a fourth's text: the text stays.
    controller->showOutput(ActivityOutput{"Third", QStringLiteral("three")});
    controller->showOutput(ActivityOutput{"Fourth", QStringLiteral("four")});
    EXPECT_FALSE(model.outputError());
    auto fourth = std::move(backend.outputs.back().second);
    auto third = std::move(backend.outputs[backend.outputs.size() - 2].second);
    fourth(ActivityOutputPreview::text("fourth text"));
    QImage image(4, 4, QImage::Format_RGB32);
    third(ActivityOutputPreview::image(image));
    EXPECT_EQ(model.outputText(), "fourth text");
    EXPECT_TRUE(model.outputImage().isNull());
    EXPECT_EQ(model.outputTitle(), "Fourth");
}

TEST_F(ActivityControllerTest, ShowDecisionsNavigatesUnlessBlockedAndAlwaysShowsThePinnedWindow)
{
    ActivityViewModel& model = controller->model();
    InlineDecisionsModel& decisions = controller->decisions();
    model.setSection(ActivitySection::finished);
    model.setProjectFilter(QStringLiteral("p1"));
    model.setSelectedItemID(QStringLiteral("a"));

    // A note being typed keeps everything where it is.
    decisions.decision().setNote(QStringLiteral("half a thought"));
    ASSERT_TRUE(decisions.navigationBlocked());
    controller->showDecisions(QStringLiteral("t1"));
    EXPECT_EQ(model.section(), ActivitySection::finished);
    EXPECT_EQ(model.projectFilter(), "p1");
    EXPECT_EQ(model.selectedItemID(), "a");
    EXPECT_FALSE(decisions.selectedTaskID());
    ASSERT_TRUE(controller->window());
    EXPECT_TRUE(controller->windowVisible());
    EXPECT_TRUE(model.keepVisible());
    QCoreApplication::processEvents(); // the views follow the model once per turn
    EXPECT_EQ(controller->windowView()->pinText(), "Unpin");
    EXPECT_EQ(controller->popoverView()->pinText(), "Keep visible");

    decisions.decision().setNote(QString());
    controller->showDecisions(QStringLiteral("t1"));
    EXPECT_EQ(model.section(), ActivitySection::needsYou);
    EXPECT_FALSE(model.projectFilter());
    EXPECT_FALSE(model.selectedItemID());
    EXPECT_EQ(decisions.selectedTaskID(), "t1");
}

TEST_F(ActivityControllerTest, ToggleHidesAVisibleWindowAndOtherwiseFlipsThePopover)
{
    // Without a status item nothing opens.
    controller->toggle();
    EXPECT_FALSE(controller->popoverShown());

    controller->start(statusItem);
    finishPoll(report(now(), 0, {}));
    controller->toggle();
    EXPECT_TRUE(controller->popoverShown());
    EXPECT_TRUE(controller->isPolling()); // opening it forces a poll
    finishPoll(report(now(), 0, {}));

    // The window, pinned, hides on the next toggle; the popover stays shut.
    controller->showWindow(true);
    EXPECT_FALSE(controller->popoverShown());
    EXPECT_TRUE(controller->windowVisible());
    finishPoll(report(now(), 0, {}));
    controller->toggle();
    EXPECT_FALSE(controller->windowVisible());
    EXPECT_FALSE(controller->popoverShown());
    // Hiding leaves it pinned; an unpinned show keeps that.
    controller->showWindow(false);
    EXPECT_TRUE(controller->model().keepVisible());
    finishPoll(report(now(), 0, {}));
    EXPECT_TRUE(controller->windowFloats());
    controller->viewKeepVisible();
    EXPECT_FALSE(controller->model().keepVisible());
    EXPECT_FALSE(controller->windowFloats());
    EXPECT_TRUE(controller->windowVisible());

    // A chat link closes the window unless it is pinned.
    controller->viewChat(QUrl("codex://threads/x"));
    EXPECT_FALSE(controller->windowVisible());
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(ActivityControllerTest, KeepVisibleBeforeAnyWindowChangesNothing)
{
    controller->viewKeepVisible();
    EXPECT_FALSE(controller->model().keepVisible());
    EXPECT_FALSE(controller->window());
}

TEST_F(ActivityControllerTest, TheOutputSheetFollowsTheModelAndItsDismissalClearsTheTitle)
{
    controller->showWindow(false);
    controller->showOutput(ActivityOutput{"Notes & <b>plans</b>", QStringLiteral("n1")});
    QCoreApplication::processEvents();
    QDialog* sheet = controller->windowView()->outputSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // The server's label is shown as it is, never as markup.
    bool titled = false;
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        titled = titled || label->text() == "Notes & <b>plans</b>";
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_TRUE(titled);
    ASSERT_EQ(backend.outputs.size(), 1u);
    EXPECT_EQ(backend.outputs.front().first, "n1");
    backend.outputs.front().second(ActivityOutputPreview::text("line one"));
    QCoreApplication::processEvents();
    auto* text = sheet->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), "line one");

    sheet->reject(); // Escape, "Done" or the window manager
    EXPECT_FALSE(controller->model().outputTitle());
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ActivityControllerTest, TheNeedsYouListReloadsWhenItComesOnScreenNotAtEveryChange)
{
    ApprovalCard card;
    card.id = QStringLiteral("t1");
    card.title = QStringLiteral("Ship it");
    card.lane = QStringLiteral("product");
    card.updatedAt = stamp(now().addSecs(-60));
    card.createdAt = card.updatedAt;
    approvals = QList<ApprovalCard>{card};

    controller->start(statusItem);
    controller->showWindow(false); // dropped poll: one is running
    finishPoll(report(now(), 0, {accessJob("x")}));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    const int settled = approvalFetches;
    EXPECT_GE(settled, 2); // the poll's, and the list's own when it appeared
    EXPECT_EQ(controller->decisions().cards().size(), 1);

    // Polls rebuild the section; the list keeps its place and does not reload.
    controller->poll(true);
    finishPoll(report(now(), 1, {accessJob("x")}));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(approvalFetches, settled + 1);
    EXPECT_EQ(statusItem.badge(), "1 !");
    const QStringList sections = controller->windowView()->sectionTexts();
    EXPECT_EQ(sections.value(0), "Needs you  2"); // one card and one access job
}

TEST_F(ActivityControllerTest, AnInactiveAppPollsEvery5sWhileTheWindowIsOnScreen)
{
    appActive = false;
    controller->start(statusItem);
    finishPoll(report(now(), 0, {}));
    controller->showWindow(false);
    ASSERT_TRUE(controller->windowVisible());
    finishPoll(report(now(), 0, {}));
    clock.advance(5s);
    EXPECT_TRUE(controller->isPolling());
    finishPoll(report(now(), 0, {}));

    // Hidden again, the app still inactive: every 15 s.
    controller->window()->hide();
    clock.advance(5s);
    EXPECT_FALSE(controller->isPolling());
    clock.advance(10s);
    EXPECT_TRUE(controller->isPolling());
    finishPoll(report(now(), 0, {}));
}

TEST_F(ActivityControllerTest, TheOutputPreviewKeepsItsPlaceAcrossPolls)
{
    controller->start(statusItem);
    finishPoll(report(now(), 0, {job("1", "running", "Working")}));
    controller->showWindow(false);
    finishPoll(report(now(), 0, {job("1", "running", "Working")}));
    controller->showOutput(ActivityOutput{"log.txt", QStringLiteral("log")});
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines << QStringLiteral("line %1 of the log").arg(i);
    ASSERT_EQ(backend.outputs.size(), 1u);
    backend.outputs.front().second(ActivityOutputPreview::text(lines.join('\n')));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QDialog* sheet = controller->windowView()->outputSheet();
    ASSERT_TRUE(sheet);
    QPlainTextEdit* text = sheet->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(text);
    text->verticalScrollBar()->setValue(300);
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(7000);
    cursor.setPosition(7100, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    text->verticalScrollBar()->setValue(300);

    // Polls with other reports come and go; the reader stays where they were.
    for (int round = 0; round < 3; ++round) {
        clock.advance(5s);
        ASSERT_TRUE(controller->isPolling());
        finishPoll(report(now(), round, {job("1", "running", "Working"), job(QString::number(round + 2), "done", "Done")}));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(sheet->findChild<QPlainTextEdit*>(), text);
    EXPECT_EQ(text->verticalScrollBar()->value(), 300);
    EXPECT_EQ(text->textCursor().selectionStart(), 7000);
    EXPECT_EQ(text->textCursor().selectionEnd(), 7100);

    // Another output replaces the text.
    controller->showOutput(ActivityOutput{"other.txt", QStringLiteral("other")});
    backend.outputs.back().second(ActivityOutputPreview::text("other text"));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(sheet->findChild<QPlainTextEdit*>());
    EXPECT_EQ(sheet->findChild<QPlainTextEdit*>()->toPlainText(), "other text");
}

namespace {

// Real timers on a clock that runs `factor` times faster than the wall, so
// the 5 s cadence is seen with real timer ticks in a second each.
class FastTimer final : public ClockTimer {
public:
    FastTimer(int factor, QObject* parent) : ClockTimer(parent), m_factor(factor), m_timer(this)
    {
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(std::chrono::milliseconds interval) override
    {
        m_timer.setTimerType(isPrecise(*this) ? Qt::PreciseTimer : Qt::CoarseTimer);
        m_timer.start(int(interval.count() / m_factor));
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    void setSingleShot(bool singleShot) override { m_timer.setSingleShot(singleShot); }
    bool isSingleShot() const override { return m_timer.isSingleShot(); }

private:
    int m_factor;
    QTimer m_timer;
};

class FastClock final : public Clock {
public:
    explicit FastClock(int factor) : m_factor(factor) { m_elapsed.start(); }
    QDateTime now() const override { return m_start.addMSecs(m_elapsed.elapsed() * m_factor); }
    qint64 monotonicMs() const override { return 1000000000 + m_elapsed.nsecsElapsed() * m_factor / 1000000; }
    std::unique_ptr<ClockTimer> createTimer(QObject* parent) override
    {
        return std::make_unique<FastTimer>(m_factor, parent);
    }

private:
    int m_factor;
    QElapsedTimer m_elapsed;
    QDateTime m_start = QDateTime::currentDateTimeUtc();
};

// Answers every call at once with an empty report made now.
class InstantBackend final : public ActivityBackend {
public:
    explicit InstantBackend(Clock& clock) : m_clock(clock) {}
    QList<qint64> reportCalls; // the clock's milliseconds at each report request

    void fetchProjects(Completion<QList<FalveProject>> done) override { done(QList<FalveProject>{}); }
    void fetchActivity(Completion<ActivityResponse> done) override
    {
        reportCalls << m_clock.monotonicMs();
        done(report(m_clock.now(), 0, {}));
    }
    void fetchOutput(const QString&, Completion<ActivityOutputPreview> done) override
    {
        done(std::unexpected(QStringLiteral("none")));
    }

private:
    Clock& m_clock;
};

} // namespace

TEST(ActivityControllerCadence, PollsEvery5sWithARealTimer)
{
    // 4x: ticks every 1.25 s, an interval the system may move by 5% for a
    // timer that is not precise.
    FastClock fast(4);
    InstantBackend backend(fast);
    ActivityController::Options options;
    options.backend = &backend;
    options.clock = &fast;
    options.isAppActive = [] { return true; };
    InlineDecisionsModel::Operations ops;
    ops.fetch = [](InlineDecisionsModel::Completion<QList<ApprovalCard>> done) { done(QList<ApprovalCard>{}); };
    options.decisionOperations = ops;
    ActivityController controller(options);
    ScriptedStatusItem item;
    controller.start(item);
    // The first poll at the start, then one per tick: 5 timer polls.
    ASSERT_WAIT_TRUE(backend.reportCalls.size() >= 6, 14000) << backend.reportCalls.size() << " polls";
    controller.stop();
    for (int i = 1; i < backend.reportCalls.size(); ++i) {
        const qint64 gap = backend.reportCalls.at(i) - backend.reportCalls.at(i - 1);
        EXPECT_GE(gap, 4900) << "poll " << i;
        EXPECT_LE(gap, 5500) << "poll " << i << ": a tick was dropped";
    }
}

TEST_F(ActivityControllerTest, FixedWindowsOfferNoMaximiseAndStayTheirSize)
{
    controller->showWindow(false);
    QWidget* window = controller->window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const QSize fitted = window->size();
    controller->showOutput(ActivityOutput{"notes.txt", QStringLiteral("n1")});
    QCoreApplication::processEvents();
    QDialog* sheet = controller->windowView()->outputSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(sheet->minimumSize(), sheet->maximumSize());

    // A window manager that maximises or fills the screen anyway is undone.
    for (QWidget* fixed : {window, static_cast<QWidget*>(sheet)}) {
        fixed->setWindowState(Qt::WindowFullScreen);
        EXPECT_WAIT_EQ(int(fixed->windowState()), int(Qt::WindowNoState), 2000);
        fixed->setWindowState(Qt::WindowMaximized);
        EXPECT_WAIT_EQ(int(fixed->windowState()), int(Qt::WindowNoState), 2000);
    }
    EXPECT_EQ(window->size(), fitted);
    EXPECT_EQ(sheet->size(), QSize(520, 420));
}

TEST_F(ActivityControllerTest, TheWindowFitsItsScreenAndAnOpenRequestsButtonsAreInSight)
{
    // Run twice: on the default offscreen screen, where the 620-point panel
    // fits, and as activity_window_small_screen_test on a 1280 x 800 screen
    // at a scale factor of 1.5 (853 x 533 points), where it does not: there
    // the window is as high as the screen allows, and the panel with it.
    ApprovalCard card;
    card.id = QStringLiteral("t1");
    card.title = QStringLiteral("Publish the release notes");
    card.lane = QStringLiteral("ops");
    card.projectId = QStringLiteral("p1");
    card.updatedAt = stamp(now().addSecs(-600));
    card.createdAt = card.updatedAt;
    card.presentation = ApprovalPresentation{{QStringLiteral("Drafted the notes"), QStringLiteral("Checked links")},
                                             {QStringLiteral("Publish the notes")}, {}, false, {}};
    approvals = QList<ApprovalCard>{card};
    controller->start(statusItem);
    finishPoll(report(now(), 0, {}));
    controller->showWindow(false);
    QWidget* window = controller->window();
    ASSERT_TRUE(window);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << "window " << frame.height() << " high at y " << frame.y()
                                      << ", screen area " << area.height() << " high";
    ActivityView* view = controller->windowView();
    const bool fits = area.height() - (frame.height() - window->height()) >= ActivityView::viewSize.height();
    SCOPED_TRACE(fits ? "a screen with room" : "a small screen");
    if (fits) {
        EXPECT_EQ(window->size(), ActivityView::viewSize);
        EXPECT_EQ(view->size(), ActivityView::viewSize);
    } else {
        EXPECT_LT(window->height(), ActivityView::viewSize.height());
        EXPECT_LE(view->width(), window->width());
        EXPECT_GE(view->width(), ActivityView::viewSize.width() - 1);
    }

    // In sight without scrolling: the footer, and an open request's buttons.
    const auto inSight = [window](QWidget* widget) {
        return widget && widget->isVisible()
            && window->rect().contains(QRect(widget->mapTo(window, QPoint()), widget->size()));
    };
    EXPECT_TRUE(inSight(view->findChild<QAbstractButton*>(QStringLiteral("activity-refresh"))));
    controller->showDecisions(QStringLiteral("t1"));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    auto* shown = view->findChild<DecisionView*>();
    ASSERT_TRUE(shown && shown->isVisible());
    for (QAbstractButton* button : {shown->approveButton(), shown->sendBackButton(), shown->laterButton()})
        EXPECT_TRUE(inSight(button)) << button->text().toStdString() << " at y "
                                     << button->mapTo(window, QPoint()).y() << " in a window "
                                     << window->height() << " high";
}

TEST_F(ActivityControllerTest, AnOpenRequestShowsItsDisclosureWithoutScrolling)
{
    ApprovalCard card;
    card.id = QStringLiteral("t1");
    card.title = QStringLiteral("Rotate the staging database credentials");
    card.lane = QStringLiteral("ops");
    card.projectId = QStringLiteral("p1");
    card.createdBy = QStringLiteral("codex-1");
    card.updatedAt = stamp(now().addSecs(-600));
    card.createdAt = card.updatedAt;
    card.presentation = ApprovalPresentation{{QStringLiteral("Drafted the notes"), QStringLiteral("Checked the build")},
                                             {QStringLiteral("Publish the notes")},
                                             {},
                                             true,
                                             {}};
    approvals = QList<ApprovalCard>{card};

    controller->start(statusItem);
    controller->showWindow(true);
    finishPoll(report(now(), 0, {}));
    controller->showDecisions(QStringLiteral("t1"));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    ActivityView* view = controller->windowView();
    ASSERT_EQ(view->size(), QSize(440, 620));
    auto* shown = view->findChild<DecisionView*>();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->isVisible());
    ASSERT_EQ(shown->hintText(), "Open the full request before approving.");

    // The disclosure that enables Approve is in sight, not under the fold
    // of a small pane.
    auto* area = qobject_cast<QScrollArea*>(shown->detailArea());
    ASSERT_TRUE(area);
    const QRect disclosure(shown->disclosureButton()->mapTo(area->viewport(), QPoint()),
                           shown->disclosureButton()->size());
    EXPECT_TRUE(area->viewport()->rect().contains(disclosure))
        << "disclosure at y " << disclosure.y() << ", pane " << area->viewport()->height() << " high";
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);

    // The section row made way for it, and is back with the list.
    const auto sectionShown = [view] {
        for (QAbstractButton* b : view->findChildren<QAbstractButton*>())
            if (b->text().startsWith(QStringLiteral("Needs you")))
                return b->isVisible();
        return false;
    };
    EXPECT_FALSE(sectionShown());
    // So did its gap and rule: the request's own header row follows the
    // window's header directly.
    EXPECT_FALSE(view->sectionDivider()->isVisible());
    controller->decisions().select(std::nullopt);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(sectionShown());
    EXPECT_TRUE(view->sectionDivider()->isVisible());
}

TEST_F(ActivityControllerTest, ARequestOpenedFromANotificationNamesItsProject)
{
    ApprovalCard card;
    card.id = QStringLiteral("t1");
    card.title = QStringLiteral("Rotate the staging database credentials");
    card.lane = QStringLiteral("ops");
    card.projectId = QStringLiteral("p1");
    card.updatedAt = stamp(now().addSecs(-300));
    card.createdAt = card.updatedAt;
    card.presentation = ApprovalPresentation{{}, {QStringLiteral("Rotate")}, {}, false, {}};
    approvals = QList<ApprovalCard>{card};

    // The catalog is in; no window was ever made. "Review" on the
    // notification (or a vantle-decision URL) opens the request in a fresh
    // window.
    controller->start(statusItem);
    finishPoll(report(now(), 0, {}));
    ASSERT_FALSE(controller->window());
    controller->showDecisions(QStringLiteral("t1"));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    auto* shown = controller->windowView()->findChild<DecisionView*>();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->metaLabel());
    EXPECT_TRUE(shown->metaLabel()->text().startsWith(QStringLiteral("Project one \u00b7 ")))
        << shown->metaLabel()->text().toStdString();

    // The next poll's report leaves it so.
    clock.advance(5s);
    finishPoll(report(now(), 0, {}));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    shown = controller->windowView()->findChild<DecisionView*>();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->metaLabel()->text().startsWith(QStringLiteral("Project one \u00b7 ")));
}
