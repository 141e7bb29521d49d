/*
 * Accepts connections on the loopback address, gathers each socket's bytes until one whole request
 * is there, records it and answers it from the route list, all driven by signals in the event
 * loop. The map of buffers doubles as the list of connections still waiting for their request:
 * accepting adds an entry, and taking the request removes it. A large body goes out through a
 * chain of callbacks, one chunk for each time the socket drains. Construction already starts
 * listening, and switching to TLS replaces the server object that the other calls work on.
 */
#include "support/TestHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace vantle::test {

namespace {

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Writes `remaining` bytes of `fill` in chunks, as the socket drains.
// `streamed` counts the bytes handed to the connection.
void streamBody(QTcpSocket* socket, qint64 remaining, char fill, std::shared_ptr<qint64> streamed)
{
    constexpr qint64 kChunk = 256 * 1024;
    // Zero remaining is the normal end: a 600 KiB body goes out as 256, 256 and 88 KiB, then this
    // closes the connection. A client that has gone also ends the chain here.
    if (remaining <= 0 || socket->state() != QAbstractSocket::ConnectedState) {
        socket->disconnectFromHost();
        return;
    }
    const qint64 n = std::min(kChunk, remaining);
    socket->write(QByteArray(n, fill));
    *streamed += n;
    QPointer<QTcpSocket> guard(socket);
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [guard, remaining, n, fill, conn, streamed](qint64) {
        // One chunk can drain in several steps. Waiting for an empty write buffer keeps no more
        // than about one chunk in memory.
        if (!guard || guard->bytesToWrite() > 0)
            return;
        // Each chunk makes its own connection, so this one must go first, or later drains would
        // run this step again and send extra bytes.
        QObject::disconnect(*conn);
        streamBody(guard, remaining - n, fill, streamed);
    });
}

} // namespace

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    listen();
}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::listen(quint16 port)
{
    // QTcpServer does not listen anew while it is listening, so the old port is given up first.
    if (m_server->isListening())
        m_server->close();
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system picks a free one; reading it back gives port() and restart() the real
    // number. A failed attempt leaves the previous number in place.
    m_port = m_server->serverPort();
    return true;
}

bool TestHttpServer::listenTls(const QSslCertificate& certificate, const QSslKey& key, quint16 port)
{
    m_server->close();
    m_server->deleteLater();
    auto* server = new QSslServer(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(configuration);
    // A TLS connection is pending only once its handshake is done.
    connect(server, &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::onNewConnection);
    m_server = server;
    return listen(port);
}

bool TestHttpServer::isListening() const
{
    return m_server->isListening();
}

void TestHttpServer::stop()
{
    m_server->close();
}

bool TestHttpServer::restart()
{
    return listen(m_port);
}

void TestHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    // Prepended because respond() takes the first match: a newer route overrides an older one for
    // the same request, and a later "*" hides an earlier "GET" on that path.
    m_routes.prepend({{method.toUpper(), path}, std::move(handler)});
}

void TestHttpServer::route(const QByteArray& method, const QString& path, Response response)
{
    route(method, path, [response](const Request&) { return response; });
}

void TestHttpServer::clearRoutes()
{
    m_routes.clear();
}

QList<TestHttpServer::Request> TestHttpServer::requestsTo(const QString& path) const
{
    QList<Request> out;
    for (const Request& r : m_requests) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

void TestHttpServer::clearRecords()
{
    m_requests.clear();
    // The count of streamed bytes is not reset here; it runs on for the server's lifetime.
    m_connections = 0;
}

TestHttpServer::Response TestHttpServer::Response::json(int status, const QByteArray& body)
{
    Response r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    r.body = body;
    return r;
}

TestHttpServer::Response TestHttpServer::Response::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    Response r;
    r.status = status;
    if (!contentType.isEmpty())
        r.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    r.body = body;
    return r;
}

TestHttpServer::Response TestHttpServer::Response::empty(int status)
{
    Response r;
    r.status = status;
    return r;
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connections;
        // The socket starts as a child of the QTcpServer and would be deleted with it when
        // listenTls() replaces that object.
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket* socket)
{
    // Once the request is taken the entry is gone, so further bytes are ignored. Without this
    // check operator[] below would start a new buffer and allow a second request.
    if (!m_buffers.contains(socket))
        return;
    QByteArray& buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QByteArray target = first.value(1);
    // "/a?b=1" gives path "/a" and query "b=1"; both stay percent-encoded.
    const qsizetype q = target.indexOf('?');
    request.path = QString::fromLatin1(q < 0 ? target : target.left(q));
    request.query = q < 0 ? QString() : QString::fromLatin1(target.mid(q + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        // Only the first colon splits, so "Host: localhost:80" keeps its port. Lines without a
        // name are skipped, and a repeated header keeps its last value.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    // With the blank line at offset 100 and a length of 20, the request is whole at 124 bytes.
    // Until then the headers are parsed afresh on every arrival. A missing or unreadable length
    // counts as 0.
    if (buffer.size() - (headerEnd + 4) < length)
        return; // the body is still arriving
    request.body = buffer.mid(headerEnd + 4, length);
    // This ends the life of what `buffer` refers to, so the body is copied out before it.
    m_buffers.remove(socket); // one request per connection
    m_requests.append(request);
    Q_EMIT requestReceived(request);
    respond(socket, request);
}

void TestHttpServer::respond(QTcpSocket* socket, const Request& request)
{
    Response response = Response::empty(404);
    for (const auto& [key, handler] : std::as_const(m_routes)) {
        if ((key.first == "*" || key.first == request.method.toUpper()) && key.second == request.path) {
            response = handler(request);
            break;
        }
    }
    // Tested first, so hanging wins over a delay or a dropped connection. A delay does apply to a
    // drop, which is decided in writeResponse().
    if (response.hang)
        return;
    if (response.delay.count() > 0) {
        // The client may leave during the delay, and its socket is then deleted; the guard turns
        // null and nothing is written.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delay, this, [this, guard, response] {
            if (guard)
                writeResponse(guard, response);
        });
        return;
    }
    writeResponse(socket, response);
}

void TestHttpServer::writeResponse(QTcpSocket* socket, const Response& response)
{
    if (response.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + (response.reason.isEmpty() ? reasonFor(response.status) : response.reason) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // A declared length wins, even 0. Declaring 100 with a 10-byte body makes the client see the
    // connection close 90 bytes early.
    const qint64 length = response.declaredLength >= 0 ? response.declaredLength
        : response.streamBytes > 0                     ? response.streamBytes
                                                       : response.body.size();
    if (!response.omitLength)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (response.streamBytes > 0) {
        streamBody(socket, response.streamBytes, response.streamFill, m_streamed);
        return;
    }
    socket->write(response.body);
    // Closes only after the bytes still queued have been written, unlike abort() above.
    socket->disconnectFromHost();
}

} // namespace vantle::test
