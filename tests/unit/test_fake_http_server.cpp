// The loopback server other tests lean on: if it misroutes or hangs, their
// failures would point at the wrong code.
#include "fake_http_server.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

namespace {

// Status stays 0 when no HTTP answer arrives, as in the stalled route.
struct Result {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Sends any method with an X-Probe header and a per-request transfer timeout, then waits up to 10
// s for the reply to finish before reading its status, body and error.
Result fetch(QNetworkAccessManager& nam, const QByteArray& method, const QUrl& url, const QByteArray& body = {},
             int transferTimeoutMs = 3000) {
    QNetworkRequest req(url);
    req.setTransferTimeout(transferTimeoutMs);
    req.setRawHeader("X-Probe", "yes");
    QNetworkReply* reply = nam.sendCustomRequest(req, method, body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(10000);
    Result r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.error = reply->error();
    reply->deleteLater();
    return r;
}

} // namespace

class TestFakeHttpServer : public QObject {
    Q_OBJECT
private slots:
    void routesByMethodPathAndQuery_data();
    void routesByMethodPathAndQuery();
    void handlerSeesHeadersAndBody();
    void stalledRouteNeverAnswers();
    void endlessBodyKeepsComing();
    void trickledBodyArrivesWhole();
};

void TestFakeHttpServer::routesByMethodPathAndQuery_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // A route with a query is matched only by that exact query; any other query, or none, falls
    // back to the route for the bare path.
    QTest::newRow("exact query wins") << QByteArray("GET") << "/a?x=1" << 200 << QByteArray("query");
    QTest::newRow("other query falls to the path") << QByteArray("GET") << "/a?x=2" << 200 << QByteArray("path");
    QTest::newRow("no query") << QByteArray("GET") << "/a" << 200 << QByteArray("path");
    QTest::newRow("method matters") << QByteArray("POST") << "/a" << 201 << QByteArray("posted");
    // A "*" route answers every method; for HEAD it still gives the status but no body.
    QTest::newRow("any method") << QByteArray("PUT") << "/any" << 202 << QByteArray("any");
    QTest::newRow("unknown path") << QByteArray("GET") << "/nope" << 404 << QByteArray("not found");
    QTest::newRow("head has no body") << QByteArray("HEAD") << "/any" << 202 << QByteArray();
}

void TestFakeHttpServer::routesByMethodPathAndQuery() {
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    FakeHttpServer server;
    QVERIFY(server.isListening());
    server.route("GET", "/a?x=1", FakeHttpServer::Response::text(200, "query"));
    server.route("GET", "/a", FakeHttpServer::Response::text(200, "path"));
    server.route("POST", "/a", FakeHttpServer::Response::text(201, "posted"));
    server.route("*", "/any", FakeHttpServer::Response::text(202, "any"));
    QNetworkAccessManager nam;
    const Result r = fetch(nam, method, server.url(target));
    QCOMPARE(r.status, status);
    QCOMPARE(r.body, body);
    // Qt's client sends a request once more when it hears of the server's
    // close before it has read the answer (seen once on a busy machine):
    // the server may see it twice, never another.
    const QList<FakeHttpServer::Request> seen = server.requests();
    QVERIFY(!seen.isEmpty() && seen.size() <= 2);
    for (const FakeHttpServer::Request& request : seen) {
        QCOMPARE(request.method, method);
        QCOMPARE(request.target, target.toUtf8());
    }
}

void TestFakeHttpServer::handlerSeesHeadersAndBody() {
    FakeHttpServer server;
    // The handler looks up "x-probe" in lower case and still finds the X-Probe header sent, and
    // queryItem decodes "v%20w" to "v w".
    server.route("POST", "/echo", [](const FakeHttpServer::Request& r) {
        return FakeHttpServer::Response::text(200, r.header("x-probe") + '|' + r.body + '|' + r.queryItem("k").toUtf8());
    });
    QNetworkAccessManager nam;
    const Result r = fetch(nam, "POST", server.url("/echo?k=v%20w"), "payload");
    QCOMPARE(r.body, QByteArray("yes|payload|v w"));
    // Counting by "/echo" includes a request that carried a query string.
    QCOMPARE(server.requestCount("/echo"), 1);
}

void TestFakeHttpServer::stalledRouteNeverAnswers() {
    FakeHttpServer server;
    server.stall("GET", "/stall");
    QNetworkAccessManager nam;
    QElapsedTimer t;
    t.start();
    // The stalled route never answers, so the 300 ms transfer timeout cancels the request: status
    // 0 and OperationCanceledError, with a 250 ms floor on the elapsed time to allow for timer
    // slack.
    const Result r = fetch(nam, "GET", server.url("/stall"), {}, 300);
    QCOMPARE(r.status, 0);
    QCOMPARE(r.error, QNetworkReply::OperationCanceledError);
    QVERIFY(t.elapsed() >= 250);
}

void TestFakeHttpServer::endlessBodyKeepsComing() {
    FakeHttpServer server;
    server.endless("GET", "/radio", 200, {{"Content-Type", "audio/mpeg"}});
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(server.url("/radio")));
    qint64 received = 0;
    connect(reply, &QNetworkReply::readyRead, this, [&] { received += reply->readAll().size(); });
    // More than 8 KiB arriving while the reply is still unfinished shows the body keeps streaming
    // rather than ending.
    QTRY_VERIFY_WITH_TIMEOUT(received > 8 * 1024, 5000);
    QVERIFY(!reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->abort();
    reply->deleteLater();
    // Aborting on the client side must close the connection on the server too, so the open count
    // falls back to zero.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
}

void TestFakeHttpServer::trickledBodyArrivesWhole() {
    FakeHttpServer server;
    // 100 bytes sent in 10-byte chunks with 10 ms between them must arrive intact; nine gaps of 10
    // ms make about 90 ms, and the 80 ms floor leaves room for timer slack.
    FakeHttpServer::Response slow = FakeHttpServer::Response::text(200, QByteArray(100, 'z'));
    slow.mode = FakeHttpServer::Mode::Trickle;
    slow.chunkSize = 10;
    slow.intervalMs = 10;
    server.route("GET", "/slow", slow);
    QNetworkAccessManager nam;
    QElapsedTimer t;
    t.start();
    const Result r = fetch(nam, "GET", server.url("/slow"));
    QCOMPARE(r.body, QByteArray(100, 'z'));
    QVERIFY(t.elapsed() >= 80);
}

QTEST_GUILESS_MAIN(TestFakeHttpServer)
#include "test_fake_http_server.moc"
