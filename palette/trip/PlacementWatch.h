#pragma once
// A field watched for a while after a placement that may still change by
// itself: its application said it took an insert and had not applied it when
// the text was typed instead, so the insert may land on top of the typed
// text. The watch reads the field now and then for FieldAnchor::settleTime
// (stretched by the layer's load factor) and ends once two reads in a row
// differ from the text as placed, or when the time is up. It never writes:
// nothing is deleted from another application's field on a guess. Reads that
// fail (a busy application) are no news. Main thread only.

#include "palette/trip/FieldAnchor.h"
#include "platform/Clock.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace vantle::palette {

class PlacementWatch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds readInterval{150};

    // Watches field, which read as expected right after placing; ended runs
    // once, with inserted when the field kept reading so until the time was
    // up, or uncertain at the second read in a row that differs. The watch deletes
    // itself after ended; deleting parent first ends it without a word.
    static PlacementWatch* start(FieldAnchor field, QString expected, Clock& clock, QObject* parent,
                                 std::function<void(FieldAnchor::Placement)> ended);

private:
    PlacementWatch(FieldAnchor field, QString expected, Clock& clock, QObject* parent,
                   std::function<void(FieldAnchor::Placement)> ended);
    void look();
    void finish(FieldAnchor::Placement outcome);

    FieldAnchor m_field;
    QString m_expected;
    Clock& m_clock;
    std::function<void(FieldAnchor::Placement)> m_ended;
    qint64 m_until = 0;
    bool m_differed = false; // the last read differed
};

} // namespace vantle::palette
