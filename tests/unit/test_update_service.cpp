// The update check against a loopback manifest server.

#include "utils/service_registry.h"
#include "fake_http_server.h"
#include "desktop/update_service.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>


namespace {

using Response = FakeHttpServer::Response;

// Runs the check to its end on a local loop (it never throws).
void runCheck(UpdateService& service) {
    // The local loop lets the synchronous test wait for the coroutine.
    QEventLoop loop;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await service.check();
        done = true;
        loop.quit();
    };
    // The task lives until runCheck returns, so the coroutine is not destroyed mid-check.
    auto task = run();
    // If check() finished without suspending, quit() was called before exec(). Entering the loop
    // then would never return, so it is skipped.
    if (!done)
        loop.exec();
}

// JSON written with single quotes, for readability in the tables.
QByteArray j(const char* text) {
    // Every single quote is replaced, including any inside values, so table texts must not need a
    // literal one.
    return QByteArray(text).replace('\'', '"');
}

Response manifest(const QByteArray& json) {
    return Response::json(json);
}

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT

private slots:
    // The settings store the service reads its endpoint from is app-wide.
    void cleanupTestCase() { ServiceRegistry::reset(); }

    void manifestTable_data() {
        QTest::addColumn<QString>("ownBuild");
        QTest::addColumn<Response>("answer");
        QTest::addColumn<bool>("offered");
        // The tail closes the object, so each row only writes the opening brace and its build
        // field.
        const QByteArray tail = j(", 'version': '2.0', 'url': 'https://dl.example/s-120.exe'}");
        // An offer needs a numeric build above the own build's integer part, text version and an
        // https url. For example, 121.9 is not above 121, but 122.5 is. A non-numeric own build
        // such as "dev" accepts any valid build. String, negative or out-of-range builds, other
        // status codes, non-JSON bodies and arrays are all rejected.
        QTest::newRow("higher") << QStringLiteral("119") << manifest(j("{'build': 120") + tail) << true;
        QTest::newRow("equal") << QStringLiteral("120") << manifest(j("{'build': 120") + tail) << false;
        QTest::newRow("lower") << QStringLiteral("121") << manifest(j("{'build': 120") + tail) << false;
        QTest::newRow("fractional, same integer part")
            << QStringLiteral("121") << manifest(j("{'build': 121.9") + tail) << false;
        QTest::newRow("fractional, higher integer part")
            << QStringLiteral("121") << manifest(j("{'build': 122.5") + tail) << true;
        QTest::newRow("own build not numeric")
            << QStringLiteral("dev") << manifest(j("{'build': 1") + tail) << true;
        QTest::newRow("build as string")
            << QStringLiteral("1") << manifest(j("{'build': '120'") + tail) << false;
        QTest::newRow("build negative")
            << QStringLiteral("-5") << manifest(j("{'build': -1") + tail) << false;
        QTest::newRow("build out of range")
            << QStringLiteral("1") << manifest(j("{'build': 1e300") + tail) << false;
        QTest::newRow("build missing") << QStringLiteral("0") << manifest(j("{'x': 1") + tail) << false;
        QTest::newRow("version missing")
            << QStringLiteral("1") << manifest(j("{'build': 120, 'url': 'https://dl.example/a'}")) << false;
        QTest::newRow("url missing") << QStringLiteral("1") << manifest(j("{'build': 120, 'version': '2.0'}"))
                                     << false;
        QTest::newRow("version not text")
            << QStringLiteral("1")
            << manifest(j("{'build': 120, 'version': 2, 'url': 'https://dl.example/a'}")) << false;
        QTest::newRow("http download")
            << QStringLiteral("1")
            << manifest(j("{'build': 120, 'version': '2.0', 'url': 'http://dl.example/a'}")) << false;
        QTest::newRow("ftp download")
            << QStringLiteral("1")
            << manifest(j("{'build': 120, 'version': '2.0', 'url': 'ftp://dl.example/a'}")) << false;
        QTest::newRow("404") << QStringLiteral("1") << Response::json(j("{'build': 120") + tail, 404)
                             << false;
        QTest::newRow("not JSON") << QStringLiteral("1")
                                  << Response::text(200, "<html>hello</html>", "text/html") << false;
        QTest::newRow("JSON array") << QStringLiteral("1") << manifest("[1, 2]") << false;
        // The padding goes before the tail. The body-size cap lies between these two rows, about
        // 30 KB and 100 KB.
        QTest::newRow("padded under the cap")
            << QStringLiteral("1")
            << manifest(j("{'build': 120, 'pad': '") + QByteArray(30000, 'x') + "\"" + tail) << true;
        QTest::newRow("oversized body")
            << QStringLiteral("1")
            << manifest(j("{'build': 120, 'pad': '") + QByteArray(100000, 'x') + "\"" + tail) << false;
        Response stalled;
        stalled.mode = FakeHttpServer::Mode::Stall;
        // A stalled answer must fail within the time limit, not hang the check.
        QTest::newRow("stalled") << QStringLiteral("1") << stalled << false;
        // Each piece arrives well within any idle limit; the whole never does.
        Response trickle = manifest(j("{'build': 120") + tail);
        trickle.mode = FakeHttpServer::Mode::Trickle;
        // One byte every 100 ms means the roughly 71-byte body alone takes about 7 s, far beyond
        // the 800 ms limit.
        trickle.chunkSize = 1;
        trickle.intervalMs = 100;
        QTest::newRow("trickling") << QStringLiteral("1") << trickle << false;
    }
    void manifestTable() {
        QFETCH(QString, ownBuild);
        QFETCH(Response, answer);
        QFETCH(bool, offered);
        FakeHttpServer server;
        server.route("GET", QStringLiteral("/sonavell/latest.json"), answer);
        UpdateService service;
        service.setEndpoint(server.url(QStringLiteral("/sonavell/")));
        service.setOwnBuild(ownBuild);
        // With an 800 ms limit, the elapsed check below (under 2500 ms) shows that stalled and
        // trickling answers are cut off by a limit on the whole check.
        service.setTimeoutMs(800);
        QSignalSpy spy(&service, &UpdateService::availableChanged);
        QElapsedTimer t;
        t.start();
        runCheck(service);
        QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
        // Each check makes exactly one request, with no retry.
        QCOMPARE(server.requestCount(QStringLiteral("/sonavell/latest.json")), 1);
        QCOMPARE(service.available().has_value(), offered);
        // availableChanged fires once, and only when an offer appears.
        QCOMPARE(spy.size(), offered ? 1 : 0);
        if (offered) {
            QCOMPARE(service.available()->version, QStringLiteral("2.0"));
            QVERIFY(service.availableValue()
                        .toMap()
                        .value(QStringLiteral("url"))
                        .toString()
                        .startsWith(QLatin1String("https://dl.example/")));
        } else {
            // With no offer, the QML-facing value is null rather than an empty map.
            QVERIFY(service.availableValue().isNull());
        }
    }

    // A failing second check (status 500) must leave the first check's offer unchanged.
    void failedCheckKeepsAnEarlierOffer() {
        FakeHttpServer server;
        server.route("GET", QStringLiteral("/latest.json"),
                     manifest(j("{'build': 9, 'version': '9.0', 'url': 'https://dl.example/9'}")));
        UpdateService service;
        // The manifest is served at the root, so the base URL is the endpoint itself.
        service.setEndpoint(QUrl(server.baseUrl()));
        service.setOwnBuild(QStringLiteral("1"));
        runCheck(service);
        QVERIFY(service.available());
        server.route("GET", QStringLiteral("/latest.json"), Response::text(500, "oops"));
        runCheck(service);
        QCOMPARE(service.available(),
                 (UpdateInfo{QStringLiteral("9.0"), QStringLiteral("https://dl.example/9")}));
    }

    void openDownloadOnlyWithAnOffer() {
        FakeHttpServer server;
        server.route("GET", QStringLiteral("/latest.json"),
                     manifest(j("{'build': 9, 'version': '9.0', 'url': 'https://dl.example/9'}")));
        UpdateService service;
        QStringList opened;
        // The injected opener records URLs instead of opening them.
        service.setOpener([&](const QString& u) { opened << u; });
        // Before any successful check there is nothing to open, so nothing is recorded.
        service.openDownload();
        QVERIFY(opened.isEmpty());
        service.setEndpoint(QUrl(server.baseUrl()));
        service.setOwnBuild(QStringLiteral("1"));
        runCheck(service);
        service.openDownload();
        QCOMPARE(opened, QStringList{QStringLiteral("https://dl.example/9")});
    }

    void manifestAddress_data() {
        // The manifest address is the endpoint with "/latest.json" appended after a single slash.
        // https works for any host, but http only for loopback. File URLs, endpoints without a
        // host and endpoints with a query give no address.
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("expected"); // empty: never asked
        QTest::newRow("https") << QStringLiteral("https://dl.example/sonavell")
                               << QStringLiteral("https://dl.example/sonavell/latest.json");
        QTest::newRow("trailing slash")
            << QStringLiteral("https://dl.example/") << QStringLiteral("https://dl.example/latest.json");
        QTest::newRow("http loopback")
            << QStringLiteral("http://127.0.0.1:8080") << QStringLiteral("http://127.0.0.1:8080/latest.json");
        QTest::newRow("http elsewhere") << QStringLiteral("http://dl.example") << QStringLiteral("");
        QTest::newRow("file") << QStringLiteral("file:///etc") << QStringLiteral("");
        QTest::newRow("no host") << QStringLiteral("https:///x") << QStringLiteral("");
        QTest::newRow("with query") << QStringLiteral("https://dl.example/?a=1") << QStringLiteral("");
    }
    void manifestAddress() {
        QFETCH(QString, endpoint);
        QFETCH(QString, expected);
        const std::optional<QUrl> url = UpdateService::manifestUrl(QUrl(endpoint));
        // No address maps to the empty string used by the rejected rows.
        QCOMPARE(url ? url->toString() : QString(), expected);
    }
};

QTEST_GUILESS_MAIN(TestUpdateService)
#include "test_update_service.moc"
