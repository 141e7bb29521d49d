// Two instances on the private session bus: the first owns the name, the
// second forwards its URLs (Open) or a reopen (Activate) to it.
#include "platform/AppInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vantle;

namespace {

const QString kService = QStringLiteral("app.vantle.InstanceTest");

QDBusConnection privateConnection(const QString& name)
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

} // namespace

TEST(AppInstance, SecondLaunchForwardsToFirst)
{
    AppInstance first(kService, privateConnection(QStringLiteral("first")));
    ASSERT_EQ(first.claim(), AppInstance::Role::Primary);
    EXPECT_EQ(first.objectPath(), QStringLiteral("/app/vantle/InstanceTest"));

    AppInstance second(kService, privateConnection(QStringLiteral("second")));
    ASSERT_EQ(second.claim(), AppInstance::Role::Secondary);

    QSignalSpy opened(&first, &AppInstance::openRequested);
    QSignalSpy activated(&first, &AppInstance::activateRequested);
    // forward() waits for the reply in a local event loop, so the first
    // instance can answer from this same thread.
    EXPECT_TRUE(second.forward({QStringLiteral("vantle-decision://review?task=t1"),
                                QStringLiteral("vantle-decision://connect/claude")}));
    ASSERT_TRUE(opened.count() > 0 || opened.wait(3000));
    EXPECT_EQ(opened.at(0).at(0).toStringList(),
              (QStringList{"vantle-decision://review?task=t1", "vantle-decision://connect/claude"}));
    EXPECT_EQ(activated.count(), 0);

    EXPECT_TRUE(second.forward({}));
    ASSERT_TRUE(activated.count() > 0 || activated.wait(3000));
    EXPECT_EQ(opened.count(), 1);
}

TEST(AppInstance, NameIsFreedWhenTheFirstEnds)
{
    {
        AppInstance first(kService, privateConnection(QStringLiteral("a")));
        ASSERT_EQ(first.claim(), AppInstance::Role::Primary);
    }
    AppInstance next(kService, privateConnection(QStringLiteral("b")));
    EXPECT_EQ(next.claim(), AppInstance::Role::Primary);
}

TEST(AppInstance, WithoutBusRunsAlone)
{
    AppInstance alone(kService, QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                              QStringLiteral("nobus")));
    EXPECT_EQ(alone.claim(), AppInstance::Role::Standalone);
    EXPECT_FALSE(alone.forward({QStringLiteral("vantle-decision://review")}));
}

TEST(AppInstance, ALaunchHandsOverToARunningOneAndTakesOverFromOneThatIsEnding)
{
    // A running owner answers: the launch hands over.
    {
        AppInstance running(kService, privateConnection(QStringLiteral("running")));
        ASSERT_EQ(running.claim(), AppInstance::Role::Primary);
        QSignalSpy activated(&running, &AppInstance::activateRequested);
        AppInstance launch(kService, privateConnection(QStringLiteral("launch1")));
        EXPECT_EQ(launch.start({}), AppInstance::Start::HandedOver);
        EXPECT_TRUE(activated.count() > 0 || activated.wait(3000));
    }

    // An owner that is ending answers nothing (here: it holds the name but
    // serves no longer); once it lets the name go, the launch takes it.
    QDBusConnection ending = privateConnection(QStringLiteral("ending"));
    ASSERT_TRUE(ending.registerService(kService));
    QTimer::singleShot(400, [&] { ending.unregisterService(kService); });
    AppInstance launch(kService, privateConnection(QStringLiteral("launch2")));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(launch.start({}, 8000), AppInstance::Start::Run);
    EXPECT_EQ(launch.role(), AppInstance::Role::Primary);
    EXPECT_LT(clock.elapsed(), 4000);

    // A primary that releases its name while still running (it is shutting
    // down) leaves the next launch to run on its own.
    launch.release();
    EXPECT_EQ(launch.role(), AppInstance::Role::Standalone);
    AppInstance next(kService, privateConnection(QStringLiteral("launch3")));
    EXPECT_EQ(next.start({}, 2000), AppInstance::Start::Run);
}

TEST(AppInstance, AnOwnerThatNeitherAnswersNorEndsIsReportedInTime)
{
    QDBusConnection stuck = privateConnection(QStringLiteral("stuck"));
    ASSERT_TRUE(stuck.registerService(kService));
    AppInstance launch(kService, privateConnection(QStringLiteral("waiting")));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(launch.start({QStringLiteral("vantle-decision://review")}, 700), AppInstance::Start::NoAnswer);
    EXPECT_LT(clock.elapsed(), 3000);
    stuck.unregisterService(kService);
}
