#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// What came back from a server: any HTTP status counts as an answer (the
// caller judges it); only the absence of an answer is an error.
struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};

// Bounds every request carries: a deadline for the whole exchange (not an
// idle time-out, so a trickling server cannot stretch it) and a cap on the
// body kept in memory.
struct HttpLimits {
    int timeoutMs = 15000;
    qint64 maxBodyBytes = 8 * 1024 * 1024;
};

// The one HTTP client of the stream resolvers. Only http and https URLs are
// sent: a URL taken from a server's answer can never make it read a local
// file or a resource. Every failure is thrown as SonavellError:
//   "Request timed out after <n> s", "Response body larger than <n> bytes",
//   "Not an http(s) URL: <url>", or the network layer's own error text.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QObject* parent = nullptr);

    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers, HttpLimits limits);
    QCoro::Task<HttpResponse> post(QUrl url, QByteArray body, HttpHeaders headers, HttpLimits limits);
    // Completes as soon as the status line and headers are in and drops the
    // connection without reading the body (a radio stream never ends).
    QCoro::Task<HttpResponse> getHeaders(QUrl url, HttpHeaders headers, int timeoutMs);

    static bool isHttpUrl(const QUrl& url);

    // Ends every request in flight (from the event loop, not inside this
    // call); each one then throws the network layer's cancellation error.
    void abortAll();

private:
    QCoro::Task<HttpResponse> _send(QByteArray verb, QUrl url, QByteArray body, HttpHeaders headers,
                                    HttpLimits limits, bool headersOnly);

    QNetworkAccessManager _nam;
    int _inFlight = 0;
    QList<QNetworkReply*> _replies; // in flight, for abortAll
    bool _dropConnections = false;
};
