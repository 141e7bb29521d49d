// The approval notifier against a notification server on a real session bus:
// posting in server order, no repeat, withdrawal of requests no longer
// pending, routing of clicks and actions, a refused post, escaping for
// servers that read markup, no permission without a server, one poll at a
// time, and ids forgotten when another server takes the name.
#include "VantleFalve/decisions/ApprovalNotifier.h"
#include "platform/Clock.h"
#include "platform/Notifications.h"
#include "support/TestNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;
using vantle::test::TestNotificationServer;
using namespace std::chrono_literals;

namespace {

using Cards = QList<ApprovalCard>;

ApprovalCard approval(const QString& id, QString title = {})
{
    ApprovalCard c;
    c.id = id;
    c.title = title.isEmpty() ? QStringLiteral("Request ") + id : title;
    c.lane = QStringLiteral("ops");
    return c;
}

Cards approvals(const QStringList& ids)
{
    Cards out;
    for (const QString& id : ids)
        out << approval(id);
    return out;
}

struct Fixture {
    QTemporaryDir home;
    TestNotificationServer server;
    FreedesktopNotificationCenter center;
    ManualClock clock;
    Cards pending;
    bool unreachable = false;
    QList<InlineDecisionsModel::Completion<Cards>> held; // while holding
    bool hold = false;
    int fetches = 0;
    QStringList opened;
    std::unique_ptr<ApprovalNotifier> notifier;

    explicit Fixture(QStringList caps = {QStringLiteral("actions"), QStringLiteral("body")})
        : server(caps)
    {
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        EXPECT_TRUE(server.registerOnSessionBus());
        ApprovalNotifier::Parts parts;
        parts.fetch = [this](InlineDecisionsModel::Completion<Cards> done) {
            ++fetches;
            if (hold)
                held << std::move(done);
            else if (unreachable)
                done(std::unexpected(VantleAPIError::serverUnreachable(QStringLiteral("down"))));
            else
                done(pending);
        };
        parts.center = &center;
        parts.open = [this](const QString& id) { opened << id; };
        parts.defaults = Defaults(QStringLiteral("test.notifier"));
        parts.clock = &clock;
        notifier = std::make_unique<ApprovalNotifier>(std::move(parts));
    }

    Defaults defaults() const { return Defaults(QStringLiteral("test.notifier")); }
    QStringList stored() const
    {
        QStringList ids = defaults().stringList(ApprovalNotifier::defaultsKey).value_or(QStringList());
        ids.sort();
        return ids;
    }
    // Runs one poll to its end and lets the bus deliver what it sent.
    void poll(bool start = false)
    {
        QSignalSpy finished(notifier.get(), &ApprovalNotifier::pollFinished);
        if (start)
            notifier->start();
        else
            notifier->pollNow();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
        settle();
    }
    void settle() { QTest::qWait(150); }
    QStringList postedIdentifiers() const
    {
        QStringList ids;
        for (const auto& p : server.posted)
            ids << p.identifier();
        return ids;
    }
};

} // namespace

TEST(ApprovalNotifier, PostsInOrderOnceAndWithdrawsWhatIsNoLongerPending)
{
    Fixture f;
    f.pending = approvals({"a", "b", "c"});
    f.poll(true);
    ASSERT_EQ(f.postedIdentifiers(), (QStringList{"approval-a", "approval-b", "approval-c"}));
    const auto& first = f.server.posted.first();
    EXPECT_EQ(first.summary, ApprovalNotifier::title);
    EXPECT_EQ(first.body, QStringLiteral("Request a\n") + ApprovalNotifier::body);
    EXPECT_EQ(first.actions, (QStringList{"default", "", "REVIEW", "Review"}));
    EXPECT_EQ(f.stored(), (QStringList{"a", "b", "c"}));

    f.poll();
    EXPECT_EQ(f.server.posted.size(), 3); // no repeat

    // b was decided elsewhere.
    f.pending = approvals({"a", "c"});
    f.poll();
    EXPECT_EQ(f.server.closed, QList<quint32>{f.server.posted[1].id});
    EXPECT_EQ(f.stored(), (QStringList{"a", "c"}));
    EXPECT_EQ(f.center.deliveredIdentifiers(), (QStringList{"approval-a", "approval-c"}));

    // The 30 s timer polls again; b pending again is notified again.
    f.pending = approvals({"a", "b", "c"});
    QSignalSpy finished(f.notifier.get(), &ApprovalNotifier::pollFinished);
    f.clock.advance(30s);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
    f.settle();
    EXPECT_EQ(f.postedIdentifiers().mid(3), QStringList{"approval-b"});
}

TEST(ApprovalNotifier, DuplicatesRefusalsAndOthersNotifications)
{
    Fixture f;
    // A notification of ours that is not an approval stays.
    bool posted = false;
    f.center.add(NotificationRequest{QStringLiteral("other-1"), "t", {}, "b", {}, {}, false},
                 [&](std::optional<QString> e) { posted = !e; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted; }, 5000));

    f.pending = approvals({"a", "a", "b"});
    f.server.refuseNext = true; // a's post is refused
    f.poll(true);
    EXPECT_EQ(f.postedIdentifiers(), (QStringList{"other-1", "approval-b"}));
    EXPECT_EQ(f.stored(), (QStringList{"a", "b"})); // refused counts as notified
    f.poll();
    EXPECT_EQ(f.server.posted.size(), 2); // and is not retried
    EXPECT_TRUE(f.server.closed.isEmpty());
    f.pending = {};
    f.poll();
    EXPECT_EQ(f.server.closed, QList<quint32>{f.server.posted[1].id});
    EXPECT_EQ(f.center.deliveredIdentifiers(), QStringList{"other-1"});
}

TEST(ApprovalNotifier, NothingChangesWithoutAServerOrWithoutApprovals)
{
    Fixture f;
    f.defaults().setStringList(ApprovalNotifier::defaultsKey, {"old"});
    f.server.unregister(); // nobody answers GetCapabilities
    f.pending = approvals({"a"});
    f.poll(true);
    EXPECT_TRUE(f.server.posted.isEmpty());
    EXPECT_EQ(f.stored(), QStringList{"old"});

    ASSERT_TRUE(f.server.registerOnSessionBus());
    f.unreachable = true;
    f.poll();
    EXPECT_TRUE(f.server.posted.isEmpty());
    EXPECT_EQ(f.stored(), QStringList{"old"});

    // The first allowed poll notifies what is pending and drops the old id.
    f.unreachable = false;
    f.poll();
    EXPECT_EQ(f.postedIdentifiers(), QStringList{"approval-a"});
    EXPECT_EQ(f.stored(), QStringList{"a"});
}

TEST(ApprovalNotifier, ClicksAndReviewOpenTheDecisionDismissalOpensNothing)
{
    Fixture f;
    f.pending = approvals({"a", "b", "c"});
    f.poll(true);
    ASSERT_EQ(f.server.posted.size(), 3);
    f.server.invokeAction(f.server.posted[0].id, "default");
    f.server.invokeAction(f.server.posted[1].id, "REVIEW");
    f.server.invokeAction(f.server.posted[2].id, "APPROVE");
    f.server.invokeAction(9999, "default"); // not ours
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.opened.size() >= 3; }, 5000));
    f.server.dismiss(f.server.posted[0].id);
    f.settle();
    EXPECT_EQ(f.opened, (QStringList{"a", "b", "c"}));
    // A dismissed notification is not posted again while its request waits.
    f.poll();
    EXPECT_EQ(f.server.posted.size(), 3);
}

TEST(ApprovalNotifier, EscapesTheTitleForServersThatReadMarkup)
{
    {
        Fixture f({QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")});
        f.pending = {approval("a", QStringLiteral("<b>Ship</b> & go"))};
        f.poll(true);
        ASSERT_EQ(f.server.posted.size(), 1);
        EXPECT_TRUE(f.server.posted[0].body.startsWith("&lt;b&gt;Ship&lt;/b&gt; &amp; go\n"));
    }

    Fixture plain;
    plain.pending = {approval("a", QStringLiteral("<b>Ship</b> & go"))};
    plain.poll(true);
    ASSERT_EQ(plain.server.posted.size(), 1);
    EXPECT_TRUE(plain.server.posted[0].body.startsWith("<b>Ship</b> & go\n"));
}

TEST(ApprovalNotifier, OnePollAtATime)
{
    Fixture f;
    f.hold = true;
    f.pending = approvals({"a"});
    f.notifier->start();
    f.clock.advance(30s); // the next firing finds the first poll under way
    f.notifier->pollNow();
    EXPECT_EQ(f.fetches, 1);
    // Both answers of a slow server would otherwise post a twice.
    QSignalSpy finished(f.notifier.get(), &ApprovalNotifier::pollFinished);
    std::exchange(f.held[0], {})(f.pending);
    ASSERT_TRUE(finished.wait(5000));
    f.settle();
    f.notifier->pollNow();
    EXPECT_EQ(f.fetches, 2);
    std::exchange(f.held[1], {})(f.pending);
    f.settle();
    EXPECT_EQ(f.postedIdentifiers(), QStringList{"approval-a"});
}

TEST(ApprovalNotifier, AnotherServersIdsAreNotOurs)
{
    Fixture f;
    f.pending = approvals({"a", "b"});
    f.poll(true);
    ASSERT_EQ(f.server.posted.size(), 2);
    const quint32 firstOfOurs = f.server.posted[0].id;
    const quint32 secondOfOurs = f.server.posted[1].id;

    // The server goes and another takes the name; it numbers from scratch,
    // so its notifications carry the ids ours had.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusServiceWatcher watcher(FreedesktopNotificationCenter::service, bus,
                                QDBusServiceWatcher::WatchForOwnerChange);
    QSignalSpy owners(&watcher, &QDBusServiceWatcher::serviceOwnerChanged);
    f.server.unregister();
    TestNotificationServer other;
    ASSERT_TRUE(other.registerOnSessionBus());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bus.interface()->serviceOwner(FreedesktopNotificationCenter::service).value() != QString(); },
        5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return owners.size() >= 2; }, 5000));
    f.settle();
    EXPECT_TRUE(f.center.deliveredIdentifiers().isEmpty());

    // A click on the new server's own notifications opens nothing of ours.
    other.invokeAction(secondOfOurs, "default");
    other.invokeAction(firstOfOurs, "REVIEW");
    other.dismiss(firstOfOurs);
    f.settle();
    EXPECT_TRUE(f.opened.isEmpty());

    // b decided elsewhere: nothing of the new server's is closed.
    f.pending = approvals({"a", "c"});
    f.poll();
    EXPECT_TRUE(other.closed.isEmpty());
    EXPECT_TRUE(f.server.closed.isEmpty());

    // A new request is posted afresh on the new server and answers there;
    // withdrawing it closes it there.
    ASSERT_EQ(other.posted.size(), 1);
    EXPECT_EQ(other.posted[0].identifier(), "approval-c");
    EXPECT_EQ(other.posted[0].replacesId, 0u);
    other.invokeAction(other.posted[0].id, "default");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.opened.isEmpty(); }, 5000));
    EXPECT_EQ(f.opened, QStringList{"c"});
    f.pending = approvals({"a"});
    f.poll();
    EXPECT_EQ(other.closed, QList<quint32>{other.posted[0].id});

    // Posting an identifier again after the change replaces nothing there.
    bool posted = false;
    f.center.add(NotificationRequest{QStringLiteral("approval-a"), "t", {}, "b", {}, {}, false},
                 [&](std::optional<QString> e) { posted = !e; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted; }, 5000));
    ASSERT_EQ(other.posted.size(), 2);
    EXPECT_EQ(other.posted[1].replacesId, 0u);
}
