#pragma once
// The state of the Ask-a-model page's request: the one in flight (its
// generation: a result for any other is dropped), when it started, and the
// one whose reply goes back through the running trip. Whoever shows the
// page follows `busy`.

#include <QDateTime>
#include <QObject>
#include <QUuid>

#include <optional>

namespace vantle::palette {

class ModelRequest final : public QObject {
    Q_OBJECT
    // A request is in flight.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    using QObject::QObject;

    bool busy() const { return m_generation.has_value(); }
    // The request in flight, if any.
    const std::optional<QUuid>& generation() const { return m_generation; }
    bool isCurrent(const QUuid& id) const { return m_generation == id; }
    void setGeneration(const std::optional<QUuid>& id);

    // The request whose reply goes back through the trip.
    const std::optional<QUuid>& returnReplyFor() const { return m_returnReplyFor; }
    void setReturnReplyFor(const std::optional<QUuid>& id) { m_returnReplyFor = id; }
    // The request in flight is the one whose reply the trip waits for.
    bool repliesThroughTrip() const { return m_returnReplyFor && m_generation && *m_returnReplyFor == *m_generation; }

    // When the last request started (the route statistics' times).
    QDateTime startedAt() const { return m_startedAt; }
    void setStartedAt(const QDateTime& at) { m_startedAt = at; }

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    std::optional<QUuid> m_generation;
    std::optional<QUuid> m_returnReplyFor;
    QDateTime m_startedAt = QDateTime::currentDateTime();
};

} // namespace vantle::palette
