#pragma once
// The three server calls behind the Activity surfaces, behind one seam so the
// controller can be driven by a test. Every completion runs later, on the
// main thread, exactly once.

#include "VantleFalve/client/ActivityModels.h"
#include "VantleFalve/client/FalveRecords.h"
#include "VantleFalve/client/OutputPreview.h"

#include <QList>
#include <QString>

#include <expected>
#include <functional>

namespace vantle {

class ActivityBackend {
public:
    template <class T> using Completion = std::function<void(std::expected<T, QString>)>;

    virtual ~ActivityBackend() = default;
    // GET /api/projects; the error is the user-facing description.
    virtual void fetchProjects(Completion<QList<FalveProject>> done) = 0;
    // GET /api/activity.
    virtual void fetchActivity(Completion<ActivityResponse> done) = 0;
    // The same with the report shown now, which a client that decodes may
    // take the unchanged jobs over from as it reads.
    virtual void fetchActivityAfter(const ActivityResponse& last, Completion<ActivityResponse> done)
    {
        (void)last;
        fetchActivity(std::move(done));
    }
    // Whether fetchPackedActivity reads the report's body itself, so that a
    // report nothing shows is never held decoded. A backend that hands over
    // decoded reports only says no, and its reports are held whole.
    virtual bool packsReports() const { return false; }
    // GET /api/activity, packed where it is read (PackedActivityReport);
    // only called when packsReports() says yes.
    virtual void fetchPackedActivity(Completion<PackedActivityReport> done)
    {
        done(std::unexpected(QStringLiteral("This client does not pack reports.")));
    }
    // GET /api/asset-file; images are decoded off the main thread and
    // bounded in pixels by the client.
    virtual void fetchOutput(const QString& assetId, Completion<ActivityOutputPreview> done) = 0;
};

// The process-wide server client's calls.
class ServerActivityBackend final : public ActivityBackend {
public:
    void fetchProjects(Completion<QList<FalveProject>> done) override;
    void fetchActivity(Completion<ActivityResponse> done) override;
    void fetchActivityAfter(const ActivityResponse& last, Completion<ActivityResponse> done) override;
    bool packsReports() const override { return true; }
    void fetchPackedActivity(Completion<PackedActivityReport> done) override;
    void fetchOutput(const QString& assetId, Completion<ActivityOutputPreview> done) override;
};

} // namespace vantle
