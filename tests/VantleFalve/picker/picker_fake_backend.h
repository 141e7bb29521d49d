/*
 * Keeps the callback of each request in a list instead of answering it, so a test decides when, in
 * what order and with what each one completes. An entry stays listed until the test takes it out.
 */
#pragma once
// A picker backend whose answers the test hands out by hand.

#include "VantleFalve/picker/PickerBackend.h"

#include <QList>

namespace vantle::test {

class FakePickerBackend final : public PickerBackend {
public:
    struct Falve {
        QString projectId;
        QString dest;
        std::function<void(FalveOutcome)> done;
    };

    void fetchTargets(std::function<void(TargetsResult)> done) override { loads.append(std::move(done)); }
    void postFalve(const QString& projectId, const QString& dest, std::function<void(FalveOutcome)> done) override
    {
        falves.append({projectId, dest, std::move(done)});
    }

    QList<std::function<void(TargetsResult)>> loads;
    QList<Falve> falves;
};

} // namespace vantle::test
