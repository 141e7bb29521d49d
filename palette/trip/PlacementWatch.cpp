/*
 * Reads the field again on a chain of one-shot timers: each look either ends the watch or arms the
 * next. Between looks it keeps a deadline, fixed at construction, and whether the last read
 * differed.
 */
#include "palette/trip/PlacementWatch.h"

#include <QLoggingCategory>

namespace vantle::palette {

namespace {
Q_LOGGING_CATEGORY(lcWatch, "vantle.palette.trip", QtWarningMsg)
} // namespace

PlacementWatch::PlacementWatch(FieldAnchor field, QString expected, Clock& clock, QObject* parent,
                               std::function<void(FieldAnchor::Placement)> ended)
    : QObject(parent), m_field(std::move(field)), m_expected(std::move(expected)), m_clock(clock),
      m_ended(std::move(ended))
{
    // With a load factor of 2 the 3000 ms become 6000 ms; an anchor without a layer counts as 1.
    const int factor = m_field.accessibility() ? m_field.accessibility()->loadFactor() : 1;
    m_until = m_clock.monotonicMs() + FieldAnchor::settleTime.count() * factor;
}

PlacementWatch* PlacementWatch::start(FieldAnchor field, QString expected, Clock& clock, QObject* parent,
                                      std::function<void(FieldAnchor::Placement)> ended)
{
    auto* watch = new PlacementWatch(std::move(field), std::move(expected), clock, parent, std::move(ended));
    watch->m_clock.singleShot(readInterval, watch, [watch] { watch->look(); });
    return watch;
}

void PlacementWatch::look()
{
    // A browser's text may read otherwise for a single moment: a change
    // counts once the next read shows it too (that read is made even when
    // the time is up).
    const bool differs = m_field.readsAs(m_expected) == false;
    if (differs && m_differed) {
        qCDebug(lcWatch) << "the field changed after placing";
        finish(FieldAnchor::Placement::uncertain);
        return;
    }
    // A failed read is stored as not differing, so differing, failed, differing does not end the
    // watch.
    m_differed = differs;
    if (!differs && m_clock.monotonicMs() >= m_until) {
        finish(FieldAnchor::Placement::inserted);
        return;
    }
    m_clock.singleShot(readInterval, this, [this] { look(); });
}

void PlacementWatch::finish(FieldAnchor::Placement outcome)
{
    // Moved to the stack, so the callback can finish even if it deletes the parent and the watch
    // with it.
    const auto ended = std::move(m_ended);
    deleteLater();
    if (ended)
        ended(outcome);
}

} // namespace vantle::palette
