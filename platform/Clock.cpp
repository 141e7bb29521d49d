/*
 * Implements two sources of time behind one interface: one on Qt's own clocks and event-loop
 * timers, and one whose time moves only through advance(). The manual clock and its timers share a
 * core block; each timer registers there when built and removes itself when destroyed, holding the
 * block weakly so that clock or timer may go first. Starting a manual timer only records a
 * deadline and a sequence number, from which advance() later picks what fires next. The one-shot
 * helper relies on createTimer() alone and so works with either clock.
 */
#include "platform/Clock.h"
#include "platform/TimerPrecision.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace vantle {

namespace {

class QtClockTimer final : public ClockTimer {
public:
    explicit QtClockTimer(QObject* parent)
        : ClockTimer(parent)
        , m_timer(this)
    {
        // The inner timer is a child of this object, so moveToThread() takes it along.
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(std::chrono::milliseconds interval) override
    {
        // The precision is read at each start, so setPrecise() on a running timer counts from its
        // next start().
        m_timer.setTimerType(isPrecise(*this) ? Qt::PreciseTimer : Qt::CoarseTimer);
        m_timer.start(std::max<std::chrono::milliseconds>(interval, std::chrono::milliseconds(0)));
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    void setSingleShot(bool singleShot) override { m_timer.setSingleShot(singleShot); }
    bool isSingleShot() const override { return m_timer.isSingleShot(); }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 monotonicMs() const override
    {
        // A freshly started timer gives its distance from the system's reference point; only
        // differences between two readings mean anything.
        QElapsedTimer t;
        t.start();
        return t.msecsSinceReference();
    }
    std::unique_ptr<ClockTimer> createTimer(QObject* parent) override
    {
        return std::make_unique<QtClockTimer>(parent);
    }
};

} // namespace

void Clock::singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn)
{
    // Owned by context (gone with it, never firing), else by itself.
    ClockTimer* timer = createTimer(context).release();
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, timer, [timer, fn = std::move(fn)] {
        const std::function<void()> call = fn; // fn may delete context, and so the timer
        // Deletion is queued before the call because timer may dangle after it. Until then the
        // timer is inactive and cannot fire twice.
        timer->deleteLater();
        if (call)
            call();
    });
    timer->start(delay);
}

namespace {
constexpr char kPrecise[] = "vantlePreciseTimer";
}

void setPrecise(ClockTimer& timer, bool precise) { timer.setProperty(kPrecise, precise); }
// A timer that was never marked has no such property, which reads as false: coarse.
bool isPrecise(const ClockTimer& timer) { return timer.property(kPrecise).toBool(); }

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

// ---------------------------------------------------------------------------

namespace {

class ManualTimer;

// Outlives the clock while an advance() is still running. The timers are listed, not owned.
struct ManualClockCore {
    QDateTime wallBase;      // wall time at monoBase
    qint64 monoBase = 0;
    qint64 mono = 1000000000; // like a machine that has been up for a while
    quint64 nextSequence = 0;
    quint64 advanceCount = 0;
    std::vector<ManualTimer*> timers;
};

class ManualTimer final : public ClockTimer {
public:
    ManualTimer(std::weak_ptr<ManualClockCore> state, QObject* parent)
        : ClockTimer(parent)
        , m_state(std::move(state))
    {
        if (auto s = m_state.lock())
            s->timers.push_back(this);
    }
    ~ManualTimer() override
    {
        if (auto s = m_state.lock())
            std::erase(s->timers, this);
    }
    void start(std::chrono::milliseconds interval) override
    {
        auto s = m_state.lock();
        if (!s)
            return;
        m_interval = std::max<qint64>(0, interval.count());
        // Counted from the clock's current time, which inside a slot is the firing timer's
        // deadline: a 50 ms timer started in a slot at 100 is due at 150.
        m_due = s->mono + m_interval;
        m_sequence = ++s->nextSequence;
        m_firedInAdvance = 0;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    void setSingleShot(bool singleShot) override { m_singleShot = singleShot; }
    bool isSingleShot() const override { return m_singleShot; }

    bool m_active = false;
    bool m_singleShot = false;
    qint64 m_interval = 0;
    qint64 m_due = 0;
    quint64 m_sequence = 0;
    quint64 m_firedInAdvance = 0; // a repeating zero interval fires once per advance

    void fire() { Q_EMIT timeout(); }

private:
    std::weak_ptr<ManualClockCore> m_state;
};

} // namespace

struct ManualClock::State : ManualClockCore {};

ManualClock::ManualClock(QDateTime start)
    : m_state(std::make_shared<State>())
{
    m_state->wallBase = start.toUTC();
    m_state->monoBase = m_state->mono;
}

ManualClock::~ManualClock() = default;

QDateTime ManualClock::now() const
{
    // Wall time is derived from the monotonic reading: 1500 ms after a base of 12:00:00 it is
    // 12:00:01.5.
    return m_state->wallBase.addMSecs(m_state->mono - m_state->monoBase);
}

qint64 ManualClock::monotonicMs() const
{
    return m_state->mono;
}

std::unique_ptr<ClockTimer> ManualClock::createTimer(QObject* parent)
{
    return std::make_unique<ManualTimer>(m_state, parent);
}

void ManualClock::setNow(const QDateTime& wallClock)
{
    m_state->wallBase = wallClock.toUTC();
    // Both bases move together; otherwise the time already advanced would be added to the new wall
    // time again.
    m_state->monoBase = m_state->mono;
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    // This copy keeps the core alive if a slot destroys the clock.
    const std::shared_ptr<State> s = m_state;
    const qint64 target = s->mono + std::max<qint64>(0, by.count());
    const quint64 advanceId = ++s->advanceCount;
    // The list is searched afresh after each firing, since a slot may have changed it. With a 100
    // ms repeating timer started at 0, advance(250) fires it at 100 and 200, leaves it due at 300
    // and ends at 250.
    for (;;) {
        // The next due timer: earliest deadline, then earliest start.
        ManualTimer* next = nullptr;
        for (ManualTimer* t : s->timers) {
            if (!t->m_active || t->m_due > target)
                continue;
            // Its deadline never moves on, so without this test the loop would not end.
            if (!t->m_singleShot && t->m_interval == 0 && t->m_firedInAdvance == advanceId)
                continue;
            if (!next || t->m_due < next->m_due || (t->m_due == next->m_due && t->m_sequence < next->m_sequence))
                next = t;
        }
        if (!next)
            break;
        // A nested advance() may already have gone past this deadline; time must not run
        // backwards.
        s->mono = std::max(s->mono, next->m_due);
        if (next->m_singleShot) {
            next->m_active = false;
        } else {
            // Stepping from the old deadline keeps the period exact. The new sequence number puts
            // the timer behind others due at the same moment.
            next->m_due += next->m_interval;
            next->m_sequence = ++s->nextSequence;
            next->m_firedInAdvance = advanceId;
        }
        next->fire(); // may stop, delete or create timers, or advance again
    }
    s->mono = std::max(s->mono, target);
}

} // namespace vantle
