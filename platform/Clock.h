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
    // A new, stopped timer driven by this clock.
    virtual std::unique_ptr<ClockTimer> createTimer(QObject* parent = nullptr) = 0;
    // Runs fn once after delay, unless context is destroyed first.
    void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn);

    // The real clock (QDateTime + QElapsedTimer + QTimer).
    static Clock& system();
};

// Test double: time stands still until advance() moves it; due timers fire in
// order of their deadlines during advance().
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
