// The bounds of the resolvers' HTTP client: no server, however slow or
// endless, holds a caller past its deadline or fills memory past the cap, and
// nothing but http(s) is ever fetched.
#include "await_task.h"
#include "fake_http_server.h"
#include "utils/http_client.h"

#include <QElapsedTimer>
#include <QTest>

using Response = FakeHttpServer::Response;

// Checks HttpClient against a local fake server, with one row per server behaviour and one per
// refused URL scheme.
class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void bounds_data();
    void bounds();
    void refusesOtherSchemes_data();
    void refusesOtherSchemes();
};

// An empty error column means the request must succeed and return the expected body; otherwise the
// thrown message must match exactly.
void TestHttpClient::bounds_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body"); // expected when there is no error
    QTest::addColumn<QString>("error");
    QTest::newRow("within bounds") << "/ok" << QByteArray(1000, 'a') << QString();
    // A body of exactly the cap is accepted, so the limit is inclusive.
    QTest::newRow("exactly the cap") << "/cap" << QByteArray(4096, 'c') << QString();
    // The route sends headers only, so the refusal comes from the declared Content-Length alone,
    // before any body arrives.
    QTest::newRow("declared too large") << "/declared" << QByteArray() << "Response body larger than 4096 bytes";
    QTest::newRow("endless body") << "/endless" << QByteArray() << "Response body larger than 4096 bytes";
    QTest::newRow("stalled") << "/stall" << QByteArray() << "Request timed out after 0.4 s";
    // The server sends a chunk every 50 ms and never goes quiet, so this row shows the deadline
    // limits the whole request, not just idle time.
    QTest::newRow("trickling past the deadline") << "/trickle" << QByteArray() << "Request timed out after 0.4 s";
    // A non-2xx status is returned as an ordinary response rather than thrown.
    QTest::newRow("404 is an answer") << "/missing" << QByteArray("not found") << QString();
}

void TestHttpClient::bounds() {
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    FakeHttpServer server;
    server.route("GET", "/ok", Response::text(200, QByteArray(1000, 'a')));
    server.route("GET", "/cap", Response::text(200, QByteArray(4096, 'c')));
    Response declared = Response::text(200, {});
    declared.header("Content-Length", "4097");
    declared.mode = FakeHttpServer::Mode::HeadersOnly;
    server.route("GET", "/declared", declared);
    server.endless("GET", "/endless");
    server.stall("GET", "/stall");
    // 20 bytes every 50 ms: never idle, but 2 s in all.
    Response trickle = Response::text(200, QByteArray(800, 't'));
    trickle.mode = FakeHttpServer::Mode::Trickle;
    trickle.chunkSize = 20;
    trickle.intervalMs = 50;
    server.route("GET", "/trickle", trickle);

    HttpClient http;
    QElapsedTimer t;
    t.start();
    try {
        // Going by the expected messages, the limits here are a 400 ms deadline and a 4096-byte
        // body cap.
        const HttpResponse r = TestAsync::await(http.get(server.url(path), {}, HttpLimits{400, 4096}));
        QVERIFY2(error.isEmpty(), qPrintable("expected: " + error));
        QCOMPARE(r.body, body);
        QCOMPARE(r.status, path == "/missing" ? 404 : 200);
    } catch (const std::exception& e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    // Whether the request succeeds or throws, it must return well before the slow routes would
    // finish on their own.
    QVERIFY(t.elapsed() < 1500);
    // Afterwards the client must have closed every connection, the stalled and endless ones
    // included.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 2000);
}

void TestHttpClient::refusesOtherSchemes_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("qrc") << "qrc:/qt-project.org/qmldir";
    QTest::newRow("data") << "data:text/plain,hello";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x";
    // The scheme is http, but with no host the URL is refused with the same message.
    QTest::newRow("no host") << "http:///etc/passwd";
}

void TestHttpClient::refusesOtherSchemes() {
    QFETCH(QString, url);
    HttpClient http;
    try {
        TestAsync::await(http.get(QUrl(url), {}, HttpLimits{}));
        QFAIL("fetched");
    } catch (const std::exception& e) {
        // The message quotes the URL as QUrl prints it again, not the raw row text.
        QCOMPARE(QString::fromUtf8(e.what()), "Not an http(s) URL: " + QUrl(url).toString());
    }
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
