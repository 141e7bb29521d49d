/*
 * Forwards each backend request to the shared VantleAPI client and turns a failed answer's error
 * into the QString that the completions expect.
 */
#include "VantleFalve/activity/ActivityBackend.h"

#include "VantleFalve/client/VantleAPI.h"

namespace vantle {

namespace {

// The client's answer with its error as the user-facing description.
template <class T> VantleAPI::Callback<T> describingErrors(ActivityBackend::Completion<T> done)
{
    // The lambda owns the completion, so it stays callable after the fetch method has returned;
    // the result comes by value so its payload can be moved on.
    return [done = std::move(done)](VantleAPI::Result<T> r) {
        if (r)
            done(std::move(*r));
        else
            done(std::unexpected(r.error().errorDescription()));
    };
}

} // namespace

void ServerActivityBackend::fetchProjects(Completion<QList<FalveProject>> done)
{
    VantleAPI::shared().fetchActivityProjects(describingErrors(std::move(done)));
}

void ServerActivityBackend::fetchActivity(Completion<ActivityResponse> done)
{
    // The empty report is a temporary that ends with this statement, so nothing may keep a
    // reference to it for the later answer.
    fetchActivityAfter(ActivityResponse{}, std::move(done));
}

void ServerActivityBackend::fetchActivityAfter(const ActivityResponse& last, Completion<ActivityResponse> done)
{
    VantleAPI::shared().fetchActivity(last, describingErrors(std::move(done)));
}

void ServerActivityBackend::fetchPackedActivity(Completion<PackedActivityReport> done)
{
    VantleAPI::shared().fetchPackedActivity(describingErrors(std::move(done)));
}

void ServerActivityBackend::fetchOutput(const QString& assetId, Completion<ActivityOutputPreview> done)
{
    // The answer carries an ActivityOutputError, so the mapping is written out here instead of
    // using describingErrors, which handles a VantleAPI::Result.
    VantleAPI::shared().fetchActivityOutput(
        assetId, [done = std::move(done)](std::expected<ActivityOutputPreview, ActivityOutputError> r) {
            if (r)
                done(std::move(*r));
            else
                done(std::unexpected(r.error().errorDescription()));
        });
}

} // namespace vantle
