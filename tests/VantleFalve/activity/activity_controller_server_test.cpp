// The Activity controller with the server client's calls, against a loopback
// server: while nothing shows the report, it is held packed and the status
// item reads its figures; a window that opens lists its jobs at once, and
// polls while it is shown hold the report decoded again.
#include "VantleFalve/activity/ActivityController.h"
#include "VantleFalve/activity/ActivityView.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "VantleFalve/activity/JobListModel.h"
#include "VantleFalve/activity/JobListView.h"
#include "platform/StatusItem.h"
#include "../decisions/approvals_server_environment.h"
#include "activity_fixtures.h"
#include "support/Wait.h"

#include <QJsonDocument>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace vantle;
using namespace activityfixtures;
using vantle::test::TestHttpServer;

namespace {

class ControllerAgainstServer : public vantle::test::ApprovalsServerEnvironment {
protected:
    void SetUp() override
    {
        server->clearRoutes();
        server->clearRecords();
        server->route("GET", "/api/projects", TestHttpServer::json(200, R"({"projects": []})"));
        server->route("GET", "/api/approvals", TestHttpServer::json(200, R"({"approvals": []})"));
        server->route("GET", "/api/activity", [this](const TestHttpServer::Request&) {
            return TestHttpServer::json(200, activityBody);
        });
        ActivityController::Options options;
        options.isAppActive = [] { return false; };
        controller = std::make_unique<ActivityController>(options);
    }

    // Starts a forced poll and waits for its end.
    void pollOnce()
    {
        controller->poll(true);
        ASSERT_TRUE(controller->isPolling());
        ASSERT_WAIT_TRUE(!controller->isPolling(), 10000);
    }
    static QByteArray bodyOf(const QJsonArray& jobs)
    {
        return QJsonDocument(reportObject(QDateTime::currentDateTimeUtc(), 0, jobs)).toJson();
    }
    QString firstJobInSight() const
    {
        JobListView* list = controller->windowView()->jobList();
        return list->indexAt(QPoint(1, 1)).data(JobListModel::JobIdRole).toString();
    }
    QStringList listedJobs() const
    {
        QStringList ids;
        for (const JobListModel::Row& row : controller->windowView()->jobList()->jobs()->rows()) {
            if (row.kind == JobListModel::Kind::Job)
                ids << row.item.id;
        }
        return ids;
    }

    // Two running jobs, one waiting for access, one for a decision that no
    // card lists, one finished.
    QByteArray activityBody = QJsonDocument(reportObject(QDateTime::currentDateTimeUtc(), 2,
                                                         {job("r1", "running", "Working"), accessJob("x"),
                                                          job("r2", "running", "Working"), decisionJob("d", "t9"),
                                                          job("f", "done", "Done")}))
                                  .toJson();
    ScriptedStatusItem statusItem;
    std::unique_ptr<ActivityController> controller;
};

} // namespace

TEST_F(ControllerAgainstServer, AReportNothingShowsIsHeldPackedAndOpensAtOnce)
{
    const auto decoded = ActivityResponse::decodeBody(activityBody);
    ASSERT_TRUE(decoded);
    controller->start(statusItem);
    ASSERT_WAIT_TRUE(!controller->isPolling(), 10000);
    ActivityViewModel& model = controller->model();

    // Closed: only the figures and the packed body are held.
    EXPECT_FALSE(model.holdsDecodedResponse());
    ASSERT_TRUE(model.reportFigures());
    EXPECT_EQ(*model.reportFigures(), decoded->figures());
    EXPECT_EQ(model.reportFigures()->waitingForAccess, 1);
    EXPECT_EQ(statusItem.badge(), "2 !");
    EXPECT_EQ(statusItem.toolTip(), "VANTLE: 2 reported active tasks, 0 recent decisions. Other chats may be working.");

    // The window lists the report's jobs as it opens, before its own poll
    // has answered; that poll, with the window shown, keeps it decoded.
    model.setSection(ActivitySection::working);
    controller->showWindow();
    ASSERT_TRUE(controller->isPolling());
    EXPECT_TRUE(model.holdsDecodedResponse());
    EXPECT_EQ(model.response()->items, decoded->items);
    EXPECT_EQ(listedJobs(), (QStringList{"r1", "r2"}));
    ASSERT_WAIT_TRUE(!controller->isPolling(), 10000);
    EXPECT_TRUE(model.holdsDecodedResponse());

    // Closed again: the next report is packed, and the badge is unchanged.
    controller->window()->close();
    pollOnce();
    EXPECT_FALSE(model.holdsDecodedResponse());
    EXPECT_EQ(statusItem.badge(), "2 !");

    // A body that does not read keeps the last report, packed, and the
    // window still opens on it.
    activityBody = R"({"generated_at": "x", "items": 3})";
    pollOnce();
    EXPECT_TRUE(model.connectionError());
    EXPECT_EQ(statusItem.badge(), "?");
    EXPECT_EQ(statusItem.toolTip(), "VANTLE activity unavailable");
    EXPECT_FALSE(model.holdsDecodedResponse());
    ASSERT_TRUE(model.reportFigures());
    EXPECT_EQ(model.reportFigures()->jobs, 5);
    controller->showWindow();
    EXPECT_EQ(model.response()->items, decoded->items);
    ASSERT_WAIT_TRUE(!controller->isPolling(), 10000);
}

// A window closed while its list was scrolled lets go of the list's jobs
// once the report is packed, and shows the same place when it opens again.
TEST_F(ControllerAgainstServer, AClosedWindowHoldsNoJobsAndOpensAtTheSamePlace)
{
    QJsonArray jobs;
    for (int i = 0; i < 40; ++i)
        jobs.append(job(QStringLiteral("j%1").arg(i), "running", "Working"));
    activityBody = bodyOf(jobs);
    controller->start(statusItem);
    ASSERT_WAIT_TRUE(!controller->isPolling(), 10000);
    controller->model().setSection(ActivitySection::working);
    controller->showWindow();
    ASSERT_WAIT_TRUE(!controller->isPolling(), 10000);
    JobListView* list = controller->windowView()->jobList();
    ASSERT_EQ(listedJobs().size(), 40);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    const QString place = firstJobInSight();
    ASSERT_FALSE(place.isEmpty());
    ASSERT_NE(place, "j0");

    controller->window()->close();
    pollOnce();
    EXPECT_FALSE(controller->model().holdsDecodedResponse());
    EXPECT_TRUE(listedJobs().isEmpty());

    controller->showWindow();
    EXPECT_EQ(listedJobs().size(), 40);
    EXPECT_EQ(firstJobInSight(), place);
    ASSERT_WAIT_TRUE(!controller->isPolling(), 10000);
    EXPECT_EQ(firstJobInSight(), place);
}
