// What the Activity window's poll benchmarks share (see the header).
#include "bench/ActivityPoll.h"

#include "bench/BenchTable.h"

#include "VantleFalve/activity/ActivityViewModel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace vantle::bench {

// Counts only the time this thread runs. Sleeping in the event loop and work on other threads add
// nothing.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double decodeCpuMs(const QByteArray& body)
{
    const double start = threadCpuMs();
    (void)vantle::ActivityResponse::decodeBody(body);
    return threadCpuMs() - start;
}

void notePollAgainstTarget(Table& table, const std::string& caseName, const Pair& pair, double targetMs)
{
    const Stats poll = statsOf(pair.subject);
    char line[200];
    // The verdict uses the unrounded median: against a target of 16 ms, 16.004 is printed as 16.00
    // and still counts as missed.
    std::snprintf(line, sizeof line, "main thread %.2f / %.2f / %.2f ms, target <= %.0f ms: %s", poll.min,
                  poll.median, poll.max, targetMs, poll.median <= targetMs ? "met" : "missed");
    table.note(caseName, line);
}

void HeldReports::fetchProjects(Completion<QList<vantle::FalveProject>> done)
{
    done(QList<vantle::FalveProject>{});
}

void HeldReports::fetchActivity(Completion<vantle::ActivityResponse> done)
{
    // The completion runs inside this call, so no waiting for a backend enters the measurement.
    done(next);
}

void HeldReports::fetchOutput(const QString&, Completion<vantle::ActivityOutputPreview> done)
{
    done(std::unexpected(QStringLiteral("none")));
}

QByteArray changedReport(const QByteArray& body)
{
    QJsonObject report = QJsonDocument::fromJson(body).object();
    QJsonArray items = report.value("items").toArray();
    // Only the title and the latest update change; ids and order stay, so the jobs remain the same
    // ones. A report with fewer than three items has all of them changed.
    for (int i = 0; i < 3 && i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        item.insert("title", item.value("title").toString() + " (revised)");
        item.insert("latest_update", "Changed since the last poll.");
        // at() returned a copy, so the changed item has to be put back, as does the array below.
        items.replace(i, item);
    }
    report.insert("items", items);
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

void settle(QWidget* window)
{
    // Handling one event may post another, such as a repaint after a layout, hence several rounds.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    }
}

namespace {
// The same moment as generated_at in the generated reports, so clock and report agree.
const QDateTime generatedAt = QDateTime::fromString(QStringLiteral("2026-01-10T12:00:00.250Z"), Qt::ISODateWithMs);
} // namespace

PolledWindow::PolledWindow(const vantle::ActivityResponse& first)
    : m_generated(generatedAt), m_clock(generatedAt)
{
    // Set before the controller starts, so that its first fetch already finds this report. The
    // options point at members declared ahead of m_controller, which therefore outlive it.
    m_backend.next = first;
    vantle::ActivityController::Options options;
    options.backend = &m_backend;
    options.clock = &m_clock;
    options.isAppActive = [] { return true; };
    vantle::InlineDecisionsModel::Operations ops;
    ops.fetch = [](vantle::InlineDecisionsModel::Completion<QList<vantle::ApprovalCard>> done) {
        done(QList<vantle::ApprovalCard>{});
    };
    options.decisionOperations = ops;
    m_controller = std::make_unique<vantle::ActivityController>(options);
    m_controller->start(m_item);
    m_controller->model().setSection(vantle::ActivitySection::working);
    m_controller->showWindow(false);
    m_window = m_controller->window();
    m_shown = QTest::qWaitForWindowExposed(m_window, 5000);
    if (m_shown)
        settle(m_window);
}

PolledWindow::~PolledWindow()
{
    m_controller->stop();
}

double PolledWindow::pollWith(const vantle::ActivityResponse& report)
{
    m_backend.next = report;
    // Goes back five seconds so that the advance below ends on m_generated again: 11:59:55.250 to
    // 12:00:00.250. However many polls are run, they happen at the same clock time. Setting the
    // clock back is not timed.
    m_clock.setNow(m_generated.addSecs(-5));
    const double start = threadCpuMs();
    m_clock.advance(std::chrono::seconds(5));
    // Blocks until events arrive, which costs no thread CPU time while a result is worked out
    // elsewhere.
    while (m_controller->isPolling())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    settle(m_window);
    return threadCpuMs() - start;
}

} // namespace vantle::bench
