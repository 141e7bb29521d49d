// The Activity window with a very busy server, and VANTLE Falve's memory
// with a busy one.
//
// Poll cost: the controller and its window in this program, on a private
// desktop, the window on Working, polled with generated reports of 20,000
// and 50,000 jobs (decoded beforehand, as the client does off the main
// thread). The figure is the main thread's CPU milliseconds per poll, from
// the timer's poll to the painted window, for a poll whose report did not
// change and one where three jobs changed; the baseline is decoding that
// report alone. Targets: 16 ms unchanged at 20,000; 100 ms (20,000) and
// 250 ms (50,000) with three jobs changed.
//
// Memory: VANTLE Falve itself against a loopback server of this program
// that reports 5,000 jobs (their texts shorter than the poll cases', see
// kServerTextPercent), its resident memory once polls have settled with
// no window open and then with the Activity window open on Working, each
// over the bare Qt window app's in the same slices. Targets: 1.4x closed,
// 2.0x open. VANTLE_BENCH_SMAPS=1 also prints Falve's smaps_rollup after
// each memory row.
#include "bench/ActivityPoll.h"
#include "bench/ActivityReportGenerator.h"
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"
#include "VantleFalve/activity/ActivityController.h"
#include "VantleFalve/activity/ActivityView.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "platform/Clock.h"
#include "platform/StatusItem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantle::bench;
using namespace std::chrono_literals;

namespace {

bool runPollCases(Table& table, int rounds)
{
    for (const int jobs : {20000, 50000}) {
        const std::string size = std::to_string(jobs) + " jobs";
        const QByteArray bodyA = generatedActivityReport(jobs, 11);
        const QByteArray bodyB = changedReport(bodyA);
        auto a = vantle::ActivityResponse::decodeBody(bodyA);
        auto a2 = vantle::ActivityResponse::decodeBody(bodyA);
        auto b = vantle::ActivityResponse::decodeBody(bodyB);
        if (!a || !a2 || !b) {
            table.unmeasured("activity window poll, " + size, "the generated report does not decode");
            return false;
        }
        PolledWindow polled(*a);
        if (!polled.shown()) {
            table.unmeasured("activity window poll, " + size, "the Activity window was not shown");
            return false;
        }
        const auto pollWith = [&](const vantle::ActivityResponse& report) { return polled.pollWith(report); };
        // The peer on the same clock as the poll: the main thread's CPU time
        // of decoding the report alone.
        const auto decodeMs = [](const QByteArray& body) { return decodeCpuMs(body); };
        pollWith(*a);
        if (jobs == 20000) {
            bool other = false;
            const Pair unchanged = interleave(rounds, [&] { return decodeMs(bodyA); }, [&] {
                other = !other;
                return pollWith(other ? *a2 : *a);
            });
            const std::string name = "activity window poll, " + size + ", unchanged";
            notePollAgainstTarget(table, name, unchanged, 16);
            table.add(name, "cpu ms", "decoding alone (CPU)", unchanged);
        }
        bool flip = false;
        const Pair changed = interleave(rounds, [&] { return decodeMs(bodyB); }, [&] {
            flip = !flip;
            return pollWith(flip ? *b : *a);
        });
        const std::string name = "activity window poll, " + size + ", three jobs changed";
        notePollAgainstTarget(table, name, changed, jobs == 20000 ? 100 : 250);
        table.add(name, "cpu ms", "decoding alone (CPU)", changed);
    }
    return true;
}

// The busy server's texts, in percent of the generator's full length. At
// full length a job carries about 1.5 KB of JSON (many-line updates, reviews
// with up to four findings); VANTLE Falve as it was before its report was
// held once read 3.92x closed and 4.29x open against such a server, far above
// the 1.65x and 3.13x measured against the busy server these rows stand for.
// At 30% the same Falve reads 2.39x closed and 3.15x open: the open row as
// measured there, the closed one still above it.
constexpr int kServerTextPercent = 30;

// A loopback VANTLE server that reports `jobs` generated jobs and nothing
// else: enough for VANTLE Falve's polls. It answers on a thread of its own,
// since the benchmark waits for Falve's marks without running events.
class BusyServer {
public:
    explicit BusyServer(int jobs)
        : m_report(generatedActivityReport(jobs, 5, NonAscii::raw, kServerTextPercent))
    {
    }
    ~BusyServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }

    bool start()
    {
        if (!m_dir.isValid())
            return false;
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_socket, 16) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        QDir().mkpath(runtimeDir());
        QFile token(runtimeDir() + QStringLiteral("/token"));
        if (!token.open(QIODevice::WriteOnly))
            return false;
        token.write("bench-token\n");
        token.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    QString runtimeDir() const { return m_dir.filePath(QStringLiteral("run")); }
    void addTo(QProcessEnvironment& env) const
    {
        env.insert(QStringLiteral("VANTLE_PORT"), QString::number(m_port));
        env.insert(QStringLiteral("VANTLE_RUNTIME_DIR"), runtimeDir());
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd listening{m_socket, POLLIN, 0};
            if (::poll(&listening, 1, 100) <= 0)
                continue;
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                serve(client);
                ::close(client);
            }
        }
    }
    void serve(int client)
    {
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n") && request.size() < 65536) {
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 5000) <= 0)
                return;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, n);
        }
        const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1).split('?').value(0);
        QByteArray body;
        QByteArray status = "200 OK";
        if (path == "/api/activity")
            body = m_report;
        else if (path == "/api/projects")
            body = R"({"projects":[]})";
        else if (path == "/api/approvals")
            body = R"({"approvals":[]})";
        else {
            status = "404 Not Found";
            body = R"({"error":"not here"})";
        }
        const QByteArray answer = "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        qsizetype sent = 0;
        while (sent < answer.size()) {
            const ssize_t n = ::write(client, answer.constData() + sent, size_t(answer.size() - sent));
            if (n <= 0)
                return;
            sent += n;
        }
    }

    QByteArray m_report;
    QTemporaryDir m_dir;
    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// With VANTLE_BENCH_SMAPS set, where a memory row's pages are: the
// program's /proc/<pid>/smaps_rollup after the row, on stderr.
void printSmapsRollup(const std::string& caseName, qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return;
    std::fprintf(stderr, "%s: smaps_rollup\n%s", caseName.c_str(), rollup.readAll().constData());
}

bool runMemoryCases(Table& table, int slices, bool quick)
{
    const std::string closedCase = "Falve RSS, 5000-job server, window closed";
    const std::string openCase = "Falve RSS, 5000-job server, window open";
    BusyServer server(5000);
    if (!server.start()) {
        table.unmeasured(closedCase, "the loopback server did not start");
        return false;
    }
    PrivateHome home;
    QProcessEnvironment env = home.environment();
    server.addTo(env);
    Child bare, falve;
    if (!startBareWindow(bare, env, false)) {
        table.unmeasured(closedCase, "the bare window app did not paint");
        return false;
    }
    if (!startFalve(falve, env)) {
        table.unmeasured(closedCase, "VANTLE Falve did not get ready");
        std::fputs(qPrintable(falve.errorOutput()), stderr);
        return false;
    }
    const auto measure = [&](const std::string& caseName) {
        Pair pair;
        for (int i = 0; i < slices; ++i) {
            pause(quick ? 500 : 2000);
            const auto b = processFigures(bare.pid());
            const auto f = processFigures(falve.pid());
            if (!b || !f) {
                table.unmeasured(caseName, "a program ended");
                std::fputs(qPrintable(falve.errorOutput()), stderr);
                return false;
            }
            pair.baseline.push_back(b->rssMiB);
            pair.subject.push_back(f->rssMiB);
            pair.ratios.push_back(b->rssMiB > 0 ? f->rssMiB / b->rssMiB : 0);
        }
        table.add(caseName, "MiB", "bare window app", pair);
        if (qEnvironmentVariableIsSet("VANTLE_BENCH_SMAPS"))
            printSmapsRollup(caseName, falve.pid());
        return true;
    };
    // Polls every 15 s while nothing is shown: wait for two reports.
    for (int i = 0; i < 2; ++i) {
        if (!falve.waitForMark(QStringLiteral("activity report shown"), 40000)) {
            table.unmeasured(closedCase, "no activity report was shown");
            std::fputs(qPrintable(falve.errorOutput()), stderr);
            return false;
        }
    }
    if (!measure(closedCase))
        return false;

    // A second launch opens the Activity window of the first; it starts on
    // Working when nothing needs the user.
    Child second;
    if (!second.start(binaryPath(QStringLiteral("VantleFalve/shell/vantle-falve")), {}, env)
        || !second.waitForExit(15000) || second.exitCode() != 0) {
        table.unmeasured(openCase, "a second launch did not open the Activity window");
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!falve.waitForMark(QStringLiteral("activity report shown"), 20000)) {
            table.unmeasured(openCase, "no activity report was shown with the window open");
            return false;
        }
    }
    return measure(openCase);
}

} // namespace

int main(int argc, char** argv)
{
    ensureDesktop(argc, argv, 900);
    QApplication app(argc, argv);
    const bool quick = quickArgument(argc, argv);
    const int rounds = roundsArgument(argc, argv, quick ? 3 : 10);
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("activity scale");
    const bool onlyMemory = qEnvironmentVariableIsSet("VANTLE_BENCH_ONLY_MEMORY");
    const bool onlyPolls = qEnvironmentVariableIsSet("VANTLE_BENCH_ONLY_POLLS");
    if (!onlyMemory && !runPollCases(table, rounds))
        return 1;
    if (!onlyPolls && !runMemoryCases(table, quick ? 3 : 6, quick))
        return 1;
    return 0;
}
