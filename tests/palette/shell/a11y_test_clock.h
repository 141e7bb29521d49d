#pragma once
// A clock that moves only when a test moves it, for measuring how much
// (simulated) time an accessibility operation may spend.
#include "platform/Clock.h"

namespace a11ytest {

class StepClock final : public vantle::Clock {
public:
    QDateTime now() const override
    {
        return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).addMSecs(m_ms);
    }
    qint64 monotonicMs() const override { return m_ms; }
    std::unique_ptr<vantle::ClockTimer> createTimer(QObject*) override { return nullptr; }
    void advance(std::chrono::milliseconds by) { m_ms += by.count(); }

private:
    qint64 m_ms = 1000;
};

} // namespace a11ytest
