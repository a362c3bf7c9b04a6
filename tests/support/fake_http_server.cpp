/*
 * Runs a local HTTP/1.1 server for tests. Each accepted socket gets a Conn that buffers bytes
 * until a whole request, headers plus Content-Length body, has arrived; the request is then
 * parsed, recorded, signalled, matched against the route table and answered. _write sends the
 * status line and headers, then, by mode, the whole body, paced pieces through _pump, or nothing.
 * Connections that are still open are aborted and freed by the destructor.
 */
#include "fake_http_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

// Codes not listed here, such as 418, get the generic phrase Status.
QByteArray reasonFor(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Names compare case-insensitively, so a content-length header set by the test still suppresses
// the automatic one.
bool hasHeader(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Keeps a socket's write buffer bounded when the client reads slowly.
constexpr qint64 maxPendingBytes = 256 * 1024;

} // namespace

// buffer accumulates every byte read on the socket; answered makes sure only the first complete
// request on a connection is handled.
struct FakeHttpServer::Conn {
    QByteArray buffer;
    bool answered = false;
};

QByteArray FakeHttpServer::Request::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QString FakeHttpServer::Request::queryItem(const QString& key) const {
    // A key that is absent yields an empty string.
    return QUrlQuery(QString::fromUtf8(query)).queryItemValue(key, QUrl::FullyDecoded);
}

FakeHttpServer::Response FakeHttpServer::Response::text(int status, const QByteArray& body,
                                                          const QByteArray& type) {
    Response r;
    r.status = status;
    r.body = body;
    r.headers.append({"Content-Type", type});
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::json(const QByteArray& body, int status) {
    return text(status, body, "application/json");
}

FakeHttpServer::Response& FakeHttpServer::Response::header(const QByteArray& name, const QByteArray& value) {
    headers.append({name, value});
    return *this;
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent) {
    // Unmatched requests get a 404 until setFallback replaces it.
    _fallback = Response::text(404, "not found");
    connect(&_server, &QTcpServer::newConnection, this, &FakeHttpServer::_onNewConnection);
    // Port 0 lets the system choose a free port; port() reads back the one chosen.
    _server.listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer() {
    // The keys are copied first because take() removes entries from _conns inside the loop.
    const auto sockets = _conns.keys();
    for (QTcpSocket* s : sockets) {
        // Cutting the signals first stops abort's disconnected signal from reaching the lambda
        // that would delete the Conn a second time.
        s->disconnect(this);
        s->abort();
        delete _conns.take(s);
        s->deleteLater();
    }
    _server.close();
}

bool FakeHttpServer::isListening() const { return _server.isListening(); }
quint16 FakeHttpServer::port() const { return _server.serverPort(); }
QString FakeHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
QUrl FakeHttpServer::url(const QString& pathAndQuery) const { return QUrl(baseUrl() + pathAndQuery); }

void FakeHttpServer::route(const QByteArray& method, const QString& path, const Response& response) {
    route(method, path, [response](const Request&) { return response; });
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, Handler handler) {
    // The key is the upper-cased method, a space and the path as given, so route("get", "/a?x=1")
    // is stored as "GET /a?x=1"; routing the same key again replaces the earlier handler.
    _routes.insert(method.toUpper() + ' ' + path.toUtf8(), std::move(handler));
}

void FakeHttpServer::stall(const QByteArray& method, const QString& path) {
    Response r;
    r.mode = Mode::Stall;
    route(method, path, r);
}

void FakeHttpServer::endless(const QByteArray& method, const QString& path, int status,
                             const QList<QPair<QByteArray, QByteArray>>& headers) {
    Response r;
    r.status = status;
    r.headers = headers;
    r.mode = Mode::Endless;
    route(method, path, r);
}

void FakeHttpServer::removeRoute(const QByteArray& method, const QString& path) {
    _routes.remove(method.toUpper() + ' ' + path.toUtf8());
}

void FakeHttpServer::setFallback(const Response& response) { _fallback = response; }

QList<FakeHttpServer::Request> FakeHttpServer::requestsTo(const QString& path) const {
    QList<Request> out;
    const QByteArray p = path.toUtf8();
    // Matches the decoded path without its query, so requestsTo("/a") also returns requests to
    // /a?x=1.
    for (const Request& r : _requests)
        if (r.path == p)
            out.append(r);
    return out;
}

int FakeHttpServer::openConnections() const { return int(_conns.size()); }

void FakeHttpServer::_onNewConnection() {
    // Loops until every pending connection has been taken.
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        _conns.insert(socket, new Conn);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The socket is still emitting this signal, so it is deleted later rather than at
            // once.
            delete _conns.take(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::_onReadyRead(QTcpSocket* socket) {
    Conn* conn = _conns.value(socket);
    if (!conn)
        return;
    // Bytes that arrive after the answer are still buffered, but they are ignored.
    conn->buffer += socket->readAll();
    if (conn->answered)
        return;
    // Until the blank line after the headers arrives, the request is incomplete and we wait for
    // more data.
    const int headerEnd = conn->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request req;
    // Lines are split on newline and trimmed, which drops the carriage return; "GET /a?x=1
    // HTTP/1.1" gives method GET and target /a?x=1.
    const QList<QByteArray> lines = conn->buffer.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    req.method = start.value(0);
    req.target = start.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        // Lines with no colon, or starting with one, are skipped.
        if (colon > 0)
            req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // An absent or non-numeric Content-Length reads as 0. Headers ending at offset 100 with length
    // 10 need 114 buffered bytes before the request is handled.
    const qsizetype length = req.header("Content-Length").toLongLong();
    if (conn->buffer.size() < headerEnd + 4 + length)
        return;
    req.body = conn->buffer.mid(headerEnd + 4, length);
    const int q = req.target.indexOf('?');
    const QByteArray rawPath = q < 0 ? req.target : req.target.left(q);
    req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
    // Only the path is percent-decoded; the query stays raw for route keys and queryItem.
    req.path = QByteArray::fromPercentEncoding(rawPath);
    // Set before the signal and the answer, so any later readyRead on this socket stops at the
    // check above.
    conn->answered = true;
    _requests.append(req);
    emit requestReceived(req);
    _answer(socket, req);
}

FakeHttpServer::Handler* FakeHttpServer::_find(const Request& request) {
    // For GET /a?x=1 the keys tried are "GET /a?x=1", "GET /a", "* /a?x=1" and "* /a", in that
    // order.
    const QByteArray withQuery = request.path + (request.query.isEmpty() ? QByteArray() : '?' + request.query);
    for (const QByteArray& method : {request.method.toUpper(), QByteArray("*")}) {
        auto it = _routes.find(method + ' ' + withQuery);
        if (it != _routes.end())
            return &it.value();
        it = _routes.find(method + ' ' + request.path);
        if (it != _routes.end())
            return &it.value();
    }
    return nullptr;
}

void FakeHttpServer::_answer(QTcpSocket* socket, const Request& request) {
    Handler* handler = _find(request);
    const Response response = handler ? (*handler)(request) : _fallback;
    // A stalled request is never written to; its connection stays open until the client closes it
    // or the server is destroyed.
    if (response.mode == Mode::Stall)
        return;
    if (response.delayMs <= 0) {
        _write(socket, request, response);
        return;
    }
    // The guard and the _conns check skip the write if the socket was deleted or its connection
    // closed during the delay.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(response.delayMs, this, [this, guard, request, response] {
        if (guard && _conns.contains(guard.data()))
            _write(guard.data(), request, response);
    });
}

void FakeHttpServer::_write(QTcpSocket* socket, const Request& request, const Response& response) {
    const bool head = request.method.compare("HEAD", Qt::CaseInsensitive) == 0;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonFor(response.status) + "\r\n";
    for (const auto& h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    // Only Normal and Trickle get an automatic Content-Length; Endless and HeadersOnly send none.
    const bool bounded = response.mode == Mode::Normal || response.mode == Mode::Trickle;
    if (bounded && response.sendContentLength && !hasHeader(response.headers, "Content-Length"))
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    socket->write(out);

    // A HEAD answer keeps the Content-Length of the body it does not send.
    if (head) {
        socket->disconnectFromHost();
        return;
    }
    switch (response.mode) {
    case Mode::Normal:
        socket->write(response.body);
        socket->disconnectFromHost();
        break;
    case Mode::Trickle:
        _pump(socket, response, 0, false);
        break;
    case Mode::Endless:
        _pump(socket, response, 0, true);
        break;
    // HeadersOnly lands here and leaves the socket open with no body.
    default:
        break;
    }
}

// Writes one piece and schedules the next; an endless body repeats its body
// (or filler bytes) for as long as the client stays connected.
void FakeHttpServer::_pump(QTcpSocket* socket, Response response, qsizetype offset, bool endless) {
    // The pump stops once the connection has closed or its Conn is gone.
    if (!_conns.contains(socket) || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // When 256 KiB are already queued for a slow client, this round writes nothing and only
    // reschedules, keeping the offset.
    if (socket->bytesToWrite() < maxPendingBytes) {
        QByteArray piece;
        if (endless) {
            // An empty endless body repeats chunkSize filler bytes; a non-empty one is resent
            // whole each round, whatever chunkSize says.
            piece = response.body.isEmpty() ? QByteArray(response.chunkSize, '\x55') : response.body;
        } else {
            // A 2500-byte body with chunkSize 1024 goes out as 1024, 1024 and 452 bytes, and the
            // connection then closes.
            piece = response.body.mid(offset, response.chunkSize);
            offset += piece.size();
        }
        socket->write(piece);
        // A trickled empty body closes right after the first round, since an offset of 0 already
        // reaches its size of 0.
        if (!endless && offset >= response.body.size()) {
            socket->disconnectFromHost();
            return;
        }
    }
    QPointer<QTcpSocket> guard(socket);
    // The response is captured by value, so each timer carries its own copy and the current
    // offset.
    QTimer::singleShot(response.intervalMs, this, [this, guard, response, offset, endless] {
        if (guard)
            _pump(guard.data(), response, offset, endless);
    });
}
