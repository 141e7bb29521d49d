#pragma once
// How a model route's transport reports on one request: lines to show while
// it runs, and its end, once. Failures to start a local client are also
// written to the log (category vantle.palette.models).

#include <QLoggingCategory>
#include <QString>

#include <functional>

namespace vantle::palette {

Q_DECLARE_LOGGING_CATEGORY(lcModels)

struct RouteReport {
    // A line that says what the request waits for.
    std::function<void(const QString& text)> progress;
    // The text to show; received: an answer came (the statistics count it as
    // passed and a reply trip may carry it back).
    std::function<void(const QString& text, bool received)> finished;
};

} // namespace vantle::palette
