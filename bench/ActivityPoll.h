#pragma once
// What the Activity window's poll benchmarks share: the main thread's CPU
// clock, a backend that answers at once with the report it holds, a report
// with three jobs changed, flushing a window's pending paints, and an
// Activity window polled on a manual clock.

#include "VantleFalve/activity/ActivityController.h"
#include "platform/Clock.h"
#include "platform/StatusItem.h"

#include <QByteArray>
#include <QDateTime>

#include <memory>
#include <string>

class QWidget;

namespace vantle::bench {

class Table;
struct Pair;

// The calling thread's CPU time in milliseconds.
double threadCpuMs();

// The calling thread's CPU milliseconds of decoding `body` alone: the poll
// rows' peer, on the same clock as the poll.
double decodeCpuMs(const QByteArray& body);

// Notes the poll's main-thread time (the pair's subject) against its
// target: "main thread min / median / max ms, target <= N ms: met".
void notePollAgainstTarget(Table& table, const std::string& caseName, const Pair& pair, double targetMs);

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

// The Activity window on its Working section, fed `first` by a held backend
// on a manual clock, with no decisions waiting.
class PolledWindow {
public:
    explicit PolledWindow(const vantle::ActivityResponse& first);
    ~PolledWindow();
    PolledWindow(const PolledWindow&) = delete;
    PolledWindow& operator=(const PolledWindow&) = delete;

    // Whether the window was shown within 5 s.
    bool shown() const { return m_shown; }
    vantle::ActivityController& controller() { return *m_controller; }
    QWidget* window() const { return m_window; }
    // The main thread's CPU milliseconds of one timer poll 5 s after the
    // last, answered with `report`, until the window has painted it. The
    // report may be compared with the last one on another thread: the poll
    // ends when the window shows it.
    double pollWith(const vantle::ActivityResponse& report);

private:
    QDateTime m_generated;
    vantle::ManualClock m_clock;
    HeldReports m_backend;
    vantle::ScriptedStatusItem m_item;
    std::unique_ptr<vantle::ActivityController> m_controller;
    QWidget* m_window = nullptr;
    bool m_shown = false;
};

} // namespace vantle::bench
