// The Activity view at work (offscreen widgets): a poll that changes nothing
// on screen touches no widget, a changed job changes only its row, a hidden
// view waits until it is shown, the job lists are painted rows rather than
// widgets per job, the help list keeps to 180 pt, and the server's texts are
// shown literally everywhere.
#include "VantleFalve/activity/ActivityView.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "VantleFalve/activity/JobListView.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "platform/Clock.h"
#include "activity_fixtures.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantle;
using namespace activityfixtures;
using namespace std::chrono_literals;

namespace {

InlineDecisionsModel::Operations noServer()
{
    InlineDecisionsModel::Operations ops;
    ops.fetch = [](InlineDecisionsModel::Completion<QList<ApprovalCard>> done) { done(QList<ApprovalCard>{}); };
    ops.approve = [](const QString&, qint64, const QString&, InlineDecisionsModel::Completion<void> done) {
        done({});
    };
    ops.reject = [](const QString&, const QString&, qint64, const QString&,
                    InlineDecisionsModel::Completion<void> done) { done({}); };
    ops.dismiss = [](const QList<DecisionNavigation::ApprovalRequest>&, InlineDecisionsModel::Completion<void> done) {
        done({});
    };
    return ops;
}

QJsonArray runningJobs(int count, const QString& changedId = {})
{
    QJsonArray items;
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(i);
        QJsonObject extra;
        if (id == changedId)
            extra.insert("title", "A new title for " + id);
        items.append(job(id, "running", "Working", extra));
    }
    return items;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class ActivityViewWork : public ::testing::Test {
protected:
    ActivityViewWork() : decisions({}, noServer(), &clock)
    {
        ActivityView::Callbacks callbacks;
        callbacks.onRefresh = [] {};
        view = std::make_unique<ActivityView>(&model, &decisions, callbacks, ActivityView::Preview{}, true, nullptr,
                                              &clock);
    }
    // A poll's answer: the report made now.
    void poll(const QJsonArray& items)
    {
        clock.advance(5s);
        model.setResponse(report(clock.now(), 0, items));
        settle();
    }

    ManualClock clock;
    ActivityViewModel model;
    InlineDecisionsModel decisions;
    std::unique_ptr<ActivityView> view;
};

} // namespace

TEST_F(ActivityViewWork, AnUnchangedPollTouchesNoWidgetAndAChangedJobOnlyItsRow)
{
    model.setSection(ActivitySection::working);
    view->show();
    poll(runningJobs(500));
    JobListView* list = view->jobList();
    ASSERT_TRUE(list);
    ASSERT_EQ(view->content(), list);
    ASSERT_EQ(list->model()->rowCount(), 501); // the introduction and 500 cards
    // Cards are painted rows, not widgets of their own.
    const QList<QWidget*> widgets = view->findChildren<QWidget*>();
    EXPECT_LT(widgets.size(), 120);

    QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
    QSignalSpy layouts(list->model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy changes(list->model(), &QAbstractItemModel::dataChanged);
    poll(runningJobs(500));
    EXPECT_EQ(resets.size() + layouts.size() + changes.size(), 0);
    EXPECT_EQ(view->findChildren<QWidget*>(), widgets);
    EXPECT_EQ(view->content(), list);

    // One job changed in place: only its row is reported.
    poll(runningJobs(500, "7"));
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>().row(), 8);
    EXPECT_EQ(changes.at(0).at(1).value<QModelIndex>().row(), 8);
    EXPECT_EQ(list->rowTexts(8).value(0), "A new title for 7");
    EXPECT_EQ(view->findChildren<QWidget*>(), widgets);
}

TEST_F(ActivityViewWork, ANewJobOnTopKeepsTheReadersPlace)
{
    model.setSection(ActivitySection::working);
    view->show();
    poll(runningJobs(200));
    JobListView* list = view->jobList();
    ASSERT_TRUE(list);
    list->verticalScrollBar()->setValue(2000);
    settle();
    const QModelIndex top = list->indexAt(QPoint(1, 1));
    ASSERT_TRUE(top.isValid());
    const QString topId = top.data(JobListModel::JobIdRole).toString();
    const int topY = list->visualRect(top).top();

    QJsonArray items = runningJobs(200);
    items.prepend(job("new", "running", "Working"));
    poll(items);
    const QModelIndex after = list->indexAt(QPoint(1, 1));
    ASSERT_TRUE(after.isValid());
    EXPECT_EQ(after.data(JobListModel::JobIdRole).toString(), topId);
    EXPECT_EQ(list->visualRect(after).top(), topY);
}

TEST_F(ActivityViewWork, AHiddenViewWaitsUntilItIsShown)
{
    model.setSection(ActivitySection::working);
    view->show();
    poll(runningJobs(10));
    view->hide();
    const int syncs = view->syncCount();
    poll(runningJobs(20));
    poll(runningJobs(30));
    model.setSection(ActivitySection::finished);
    settle();
    EXPECT_EQ(view->syncCount(), syncs);

    view->show();
    settle();
    EXPECT_EQ(view->syncCount(), syncs + 1);
    EXPECT_EQ(view->sectionTexts().value(1), "Working  30");
    EXPECT_EQ(view->jobList()->rowTexts(0).value(0), "Finished work and its results.");
}

TEST_F(ActivityViewWork, TheHelpListKeepsTo180ptWithoutAWidgetPerJob)
{
    view->show();
    QJsonArray items;
    for (int i = 0; i < 300; ++i)
        items.append(accessJob("a" + QString::number(i)));
    poll(items);
    JobListView* help = view->helpList();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->model()->rowCount(), 301); // "Help needed" and one card per job
    EXPECT_EQ(help->rowTexts(0), QStringList{"Help needed"});
    EXPECT_EQ(help->height(), 180);
    EXPECT_LT(view->findChildren<QWidget*>().size(), 200);

    // A single job: the list is as tall as its rows.
    poll(QJsonArray{accessJob("only")});
    EXPECT_LT(help->height(), 180);
    EXPECT_GT(help->height(), 40);
}

TEST_F(ActivityViewWork, ServerTextsAreShownLiterallyEverywhere)
{
    const QString title = "<b>Ship</b> &amp; <i>go</i> & more";
    const QString update = "<a href='https://example.com'>done</a> & checked";
    const QString project = "R&D <u>lab</u>";
    QJsonObject extra{{"title", title}, {"latest_update", update}, {"project_name", project}};
    QJsonObject access = extra;
    access.insert("title", title + " (access)");
    view->show();
    poll(QJsonArray{job("j", "running", "Working", extra), accessJob("a", access)});

    // The help list of the Needs-you section.
    ASSERT_TRUE(view->helpList());
    EXPECT_EQ(view->helpList()->rowTexts(1).value(0), title + " (access)");
    EXPECT_EQ(view->helpList()->rowTexts(1).value(1).left(project.size()), project);

    // The job list.
    model.setSection(ActivitySection::working);
    settle();
    ASSERT_TRUE(view->jobList());
    EXPECT_EQ(view->jobList()->rowTexts(1).value(0), title);
    EXPECT_EQ(view->jobList()->model()->index(1, 0).data(Qt::AccessibleTextRole).toString().left(title.size()), title);

    // The detail: every label is plain text, the title and the update as sent.
    model.setSelectedItemID(QStringLiteral("j"));
    settle();
    QStringList texts;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(title));
    EXPECT_TRUE(texts.contains(update));
}

TEST_F(ActivityViewWork, PastTwentyThousandJobsAChangedPollMeasuresOnlyWhatChanged)
{
    model.setSection(ActivitySection::working);
    view->show();
    poll(runningJobs(20100));
    JobListView* list = view->jobList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->model()->rowCount(), 20101);
    // Laid out again at the width the scroll bar leaves.
    list->setSpacing(list->spacing());
    list->layoutNow();
    const qint64 first = list->measurements();

    // Three jobs changed; the rest are measured already and stay so.
    QJsonArray items = runningJobs(20100);
    for (const int i : {3, 9000, 20050}) {
        QJsonObject changed = items.at(i).toObject();
        changed.insert("title", "Renamed " + QString::number(i));
        items.replace(i, changed);
    }
    poll(items);
    list->layoutNow();
    EXPECT_LE(list->measurements() - first, 3) << "of " << first << " rows measured at first";
    EXPECT_EQ(list->rowTexts(9001).value(0), "Renamed 9000");

    // And an unchanged poll measures nothing.
    const qint64 before = list->measurements();
    poll(items);
    list->layoutNow();
    EXPECT_EQ(list->measurements(), before);
}

TEST(ActivityReportMemory, APolledReportHoldsTheTextsOfTheLastOneOnce)
{
    ManualClock clock;
    ActivityViewModel model;
    model.setResponse(report(clock.now(), 0, runningJobs(50)));
    const ActivityResponse first = *model.response();

    // The same jobs decoded again, one of them changed.
    QJsonArray items = runningJobs(50);
    QJsonObject changed = items.at(7).toObject();
    changed.insert("title", "Renamed");
    items.replace(7, changed);
    model.setResponse(report(clock.now().addSecs(5), 0, items));
    const ActivityResponse now = *model.response();
    ASSERT_EQ(now.items.size(), 50);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        if (i == 7) {
            EXPECT_EQ(now.items.at(i).title, "Renamed");
            EXPECT_NE(now.items.at(i).title.constData(), first.items.at(i).title.constData());
        } else {
            // Not a second copy: the very texts of the last report.
            EXPECT_EQ(now.items.at(i).title.constData(), first.items.at(i).title.constData());
            EXPECT_EQ(now.items.at(i).latest_update.constData(), first.items.at(i).latest_update.constData());
        }
    }
    // An unchanged report again: the whole list is the last one's.
    model.setResponse(report(clock.now().addSecs(10), 0, items));
    EXPECT_EQ(model.response()->items.constData(), now.items.constData());
    // The per-project index holds places, and still gives each project's jobs.
    const QList<ActivityProject> projects = model.response()->projects();
    ASSERT_EQ(projects.size(), 1);
    EXPECT_EQ(projects.at(0).items.size(), 50);
    EXPECT_EQ(projects.at(0).items.at(7).title, "Renamed");
}
