#pragma once
// What the Activity window's poll benchmarks share: the main thread's CPU
// clock, a backend that answers at once with the report it holds, a report
// with three jobs changed, and flushing a window's pending paints.

#include "VantleFalve/activity/ActivityController.h"

#include <QByteArray>

class QWidget;

namespace vantle::bench {

// The calling thread's CPU time in milliseconds.
double threadCpuMs();

// Answers at once with the report it holds.
class HeldReports final : public vantle::ActivityBackend {
public:
    vantle::ActivityResponse next;
    void fetchProjects(Completion<QList<vantle::FalveProject>> done) override;
    void fetchActivity(Completion<vantle::ActivityResponse> done) override;
    void fetchOutput(const QString& outputId, Completion<vantle::ActivityOutputPreview> done) override;
};

// The generated report with three of its jobs' titles and updates changed.
QByteArray changedReport(const QByteArray& body);

// Runs the events a poll left behind, then flushes pending paints.
void settle(QWidget* window);

} // namespace vantle::bench
