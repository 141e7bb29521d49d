// Activity poll -> badge and window updated: VANTLE Falve runs on a private
// desktop against the stand-in server with its Activity window open (a
// second launch opens it). Before each poll a hand-off adds a job, so every
// report differs from the last. Falve's `vantle.timing` log marks the poll's
// start and the moment the report is shown (views painted, tray badge
// updated). Baseline: the same requests of the poll (approvals, then the
// activity report) made by this program alone, in the same run. Falve's own
// resident memory is read after each of those polls.
//
// The Activity window at the size of a busy server: the controller and its
// window in this program, on the same private desktop, polled with generated
// reports of 500 and 5,000 jobs while the window shows the Working section.
// Figures: the main thread's CPU time per poll (the report decoded
// beforehand, as the client does off the main thread) for a poll whose
// report did not change and for one where three jobs changed, against its
// budget, and beside the main thread's CPU time of decoding that report
// alone; and a click on the Working tab until it is painted. (This
// program's memory is not Falve's: Falve's is read from Falve itself.)
#include "bench/ActivityPoll.h"
#include "bench/ActivityReportGenerator.h"
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"
#include "VantleFalve/activity/ActivityController.h"
#include "VantleFalve/activity/ActivityView.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "platform/Clock.h"
#include "platform/StatusItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace vantle::bench;
using namespace std::chrono_literals;

namespace {

bool runViewCases(Table& table, int rounds)
{
    for (const int jobs : {500, 5000}) {
        const std::string size = std::to_string(jobs) + " jobs";
        const QByteArray bodyA = generatedActivityReport(jobs, 7);
        const QByteArray bodyB = changedReport(bodyA);
        // Two decodes of the same report: an unchanged poll compares equal
        // records, not the same ones.
        auto a = vantle::ActivityResponse::decodeBody(bodyA);
        auto a2 = vantle::ActivityResponse::decodeBody(bodyA);
        auto b = vantle::ActivityResponse::decodeBody(bodyB);
        if (!a || !a2 || !b) {
            table.unmeasured("window, " + size, "the generated report does not decode");
            return false;
        }
        PolledWindow polled(*a);
        if (!polled.shown()) {
            table.unmeasured("window, " + size, "the Activity window was not shown");
            return false;
        }
        const auto pollWith = [&](const vantle::ActivityResponse& report) { return polled.pollWith(report); };
        QWidget* window = polled.window();
        // The peer on the same clock: the main thread's CPU time of
        // decoding the report alone.
        const auto decodeMs = [](const QByteArray& body) { return decodeCpuMs(body); };
        // The poll's main-thread time against its budget: one frame (16 ms)
        // for a window of 500 jobs, two (33 ms) for 5,000.
        const double budget = jobs <= 500 ? 16.0 : 33.0;
        const auto againstBudget = [&](const std::string& name, const Pair& pair) {
            notePollAgainstTarget(table, name, pair, budget);
        };
        pollWith(*a);
        bool other = false;
        const Pair unchanged = interleave(rounds, [&] { return decodeMs(bodyA); },
                                          [&] {
                                              other = !other;
                                              return pollWith(other ? *a2 : *a);
                                          });
        againstBudget("window poll, " + size + ", unchanged", unchanged);
        table.add("window poll, " + size + ", unchanged", "cpu ms", "decoding alone (CPU)", unchanged);
        bool flip = false;
        const Pair changed = interleave(
            rounds, [&] { return decodeMs(bodyB); },
            [&] {
                flip = !flip;
                return pollWith(flip ? *b : *a);
            });
        againstBudget("window poll, " + size + ", three jobs changed", changed);
        table.add("window poll, " + size + ", three jobs changed", "cpu ms", "decoding alone (CPU)", changed);

        char text[160];

        // A click on the Working tab (from Needs you) until it is painted.
        QAbstractButton* working = nullptr;
        QAbstractButton* needsYou = nullptr;
        for (QAbstractButton* button : polled.controller().windowView()->findChildren<QAbstractButton*>()) {
            if (button->text().startsWith(QStringLiteral("Working  ")))
                working = button;
            else if (button->text().startsWith(QStringLiteral("Needs you  ")))
                needsYou = button;
        }
        if (!working || !needsYou) {
            table.unmeasured("window tab click, " + size, "no section buttons");
            return false;
        }
        std::vector<double> clicks;
        for (int i = 0; i < rounds; ++i) {
            QTest::mouseClick(needsYou, Qt::LeftButton);
            settle(window);
            const double start = nowMs();
            QTest::mouseClick(working, Qt::LeftButton);
            polled.controller().windowView()->flushSync();
            QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
            clicks.push_back(nowMs() - start);
            settle(window);
        }
        const Stats stats = statsOf(clicks);
        std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f ms (min / median / max)", stats.min, stats.median,
                      stats.max);
        table.note("window tab click -> painted, " + size, text);
    }
    return true;
}

class Client {
public:
    explicit Client(const StandIn& server) : m_server(server)
    {
        QFile token(server.runtimeDir() + QStringLiteral("/token"));
        if (token.open(QIODevice::ReadOnly))
            m_token = token.readAll().trimmed();
        // As VANTLE Falve does: the loopback server is never asked through a proxy.
        m_manager.setProxy(QNetworkProxy::NoProxy);
    }

    // True when the server answered 200 within 10 s.
    bool call(const QByteArray& method, const QString& path, const QByteArray& body = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.port()).arg(path)));
        request.setRawHeader("X-Vantle-Token", m_token);
        // A fresh connection per request, as VANTLE Falve makes them.
        request.setRawHeader("Connection", "close");
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = body.isEmpty() ? m_manager.get(request) : m_manager.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = reply->isFinished() && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        if (ok)
            reply->readAll();
        reply->abort();
        reply->deleteLater();
        return ok;
    }

private:
    const StandIn& m_server;
    QByteArray m_token;
    QNetworkAccessManager m_manager;
};

} // namespace

int main(int argc, char** argv)
{
    ensureDesktop(argc, argv, 900);
    QApplication app(argc, argv);
    const bool quick = quickArgument(argc, argv);
    const int rounds = roundsArgument(argc, argv, quick ? 3 : 10);
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("activity");
    if (!runViewCases(table, rounds))
        return 1;
    const std::string caseName = "poll -> badge and window updated";

    StandIn server;
    if (!server.start()) {
        table.unmeasured(caseName, "the stand-in server did not start");
        return 1;
    }
    PrivateHome home;
    QProcessEnvironment env = home.environment();
    server.addTo(env);
    Child falve;
    if (!startFalve(falve, env)) {
        table.unmeasured(caseName, "VANTLE Falve did not get ready");
        std::fputs(qPrintable(falve.errorOutput()), stderr);
        return 1;
    }
    // A second launch opens the Activity window of the first.
    Child second;
    if (!second.start(binaryPath(QStringLiteral("VantleFalve/shell/vantle-falve")), {}, env) || !second.waitForExit(15000)
        || second.exitCode() != 0) {
        table.unmeasured(caseName, "a second launch did not open the Activity window");
        return 1;
    }

    Client client(server);
    bool failed = false;
    // VANTLE Falve's own memory with its Activity window open, after each poll.
    std::vector<double> falveRss;
    const Pair pair = interleave(
        rounds,
        [&] {
            const double start = nowMs();
            const bool ok = client.call("GET", QStringLiteral("/api/approvals"))
                && client.call("GET", QStringLiteral("/api/activity"));
            failed |= !ok;
            return nowMs() - start;
        },
        [&] {
            failed |= !client.call("POST", QStringLiteral("/api/falve"),
                                   R"({"project_id":"p-atlas","dest":"claude"})");
            // The window's next poll (every 5 s) sees the new job.
            falve.discardMarks();
            const std::optional<double> started = falve.waitForMark(QStringLiteral("activity poll started"), 20000);
            const std::optional<double> shown = falve.waitForMark(QStringLiteral("activity report shown"), 10000);
            failed |= !started || !shown;
            if (const auto figures = processFigures(falve.pid()))
                falveRss.push_back(figures->rssMiB);
            return started && shown ? *shown - *started : 0;
        });
    if (failed) {
        table.unmeasured(caseName, "a request failed or a poll was not seen");
        std::fputs(qPrintable(falve.errorOutput()), stderr);
        return 1;
    }
    table.add(caseName, "ms", "the poll's requests alone", pair);
    if (falveRss.size() >= 2) {
        char text[160];
        std::snprintf(text, sizeof text, "%.1f MiB after the first poll, %.1f MiB after %zu (%+.1f%%)", falveRss.front(),
                      falveRss.back(), falveRss.size(), (falveRss.back() - falveRss.front()) * 100.0 / falveRss.front());
        table.note("Falve RSS, Activity window open", text);
    }
    return 0;
}
