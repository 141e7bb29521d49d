#pragma once
// What the picker needs of the server: the targets list and the hand-off.
// Results arrive on the main thread through the callbacks, which run at most
// once each; a failure carries the text shown to the user.

#include "VantleFalve/client/FalveRecords.h"

#include <QString>
#include <expected>
#include <functional>

namespace vantle {

class PickerBackend {
public:
    using TargetsResult = std::expected<FalveTargetsResponse, QString>;
    using FalveOutcome = std::expected<FalveResult, QString>;

    virtual ~PickerBackend() = default;
    virtual void fetchTargets(std::function<void(TargetsResult)> done) = 0;
    virtual void postFalve(const QString& projectId, const QString& dest,
                           std::function<void(FalveOutcome)> done) = 0;
};

} // namespace vantle
