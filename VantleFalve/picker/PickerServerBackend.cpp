/*
 * Adapts the API client's replies to the picker's callbacks: a value is moved on unchanged, and an
 * error is reduced to its description, so the picker handles plain text and no client error type.
 */
#include "VantleFalve/picker/PickerServerBackend.h"

#include "VantleFalve/client/VantleAPI.h"

namespace vantle {

PickerServerBackend::PickerServerBackend(VantleAPI* api, QObject* parent)
    : QObject(parent)
    , m_api(api ? api : &VantleAPI::shared())
{
}

void PickerServerBackend::fetchTargets(std::function<void(TargetsResult)> done)
{
    m_api->fetchTargets(
        [done = std::move(done)](VantleAPI::Result<FalveTargetsResponse> result) {
            // The lambda takes the result by value, so the record in it can be moved out instead
            // of copied.
            if (result)
                done(std::move(*result));
            else
                done(std::unexpected(result.error().errorDescription()));
        },
        this);
}

void PickerServerBackend::postFalve(const QString& projectId, const QString& dest,
                                    std::function<void(FalveOutcome)> done)
{
    m_api->postFalve(
        projectId, dest,
        [done = std::move(done)](VantleAPI::Result<FalveResult> result) {
            // As with the targets, exactly one branch runs, so done is called once per reply.
            if (result)
                done(std::move(*result));
            else
                done(std::unexpected(result.error().errorDescription()));
        },
        this);
}

} // namespace vantle
