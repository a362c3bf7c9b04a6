/*
 * Sends HTTP requests through one QNetworkAccessManager as coroutines that resume when the reply
 * finishes. Each request gets a whole-exchange deadline, a body-size cap and an optional
 * headers-only mode. get, post and getHeaders all go through _send, which wires a deadline timer
 * and the metaDataChanged and readyRead handlers to a shared Transfer record. It then awaits the
 * reply and turns that record into a response or a thrown error. Each reply is counted and listed
 * while in flight so abortAll can reach it, and after an early stop the connection cache is
 * cleared once the count falls to zero.
 */
#include "utils/http_client.h"

#include "utils/async.h"
#include "utils/media_files.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

// Names compare case-insensitively and the first match wins; a missing header gives an empty
// array, which looks the same as an empty value.
QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

HttpClient::HttpClient(QObject* parent) : QObject(parent) {
    // Redirects are followed only where they do not downgrade https to http.
    _nam.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

bool HttpClient::isHttpUrl(const QUrl& url) {
    return MediaFiles::isHttpUrl(url);
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers, HttpLimits limits) {
    co_return co_await _send("GET", std::move(url), {}, std::move(headers), limits, false);
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, QByteArray body, HttpHeaders headers, HttpLimits limits) {
    co_return co_await _send("POST", std::move(url), std::move(body), std::move(headers), limits, false);
}

QCoro::Task<HttpResponse> HttpClient::getHeaders(QUrl url, HttpHeaders headers, int timeoutMs) {
    // The body cap of 0 is never consulted: in headers-only mode both signal handlers and the
    // final read skip every size check.
    co_return co_await _send("GET", std::move(url), {}, std::move(headers), HttpLimits{timeoutMs, 0}, true);
}

namespace {

// Shared between the coroutine and the reply's signal handlers. Every early
// stop (deadline, size cap, headers in) aborts the reply from the event loop,
// so the coroutine always resumes on the reply's finished().
struct Transfer {
    QByteArray body;
    bool timedOut = false;
    bool tooLarge = false;
    bool headersIn = false;
    int status = 0;
    HttpHeaders headers;
};

// The abort is posted with a zero-delay timer whose context is the reply, so it never runs inside
// one of the reply's own signal handlers. It is dropped if the reply is destroyed first, and it
// does nothing if the reply has already finished.
void abortLater(QNetworkReply* reply) {
    QTimer::singleShot(0, reply, [reply] {
        if (!reply->isFinished())
            reply->abort();
    });
}

// Milliseconds to seconds with at most three significant digits: 15000 gives "15", 2500 gives
// "2.5".
QString secondsText(int ms) { return QString::number(ms / 1000.0, 'g', 3); }

} // namespace

void HttpClient::abortAll() {
    // This only schedules the aborts, so the list does not change during the loop; each awaiting
    // _send later removes its own entry.
    for (QNetworkReply* reply : std::as_const(_replies))
        abortLater(reply);
}

QCoro::Task<HttpResponse> HttpClient::_send(QByteArray verb, QUrl url, QByteArray body, HttpHeaders headers,
                                            HttpLimits limits, bool headersOnly) {
    // The check comes before any bookkeeping, so a rejected URL never touches the in-flight count
    // or the reply list.
    if (!isHttpUrl(url))
        throw SonavellError(QStringLiteral("Not an http(s) URL: ") + url.toString());

    QNetworkRequest request(url);
    for (const auto& h : headers)
        request.setRawHeader(h.first, h.second);
    QNetworkReply* raw = _nam.sendCustomRequest(request, verb, body);
    // These two are undone right after the await; between the two points abortAll can reach the
    // reply.
    ++_inFlight;
    _replies.append(raw);
    // The deleter runs on every exit, throws included. It disconnects the handlers, aborts a reply
    // that is still running and defers deletion, which also removes the deadline timer parented to
    // the reply.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) {
        r->disconnect();
        if (!r->isFinished())
            r->abort();
        r->deleteLater();
    });
    // Held through shared_ptr so the record outlives the coroutine for as long as any handler
    // lambda still holds a copy.
    auto state = std::make_shared<Transfer>();

    QTimer* deadline = new QTimer(raw);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, raw, [raw, state] {
        state->timedOut = true;
        abortLater(raw);
    });
    // Nothing restarts this timer on progress, so it bounds the whole exchange.
    deadline->start(limits.timeoutMs);

    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, state, headersOnly, limits] {
        const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status attribute there is nothing to record yet; a later emission may carry
        // it.
        if (!code.isValid())
            return;
        const int status = code.toInt();
        // A redirect's own headers are not the answer.
        if (status >= 300 && status < 400 && raw->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
            return;
        state->status = status;
        state->headers = raw->rawHeaderPairs();
        if (headersOnly) {
            state->headersIn = true;
            abortLater(raw);
            return;
        }
        // A missing Content-Length gives an invalid QVariant whose toLongLong is 0, so only a
        // declared length above the cap stops early; an undeclared body is policed by readyRead.
        const qint64 declared = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (declared > limits.maxBodyBytes) {
            state->tooLarge = true;
            abortLater(raw);
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, state, headersOnly, limits] {
        if (headersOnly || state->tooLarge)
            return;
        const QByteArray chunk = raw->readAll();
        // Example: with an 8 MiB cap, 10 bytes below it already stored and a 100-byte chunk
        // arriving, the sum exceeds the cap, so the partial body is dropped and the reply aborted.
        if (state->body.size() + chunk.size() > limits.maxBodyBytes) {
            state->tooLarge = true;
            state->body.clear();
            abortLater(raw);
            return;
        }
        state->body += chunk;
    });

    // Aborts also end in finished, so every early stop resumes the coroutine here.
    co_await raw;
    deadline->stop();
    --_inFlight;
    _replies.removeOne(raw);
    // An aborted exchange can leave its connection open in the manager's
    // pool, still fed by a radio or a stalled server; closing the pool is
    // only safe once nothing else is in flight.
    if (state->headersIn || state->timedOut || state->tooLarge)
        _dropConnections = true;
    // The clearing is deferred and checked again, because a new request may start before the event
    // loop runs it. If one has, the flag is set again and the next request to finish retries.
    if (_dropConnections && _inFlight == 0) {
        _dropConnections = false;
        QTimer::singleShot(0, this, [this] {
            if (_inFlight == 0)
                _nam.clearConnectionCache();
            else
                _dropConnections = true;
        });
    }

    // headersIn is tested first because its abort was deliberate and would otherwise surface as a
    // cancellation error.
    if (state->headersIn)
        co_return HttpResponse{state->status, state->headers, {}};
    if (state->timedOut)
        throw SonavellError(QStringLiteral("Request timed out after %1 s").arg(secondsText(limits.timeoutMs)));
    if (state->tooLarge)
        throw SonavellError(QStringLiteral("Response body larger than %1 bytes").arg(limits.maxBodyBytes));
    if (!headersOnly) {
        // Data still buffered at finish never passed through readyRead, so it is read here under
        // the same cap.
        const QByteArray rest = raw->readAll();
        if (state->body.size() + rest.size() > limits.maxBodyBytes)
            throw SonavellError(QStringLiteral("Response body larger than %1 bytes").arg(limits.maxBodyBytes));
        state->body += rest;
    }
    // No status means no HTTP answer at all, so the network layer's text is thrown; any status,
    // 404 or 500 included, is returned as a response.
    const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        throw SonavellError(raw->errorString());
    co_return HttpResponse{code.toInt(), raw->rawHeaderPairs(), std::move(state->body)};
}
