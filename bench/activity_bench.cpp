// Activity poll -> badge and window updated: VANTLE Falve runs on a private
// desktop against the stand-in server with its Activity window open (a
// second launch opens it). Before each poll a hand-off adds a job, so every
// report differs from the last. Falve's `vantle.timing` log marks the poll's
// start and the moment the report is shown (views and tray badge updated in
// place). Baseline: the same requests of the poll (approvals, then the
// activity report) made by this program alone, in the same run.
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <cstdio>

using namespace vantle::bench;

namespace {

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
    QCoreApplication app(argc, argv);
    const int rounds = roundsArgument(argc, argv, quickArgument(argc, argv) ? 3 : 10);
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("activity");
    const std::string caseName = "poll -> badge and window updated";

    StandIn server;
    if (!server.start()) {
        table.note(caseName, "failed: the stand-in server did not start");
        return 1;
    }
    PrivateHome home;
    QProcessEnvironment env = home.environment();
    server.addTo(env);
    Child falve;
    if (!startFalve(falve, env)) {
        table.note(caseName, "failed: VANTLE Falve did not get ready");
        std::fputs(qPrintable(falve.errorOutput()), stderr);
        return 1;
    }
    // A second launch opens the Activity window of the first.
    Child second;
    if (!second.start(binaryPath(QStringLiteral("VantleFalve/shell/vantle-falve")), {}, env) || !second.waitForExit(15000)
        || second.exitCode() != 0) {
        table.note(caseName, "failed: a second launch did not open the Activity window");
        return 1;
    }

    Client client(server);
    bool failed = false;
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
            return started && shown ? *shown - *started : 0;
        });
    if (failed) {
        table.note(caseName, "failed: a request failed or a poll was not seen");
        std::fputs(qPrintable(falve.errorOutput()), stderr);
        return 1;
    }
    table.add(caseName, "ms", "the poll's requests alone", pair);
    return 0;
}
