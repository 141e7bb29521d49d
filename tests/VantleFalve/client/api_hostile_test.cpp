// The server client against hostile answers: error bodies of megabytes (plain
// text, JSON, streamed without end), a success that never ends, sent by a
// server in another process as fast as it can (also while the main thread is
// busy for seconds), and a body that drips a byte at a time.

#include "api_test_support.h"

#include "VantleFalve/client/BodyText.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace vantle;
using namespace vantle::test;
using namespace std::chrono_literals;

namespace {

using R = TestHttpServer::Response;

QString activityError(VantleAPI& api)
{
    const auto r = await<ApiResult<ActivityResponse>>([&](auto cb) { api.fetchActivity(cb); });
    return r ? QStringLiteral("OK") : r.error().errorDescription();
}

QByteArray lines(int count, int width)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "line " + QByteArray::number(i) + ' ' + QByteArray(width, 'w') + '\n';
    return out;
}

} // namespace

TEST(VantleApiHostile, ErrorTextsAreCutToWhatAPersonReads)
{
    struct Case {
        const char* name;
        R response;
        QString start; // the message begins so
    };
    R endless = R::text(500, {}, "text/plain");
    endless.streamBytes = 30 * 1024 * 1024;
    endless.streamFill = 'e';
    R endlessNoLength = endless;
    endlessNoLength.omitLength = true;
    const QByteArray bigError = R"({"error":")" + QByteArray(1024 * 1024, 'j') + R"(","ok":false})";
    const QByteArray cutJson = R"({"ok":false,"detail":{"a":[1,"}"]},"error":"first\nsecond)" + lines(4000, 80).replace('\n', "\\n");
    // Three-byte characters: the reading stops inside one.
    const QByteArray euros = QByteArray("\xe2\x82\xac").repeated(400 * 1024);
    const Case cases[] = {
        {"plain text, 1 MB of lines", R::text(500, lines(12000, 80)), QStringLiteral("line 0 ")},
        {"plain text cut inside a character", R::text(500, euros), QString(QChar(0x20AC)).repeated(4)},
        {"plain text, one line of 30 MB", endless, QStringLiteral("eeee")},
        {"plain text without a length", endlessNoLength, QStringLiteral("eeee")},
        {"JSON error member of 1 MB", R::json(500, bigError), QStringLiteral("jjjj")},
        {"JSON error member past what is read", R::json(502, cutJson), QStringLiteral("first\nsecond")},
        {"HTML page of megabytes", R::text(503, "<p>" + lines(40000, 60) + "</p>", "text/html"),
         QStringLiteral("line 0 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApiHarness h;
        h.server.route("GET", "/api/activity", c.response);
        const QString text = activityError(h.client());
        EXPECT_TRUE(text.startsWith(c.start)) << text.left(60).toStdString();
        EXPECT_LE(text.size(), readableCharacters + 1);
        EXPECT_LT(text.count(u'\n'), readableLines);
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.right(20).toStdString();
        // Only the start of the body was taken from the connection.
        if (c.response.streamBytes > 0) {
            EXPECT_LT(h.server.streamedBytes(), 12 * 1024 * 1024);
        }
    }
}

TEST(VantleApiHostile, ShortErrorTextsStayWhole)
{
    EXPECT_EQ(readableText(QStringLiteral("Task not found")), QStringLiteral("Task not found"));
    const QString exact(readableCharacters, u'x');
    EXPECT_EQ(readableText(exact), exact);
    EXPECT_EQ(readableText(exact + u'y'), exact + QChar(0x2026));
    // A pair of surrogates at the cut stays whole or goes whole.
    const QString pairs = QString(readableCharacters - 1, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(readableText(pairs + u'z'), QString(readableCharacters - 1, u'x') + QChar(0x2026));
    EXPECT_EQ(errorMemberOfCutObject(R"({"error":"Bu\u0073y \ud83d\ude00 and more)"),
              QString::fromUtf8("Busy \xF0\x9F\x98\x80 and more"));
    EXPECT_EQ(errorMemberOfCutObject(R"({"x":{"error":"nested"},"err)"), std::nullopt);
    EXPECT_EQ(errorMemberOfCutObject(R"({"error":5,"more)"), std::nullopt);
    EXPECT_EQ(errorMemberOfCutObject(R"(["error","x)"), std::nullopt);
    // Of several, the last string one within the bytes.
    EXPECT_EQ(errorMemberOfCutObject(R"({"error":"first","error":"second","error":3,"more)"), QStringLiteral("second"));
    EXPECT_EQ(errorMemberOfCutObject(R"({"error":"first","x":[1,{"error":2}],"error":"sec)"), QStringLiteral("sec"));
    // A character or escape cut at the end is left out.
    EXPECT_EQ(errorMemberOfCutObject("{\"error\":\"ab\\u00"), QStringLiteral("ab"));
    EXPECT_EQ(errorMemberOfCutObject("{\"error\":\"ab\xC3"), QStringLiteral("ab"));
}

namespace {

// A server in a process of its own that answers `connections` requests,
// each with a 200 whose body never ends, written as fast as the connection
// takes it, and prints how many bytes went out once every client has gone.
struct EndlessServer {
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;

    explicit EndlessServer(int connections)
    {
        const QString script = dir.filePath(QStringLiteral("endless.py"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"PY(
import socket, sys, threading
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
sent = [0] * int(sys.argv[1])
def serve(i, c):
    c.recv(65536)
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")
    chunk = b"[" * 1048576
    try:
        while True:
            sent[i] += c.send(chunk)
    except OSError:
        pass
threads = []
for i in range(len(sent)):
    c, _ = s.accept()
    threads.append(threading.Thread(target=serve, args=(i, c)))
    threads[-1].start()
for t in threads:
    t.join()
print(sum(sent), flush=True)
)PY");
        file.close();
        process.start(QStringLiteral("python3"), {script, QString::number(connections)});
        EXPECT_TRUE(process.waitForReadyRead(5000));
        port = quint16(process.readLine().trimmed().toUInt());
    }
    qint64 bytesSent()
    {
        EXPECT_TRUE(process.waitForFinished(10000));
        return process.readAll().trimmed().toLongLong();
    }
};

qint64 statusKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

qint64 peakRssKiB()
{
    return statusKiB("VmHWM");
}

// The peak starts again from what the process holds now.
bool resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Keeps the calling (main) thread busy for `ms`, in slices of `sliceMs`
// with one turn of the event loop between them: what the client has queued
// for this thread runs late, as under a slow paint or a long decode.
void keepBusy(int ms, int sliceMs)
{
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < ms) {
        QElapsedTimer slice;
        slice.start();
        while (slice.elapsed() < sliceMs) {
        }
        QCoreApplication::processEvents();
    }
}

} // namespace

TEST(VantleApiHostile, AnEndlessSuccessStopsAtItsCap)
{
    EndlessServer server(1);
    ASSERT_NE(server.port, 0);
    ApiHarness h;
    h.options.environment.port = QString::number(server.port);
    h.options.jsonBodyCap = 8 * 1024 * 1024;
    EXPECT_EQ(activityError(h.client()), "Unexpected response from server: The response is too large.");
    const qint64 sent = server.bytesSent();
    // The cap, what the sockets on both sides hold, and little more.
    EXPECT_LT(sent, 8 * 1024 * 1024 + 24 * 1024 * 1024) << sent;
}

TEST(VantleApiHostile, EndlessSuccessesAtOnceHoldNoMoreThanTheBudget)
{
    // Three polls at once, each answered without end, each under its own
    // 32 MiB cap: together they stop at the client's budget.
    EndlessServer server(3);
    ASSERT_NE(server.port, 0);
    ApiHarness h;
    h.options.environment.port = QString::number(server.port);
    VantleAPI& api = h.client();
    const qint64 before = peakRssKiB();
    std::optional<QString> activity, projects, approvals;
    auto text = [](const auto& r) { return r ? QStringLiteral("OK") : r.error().errorDescription(); };
    api.fetchActivity([&](auto r) { activity = text(r); });
    api.fetchActivityProjects([&](auto r) { projects = text(r); });
    api.approvals([&](auto r) { approvals = text(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity && projects && approvals; }, 30000));
    const QString tooLarge = QStringLiteral("Unexpected response from server: The response is too large.");
    EXPECT_EQ(*activity, tooLarge);
    EXPECT_EQ(*projects, tooLarge);
    EXPECT_EQ(*approvals, tooLarge);
    // (What the server got to send includes what the sockets hold: the
    // memory figure is the one that counts.)
    EXPECT_GT(server.bytesSent(), 48 * 1024 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
    // (The sanitizers keep freed memory aside: their figure says nothing.)
    EXPECT_LT(peakRssKiB() - before, 64 * 1024) << "KiB";
#else
    (void)before;
#endif
}

TEST(VantleApiHostile, EndlessSuccessesStayBoundedWhileTheMainThreadIsBusy)
{
    // Three endless answers at once (one of them to a request with a body,
    // which Qt starts on a later turn of the loop), with this thread busy
    // for seconds: what is not read here stays in the connections. Nothing
    // piles up in the process meanwhile, and the server gets to send little
    // more than the caps.
    EndlessServer server(3);
    ASSERT_NE(server.port, 0);
    ApiHarness h;
    h.options.environment.port = QString::number(server.port);
    VantleAPI& api = h.client();
    std::optional<QString> activity, projects, handOff;
    auto text = [](const auto& r) { return r ? QStringLiteral("OK") : r.error().errorDescription(); };
    api.fetchActivity([&](auto r) { activity = text(r); });
    api.fetchActivityProjects([&](auto r) { projects = text(r); });
    api.postFalve(QStringLiteral("p1"), QStringLiteral("codex"), [&](auto r) { handOff = text(r); });
    QTest::qWait(100); // connected, the answers under way
    ASSERT_TRUE(resetPeakRss());
    const qint64 before = peakRssKiB();
    keepBusy(1500, 1500); // blocked outright
    keepBusy(2000, 200);  // then slow
    const qint64 busyGrowth = peakRssKiB() - before;
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity && projects && handOff; }, 30000));
    const QString tooLarge = QStringLiteral("Unexpected response from server: The response is too large.");
    EXPECT_EQ(*activity, tooLarge);
    EXPECT_EQ(*projects, tooLarge);
    EXPECT_EQ(*handOff, tooLarge);
    // Each answer is cut at its 32 MiB cap at the latest; beyond that only
    // what the sockets of both sides hold.
    const qint64 sent = server.bytesSent();
    EXPECT_LT(sent, 3 * (32 + 16) * 1024 * 1024) << sent;
#if !defined(__SANITIZE_ADDRESS__)
    // While busy: the little read in the slow turns. In all: the bodies'
    // budget (48 MiB) and the allocator's own share.
    EXPECT_LT(busyGrowth, 32 * 1024) << "KiB while busy";
    EXPECT_LT(peakRssKiB() - before, 80 * 1024) << "KiB";
#else
    (void)busyGrowth;
#endif
}

TEST(VantleApiHostile, ABodyThatDripsEndsAtTheRequestLimit)
{
    // Each byte comes well within the idle time-out; the whole never does.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> clients;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            clients << socket;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{");
            auto* drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            drip->start(20);
        }
    });
    ApiHarness h;
    h.options.environment.port = QString::number(server.serverPort());
    h.options.timing.requestTimeout = 2000ms;
    h.options.timing.requestLimit = 400ms;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(activityError(h.client()), "Can't reach the VANTLE server. The request timed out.");
    EXPECT_LT(timer.elapsed(), 1500);
}

// A change the server read whole and then dropped the connection on may have
// been made: the user is told that its outcome is unknown, not that the
// server could not be reached, and nothing sends it again. A read that meets
// the same server is still a server out of reach.
TEST(VantleApiHostile, AChangeWhoseConnectionClosedUnansweredHasAnUnknownOutcome)
{
    ApiHarness h;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    h.options.environment.port = QString::number(server.serverPort());
    int requests = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received, &requests] {
            received->append(socket->readAll());
            const qsizetype end = received->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = received->left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            const qsizetype length = at < 0 ? 0 : head.mid(at + 15).split('\r').value(0).trimmed().toLongLong();
            if (received->size() < end + 4 + length)
                return;
            ++requests;
            socket->disconnectFromHost(); // read whole, never answered
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    VantleAPI& api = h.make();

    const auto approve = await<ApiResult<void>>([&](auto cb) { api.approveTask("t1", 1, "2025-01-01T00:00:00Z", cb); });
    ASSERT_FALSE(approve);
    EXPECT_EQ(approve.error().kind(), VantleAPIError::Kind::OutcomeUnknown);
    EXPECT_TRUE(approve.error().errorDescription().contains(QStringLiteral("unknown"))) << approve.error().errorDescription().toStdString();
    EXPECT_FALSE(VantleAPIError::meansUnreachable(approve.error().errorDescription()));
    EXPECT_EQ(requests, 1);

    EXPECT_TRUE(activityError(api).startsWith(QStringLiteral("Can't reach the VANTLE server.")));
    EXPECT_EQ(requests, 2);
}
