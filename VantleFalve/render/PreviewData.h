#pragma once
// Built-in sample data of the offscreen previews: twelve projects, six
// destinations, one approval card and the activity report fixtures, plus the
// picker's short live fetch of the real projects and destinations.
// Time stamps are relative to the render time `now` and written as ISO 8601
// in UTC without fractional seconds.

#include "VantleFalve/client/ApprovalRecords.h"
#include "VantleFalve/client/FalveRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace vantle {

class FalveViewModel;

struct PreviewData {
    PreviewData() = delete;

    // Where the live fetch looks, read from the process by fromProcess().
    struct LiveFetchSettings {
        QString port = QStringLiteral("4329");  // VANTLE_PORT when set, unchanged
        std::optional<QString> runtimeDir;      // VANTLE_RUNTIME_DIR when set
        QString home;                           // the user's home directory
        std::chrono::milliseconds requestTimeout{2500};
        std::chrono::milliseconds wait{3500};

        static LiveFetchSettings fromProcess();
    };

    // The live projects and destinations when the fetch gives them, else the samples.
    static FalveTargetsResponse fetch(const LiveFetchSettings& settings, const QDateTime& now);
    // GET /api/falve-targets from the local server, waited for on the calling
    // thread for at most `wait`. Nothing for: a relative runtime directory, no
    // token, a port that is not 1-65535 in ASCII digits, no reply in time, a
    // status outside 200-299, an empty or undecodable body, no projects.
    static std::optional<FalveTargetsResponse> tryLiveFetch(const LiveFetchSettings& settings);

    static FalveTargetsResponse sample(const QDateTime& now);
    static ApprovalCard sampleApprovalCard(const QDateTime& now);

    // The activity report of the Activity preview: three jobs "a", "b", "c".
    static QByteArray activityReportText(const QDateTime& now);
    // The same report time with no jobs (fixture "empty").
    static QByteArray emptyActivityReportText(const QDateTime& now);

    // `now` shifted back by `secondsAgo`, as the samples write time stamps.
    static QString timestamp(const QDateTime& now, qint64 secondsAgo);
};

// Fills the picker's model for a preview: the projects and destinations, an
// empty search, the second row selected when there are two or more, and
// "gemini" as destination when it is available, else the first available
// destination, else the model's own choice. Nothing is loaded from the server.
void configurePreviewModel(FalveViewModel& model, const FalveTargetsResponse& targets);

} // namespace vantle
