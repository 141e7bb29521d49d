#include "VantleFalve/activity/ActivityBackend.h"

#include "VantleFalve/client/VantleAPI.h"

namespace vantle {

void ServerActivityBackend::fetchProjects(Completion<QList<FalveProject>> done)
{
    VantleAPI::shared().fetchActivityProjects([done = std::move(done)](VantleAPI::Result<QList<FalveProject>> r) {
        if (r)
            done(std::move(*r));
        else
            done(std::unexpected(r.error().errorDescription()));
    });
}

void ServerActivityBackend::fetchActivity(Completion<ActivityResponse> done)
{
    fetchActivityAfter(ActivityResponse{}, std::move(done));
}

void ServerActivityBackend::fetchActivityAfter(const ActivityResponse& last, Completion<ActivityResponse> done)
{
    VantleAPI::shared().fetchActivity(last, [done = std::move(done)](VantleAPI::Result<ActivityResponse> r) {
        if (r)
            done(std::move(*r));
        else
            done(std::unexpected(r.error().errorDescription()));
    });
}

void ServerActivityBackend::fetchOutput(const QString& assetId, Completion<ActivityOutputPreview> done)
{
    VantleAPI::shared().fetchActivityOutput(
        assetId, [done = std::move(done)](std::expected<ActivityOutputPreview, ActivityOutputError> r) {
            if (r)
                done(std::move(*r));
            else
                done(std::unexpected(r.error().errorDescription()));
        });
}

} // namespace vantle
