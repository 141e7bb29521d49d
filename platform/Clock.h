#pragma once
// Time and timers behind one seam, so that behaviours measured in seconds
// (2 s closes, 5 s polls, 15 s rewrites, 30 s back-offs) are tested in
// milliseconds with a ManualClock.

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace vantle {

// A timer made by a Clock. Single-shot or repeating; emits timeout() on the
// thread that owns it.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ClockTimer() override = default;
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;
    virtual bool isSingleShot() const = 0;
Q_SIGNALS:
    void timeout();
};

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time, UTC.
    virtual QDateTime now() const = 0;
    // A monotonic reading in milliseconds, for intervals and back-offs.
    virtual qint64 monotonicMs() const = 0;
    // A new, stopped, repeating timer driven by this clock. With a parent,
    // either keep the unique_ptr (e.g. as a member of the parent) or release()
    // it to the parent.
    virtual std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) = 0;
    // Runs fn once after delay, unless context (when given) is destroyed
    // first. Call on the thread that owns context.
    void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn);

    // The real clock (QDateTime + QElapsedTimer + QTimer).
    static Clock& system();
};

// Test double: time stands still until advance() moves it; due timers fire in
// order of their deadlines during advance() (equal deadlines in the order they
// were started), with now() and monotonicMs() at each timer's deadline while it
// fires. A repeating timer fires once per interval passed (a zero interval once
// per advance); a timer stopped or destroyed by an earlier slot does not fire;
// timers started inside a slot fire in the same advance when due by its end.
// monotonicMs() starts at 1e9 (a machine up for a while), not at 0. For one
// thread: the one that calls advance() and owns the timers.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~ManualClock() override;
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) override;
    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime& wallClock); // moves wall time only

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vantle
