#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 (random port) for tests. Routes are
// keyed by method and path, optionally with an exact query; a route answers
// with a fixed response or a handler that sees the request. Responses can be
// delayed, never sent (stalled), sent slowly (trickled) or never end (radio).
// Every request is recorded. Each answer closes its connection.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;   // decoded target without the query
        QByteArray query;  // raw query, without '?'
        QByteArray target; // the request line's target as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Case-insensitive header look-up; empty when absent.
        QByteArray header(const QByteArray& name) const;
        QString queryItem(const QString& key) const;
    };

    enum class Mode {
        Normal,  // status, headers and the whole body
        Stall,   // accept the request and never answer
        Endless, // status and headers, then body chunks until the client goes away
        Trickle, // the body in small pieces with a pause between them
        HeadersOnly, // status and headers, then silence (a body that never comes)
    };

    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0; // before anything is written
        Mode mode = Mode::Normal;
        int chunkSize = 1024;  // Endless / Trickle piece size
        int intervalMs = 20;   // Endless / Trickle pause between pieces
        bool sendContentLength = true; // Normal / Trickle

        static Response text(int status, const QByteArray& body, const QByteArray& type = "text/plain");
        static Response json(const QByteArray& body, int status = 200);
        Response& header(const QByteArray& name, const QByteArray& value);
    };

    using Handler = std::function<Response(const Request&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" with no trailing slash.
    QString baseUrl() const;
    QUrl url(const QString& pathAndQuery) const;

    // `path` may end in "?query" to match that exact query only; without a
    // query the route answers every query on the path. Method "*" matches any.
    void route(const QByteArray& method, const QString& path, const Response& response);
    void route(const QByteArray& method, const QString& path, Handler handler);
    void stall(const QByteArray& method, const QString& path);
    void endless(const QByteArray& method, const QString& path, int status = 200,
                 const QList<QPair<QByteArray, QByteArray>>& headers = {});
    void removeRoute(const QByteArray& method, const QString& path);
    // What unmatched requests get (404 by default).
    void setFallback(const Response& response);

    QList<Request> requests() const { return _requests; }
    QList<Request> requestsTo(const QString& path) const;
    int requestCount(const QString& path) const { return requestsTo(path).size(); }
    void clearRequests() { _requests.clear(); }
    // Connections still open (stalled or endless answers hold theirs).
    int openConnections() const;

signals:
    void requestReceived(const FakeHttpServer::Request& request);

private:
    struct Conn;
    void _onNewConnection();
    void _onReadyRead(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, const Request& request);
    void _write(QTcpSocket* socket, const Request& request, const Response& response);
    void _pump(QTcpSocket* socket, Response response, qsizetype offset, bool endless);
    Handler* _find(const Request& request);

    QTcpServer _server;
    QHash<QByteArray, Handler> _routes; // "METHOD path[?query]"
    Response _fallback;
    QList<Request> _requests;
    QHash<QTcpSocket*, Conn*> _conns;
};

Q_DECLARE_METATYPE(FakeHttpServer::Response)
