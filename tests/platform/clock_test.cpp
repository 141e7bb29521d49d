// The real clock briefly, and the manual clock tests rely on.
#include "platform/Clock.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantle;
using namespace std::chrono_literals;

namespace {

// Moves a ManualClock by hand and checks which timers fire, in what order and at what time, then
// runs the system clock briefly against real time. The fixture's timer() returns a started timer
// whose slot appends a Firing to the shared fired vector, and advance() runs the slots that have
// come due. Times are offsets from origin, so expected values read as plain milliseconds. Because
// fired keeps growing, it is cleared where a later phase is checked on its own.
struct Firing {
    QString name;
    qint64 at; // ms since the clock's start
    bool operator==(const Firing&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Firing& f)
{
    return os << f.name.toStdString() << "@" << f.at;
}

class ManualClockTest : public ::testing::Test {
protected:
    std::unique_ptr<ClockTimer> timer(const QString& name, std::chrono::milliseconds interval, bool singleShot)
    {
        auto t = clock.createTimer();
        t->setSingleShot(singleShot);
        QObject::connect(t.get(), &ClockTimer::timeout, [this, name] {
            fired.push_back({name, clock.monotonicMs() - origin});
            // Inside a slot the wall clock must already stand at the timer's own deadline, not at
            // the end of the advance. This holds only while the test leaves setNow() alone.
            EXPECT_EQ(clock.now(), start.addMSecs(clock.monotonicMs() - origin)) << name.toStdString();
        });
        t->start(interval);
        return t;
    }

    const QDateTime start{QDate(2026, 3, 1), QTime(8, 0), Qt::UTC};
    ManualClock clock{start};
    const qint64 origin = clock.monotonicMs();
    std::vector<Firing> fired;
};

} // namespace

TEST_F(ManualClockTest, DueTimersFireInDeadlineOrderAtTheirDeadlines)
{
    auto a = timer(QStringLiteral("A"), 300ms, true);
    auto b = timer(QStringLiteral("B"), 100ms, true);
    auto c = timer(QStringLiteral("C"), 200ms, true);
    auto r = timer(QStringLiteral("R"), 150ms, false);
    auto late = timer(QStringLiteral("late"), 401ms, true);

    EXPECT_EQ(clock.now(), start);
    clock.advance(400ms);
    // A was started before R's second round: equal deadlines keep start order.
    const std::vector<Firing> expected{{QStringLiteral("B"), 100}, {QStringLiteral("R"), 150},
                                       {QStringLiteral("C"), 200}, {QStringLiteral("A"), 300},
                                       {QStringLiteral("R"), 300}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock.monotonicMs() - origin, 400);
    EXPECT_EQ(clock.now(), start.addMSecs(400));
    EXPECT_FALSE(a->isActive());
    EXPECT_TRUE(r->isActive());
    EXPECT_TRUE(late->isActive());

    fired.clear();
    clock.advance(1ms);
    EXPECT_EQ(fired, (std::vector<Firing>{{QStringLiteral("late"), 401}}));

    // Restarting moves the deadline; stopping cancels it.
    fired.clear();
    // The clock stands at 401. The first start would fire at 451, the second replaces that with
    // 501, and R would have come round at 450 had it not been stopped.
    a->start(50ms);
    a->start(100ms);
    r->stop();
    clock.advance(1000ms);
    EXPECT_EQ(fired, (std::vector<Firing>{{QStringLiteral("A"), 501}}));
}

TEST_F(ManualClockTest, SlotsMayStopDestroyAndCreateTimersDuringAnAdvance)
{
    auto second = timer(QStringLiteral("second"), 100ms, true);
    auto doomed = timer(QStringLiteral("doomed"), 150ms, false);
    std::unique_ptr<ClockTimer> created, createdLater;
    auto first = clock.createTimer();
    first->setSingleShot(true);
    // Runs at 50 and changes the set of timers while advance() is still working through it: second
    // (100) and doomed (150) must drop out, created lands at 50 + 20 = 70 inside the same advance,
    // and createdLater at 50 + 500 = 550 waits for the next one.
    QObject::connect(first.get(), &ClockTimer::timeout, [&] {
        fired.push_back({QStringLiteral("first"), clock.monotonicMs() - origin});
        second->stop();
        doomed.reset();
        created = timer(QStringLiteral("created"), 20ms, true);
        createdLater = timer(QStringLiteral("createdLater"), 500ms, true);
    });
    first->start(50ms);

    clock.advance(300ms);
    EXPECT_EQ(fired, (std::vector<Firing>{{QStringLiteral("first"), 50}, {QStringLiteral("created"), 70}}));
    clock.advance(300ms);
    EXPECT_EQ(fired.back(), (Firing{QStringLiteral("createdLater"), 550}));
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(ManualClockTest, ATimerStoppedOrDestroyedByAnEarlierSlotDoesNotFire)
{
    std::unique_ptr<ClockTimer> victimStop, victimDelete;
    auto killer = clock.createTimer();
    killer->setSingleShot(true);
    QObject::connect(killer.get(), &ClockTimer::timeout, [&] {
        fired.push_back({QStringLiteral("killer"), clock.monotonicMs() - origin});
        victimStop->stop();
        victimDelete.reset();
    });
    // Started before victimStop, so it wins the tie at 100. Its slot then stops a timer that is
    // already due, which must stay silent although its deadline has been reached.
    killer->start(100ms);
    victimStop = timer(QStringLiteral("stopped"), 100ms, true);    // same deadline, started later
    victimDelete = timer(QStringLiteral("deleted"), 150ms, false); // later deadline
    clock.advance(1000ms);
    EXPECT_EQ(fired, (std::vector<Firing>{{QStringLiteral("killer"), 100}}));
}

TEST_F(ManualClockTest, RepeatingTimersCatchUpAndZeroIntervalsDoNotSpin)
{
    auto tick = timer(QStringLiteral("tick"), 2000ms, false);
    int rounds = 0;
    QObject::connect(tick.get(), &ClockTimer::timeout, [&] {
        if (++rounds == 3)
            tick->stop();
    });
    // Covers the rounds at 2000 and 4000. The next advance ends at 10000 but fires only the one at
    // 6000, since the slot stops its own timer there.
    clock.advance(5000ms);
    EXPECT_EQ(rounds, 2);
    clock.advance(5000ms);
    EXPECT_EQ(rounds, 3);
    EXPECT_FALSE(tick->isActive());

    fired.clear();
    auto zero = timer(QStringLiteral("zero"), 0ms, false);
    auto now = timer(QStringLiteral("now"), 0ms, true);
    // A zero interval gets one round per advance, or the repeating timer would loop forever at
    // 10000. Its second round is also stamped 10000, as it was due before the clock moved on to
    // 10010.
    clock.advance(0ms);
    clock.advance(10ms);
    EXPECT_EQ(fired, (std::vector<Firing>{{QStringLiteral("zero"), 10000}, {QStringLiteral("now"), 10000},
                                          {QStringLiteral("zero"), 10000}}));
}

TEST_F(ManualClockTest, SingleShotRespectsItsContextAndWallTimeCanBeSet)
{
    int ran = 0;
    auto context = std::make_unique<QObject>();
    // Due at 200, but its context goes at 150, so it must not run. The other function adds 10
    // rather than 1, so the total tells which of them ran.
    clock.singleShot(200ms, context.get(), [&] { ++ran; });
    clock.singleShot(100ms, nullptr, [&] { ran += 10; });
    clock.advance(150ms);
    EXPECT_EQ(ran, 10);
    context.reset();
    clock.advance(1000ms);
    EXPECT_EQ(ran, 10);

    // A singleShot whose function destroys its own context.
    auto owner = std::make_unique<QObject>();
    // The increment follows the reset, so the function and its captures must survive the death of
    // the context while it runs.
    clock.singleShot(10ms, owner.get(), [&] { owner.reset(); ++ran; });
    clock.advance(10ms);
    EXPECT_EQ(ran, 11);
    EXPECT_FALSE(owner);

    const qint64 mono = clock.monotonicMs();
    const QDateTime later(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
    clock.setNow(later);
    EXPECT_EQ(clock.monotonicMs(), mono);
    clock.advance(1500ms);
    EXPECT_EQ(clock.now(), later.addMSecs(1500));
    EXPECT_EQ(clock.now().timeSpec(), Qt::UTC);
    // This test runs no event loop, so objects released with deleteLater() would otherwise linger
    // past it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ManualClockLifetime, TimersOutlivingTheClockStayInert)
{
    std::unique_ptr<ClockTimer> t;
    {
        ManualClock clock;
        t = clock.createTimer();
        t->start(10ms);
    }
    t->start(10ms);
    t->stop();
    EXPECT_FALSE(t->isActive());
}

TEST(SystemClock, RealTimeAndRealTimers)
{
    Clock& clock = Clock::system();
    EXPECT_LE(qAbs(clock.now().msecsTo(QDateTime::currentDateTimeUtc())), 1000);
    EXPECT_EQ(clock.now().timeSpec(), Qt::UTC);

    const qint64 before = clock.monotonicMs();
    auto t = clock.createTimer();
    EXPECT_FALSE(t->isSingleShot());
    QSignalSpy spy(t.get(), &ClockTimer::timeout);
    t->start(20ms);
    EXPECT_TRUE(t->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 2; }, 3000));
    t->stop();
    // Two rounds of 20 ms should take 40; the bound of 35 allows for timers that fire a little
    // early.
    EXPECT_GE(clock.monotonicMs() - before, 35);

    bool ran = false;
    clock.singleShot(20ms, nullptr, [&] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 3000));
    bool ranWithGoneContext = false;
    auto context = std::make_unique<QObject>();
    clock.singleShot(20ms, context.get(), [&] { ranWithGoneContext = true; });
    context.reset();
    QTest::qWait(100);
    EXPECT_FALSE(ranWithGoneContext);
}
