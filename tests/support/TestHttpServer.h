#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for integration tests, running in the
// test's own event loop (no thread).
//
//   TestHttpServer server;                    // listens on an ephemeral port
//   server.route("GET", "/api/activity", TestHttpServer::json(200, R"({"items":[]})"));
//   server.route("POST", "/api/falve", [](const TestHttpServer::Request& r) {
//       return TestHttpServer::json(200, R"({"ok":true})");
//   });
//   ... point the client at server.port() ...
//   server.requests();                         // what arrived: method, path, query, headers, body
//   server.connectionCount();                  // TCP connections accepted
//
// Routes match the method and the path without the query ("*" matches any
// method). A request without a route gets 404 with an empty body. A response
// can be delayed, left hanging (never answered), have a body larger than
// memory allows to build at once (streamed in chunks), claim a longer body
// than it sends (the connection then closes mid-body), or close the
// connection without answering. Every response closes its connection, so
// each request is one connection.
//
// stop() closes the listening socket (later connections are refused) and
// restart() listens again on the same port.
//
// listenTls() serves HTTPS instead, with a given certificate and key (for a
// browser that must see an https page); a connection counts once its
// handshake is done.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSslCertificate;
class QSslKey;
class QTcpServer;
class QTcpSocket;

namespace vantle::test {

class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;   // without the query, still percent-encoded
        QString query;  // after '?', still percent-encoded; empty without one
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    };

    struct Response {
        int status = 200;
        QByteArray reason;                        // empty: a standard phrase
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Streamed body: `streamBytes` bytes of `streamFill` (sent in chunks),
        // instead of `body`. Content-Length is sent unless omitLength.
        qint64 streamBytes = 0;
        char streamFill = 'x';
        bool omitLength = false;
        qint64 declaredLength = -1;               // Content-Length to claim (>= 0), e.g. more than is sent
        std::chrono::milliseconds delay{0};       // before answering
        bool hang = false;                        // never answer (keep the connection open)
        bool dropConnection = false;              // close without any answer

        // Builders: a JSON body, a body of any type (none: no Content-Type), no body.
        static Response json(int status, const QByteArray& body);
        static Response text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
        static Response empty(int status);
    };

    using Handler = std::function<Response(const Request&)>;

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1: an ephemeral port, or the given one.
    bool listen(quint16 port = 0);
    // Listens on 127.0.0.1 for TLS connections only, from now on.
    bool listenTls(const QSslCertificate& certificate, const QSslKey& key, quint16 port = 0);
    quint16 port() const { return m_port; }
    bool isListening() const;
    void stop();              // stop listening; open connections stay
    bool restart();           // listen again on the same port

    void route(const QByteArray& method, const QString& path, Handler handler);
    void route(const QByteArray& method, const QString& path, Response response);
    void clearRoutes();

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsTo(const QString& path) const;
    int connectionCount() const { return m_connections; }
    // Bytes of streamed bodies handed to connections so far.
    qint64 streamedBytes() const { return *m_streamed; }
    void clearRecords();

    // Response builders (also reachable as Response::json and so on).
    static Response json(int status, const QByteArray& body) { return Response::json(status, body); }
    static Response text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain")
    {
        return Response::text(status, body, contentType);
    }
    static Response empty(int status) { return Response::empty(status); }

Q_SIGNALS:
    void requestReceived(const vantle::test::TestHttpServer::Request& request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Request& request);
    void writeResponse(QTcpSocket* socket, const Response& response);

    QTcpServer* m_server;
    quint16 m_port = 0;
    QList<QPair<QPair<QByteArray, QString>, Handler>> m_routes;
    QList<Request> m_requests;
    int m_connections = 0;
    std::shared_ptr<qint64> m_streamed = std::make_shared<qint64>(0);
    QMap<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace vantle::test
