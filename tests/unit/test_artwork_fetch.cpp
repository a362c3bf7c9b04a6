// Cover lookups against a loopback catalogue, and the artwork runs of the
// library over them.
#include "await_task.h"
#include "fake_http_server.h"
#include "library/artwork_fetch_service.h"
#include "library/database.h"
#include "library/library_service.h"
#include "library_service_test_seam.h"
#include "state/settings_store.h"
#include "state/toast_service.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using Response = FakeHttpServer::Response;

namespace {

// The body served for the full-size picture; fetched bytes are compared to it exactly, and the
// runs count the tracks whose stored artwork equals it.
const QByteArray pictureBytes = QByteArray("\xFF\xD8\xFF\xE0 picture bytes \xFF\xD9", 20);

// Builds a one-result search body. A null `artworkUrl` leaves out the `artworkUrl100` member,
// which gives the "no artworkUrl100" case. An empty but non-null string would still be inserted.
QByteArray searchAnswer(const QString& artworkUrl) {
    QJsonObject first{{"collectionName", "Album"}};
    if (!artworkUrl.isNull())
        first.insert("artworkUrl100", artworkUrl);
    return QJsonDocument(QJsonObject{{"resultCount", 1}, {"results", QJsonArray{first}}}).toJson();
}

} // namespace

// Each test gets a new loopback server in init, and the settings store points the catalogue key at
// it, so every lookup the service makes goes to that server.
class TestArtworkFetch : public QObject {
    Q_OBJECT

private:
    // Rebuilt for every test and dropped in cleanup, so routes and request counts never carry
    // over.
    std::unique_ptr<FakeHttpServer> _server;
    // Every message the toast service shows during one test, in order. Runs and cancels expect
    // exactly one.
    QStringList _toasts;

    // Every search answers with a picture on the same server, unless the
    // term names an artist "Nobody".
    void _serveCatalogue() {
        _server->route("GET", "/search", [this](const FakeHttpServer::Request& r) {
            // `searchText` puts the artist first, so this term prefix means the artist is
            // "Nobody".
            if (r.queryItem("term").startsWith("Nobody"))
                return Response::json(R"({"resultCount":0,"results":[]})");
            // The answer points at a 100x100 address. The service must rewrite that size segment,
            // so only the 1200x1200 form below is routed, and fetching the address as given would
            // fail.
            return Response::json(searchAnswer(_server->baseUrl() + "/image/thumb/a.jpg/100x100bb.jpg"));
        });
        _server->route("GET", "/image/thumb/a.jpg/1200x1200bb.jpg",
                       Response::text(200, pictureBytes, "image/jpeg"));
    }

private slots:
    void init() {
        _server = std::make_unique<FakeHttpServer>();
        // A server that could not bind fails here, instead of later as a time-out.
        QVERIFY(_server->isListening());
        // All catalogue requests are sent to the loopback server's base address.
        ServiceRegistry::get<SettingsStore>()->setValue(ArtworkFetchService::catalogueKey,
                                                        _server->baseUrl());
        _toasts.clear();
        // Reads the current message on each change. A change to no message is skipped, so only
        // messages actually shown are recorded.
        connect(ToastService::instance(), &ToastService::messageChanged, this, [this]() {
            if (auto m = ToastService::instance()->message())
                _toasts << *m;
        });
    }
    void cleanup() {
        // The test object outlives each test, so without this every init would add another
        // connection and each toast would be recorded once per earlier test.
        disconnect(ToastService::instance(), nullptr, this, nullptr);
        _server.reset();
    }

    // Album and artist are trimmed and joined artist first. The title stands in when the album is
    // missing or blank. With no usable artist the text is empty, and an empty text means no search
    // is made.
    void searchText_data() {
        QTest::addColumn<QVariant>("album");
        QTest::addColumn<QVariant>("artist");
        QTest::addColumn<QVariant>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("artist and album")
            << QVariant("  Bookends ") << QVariant(" Simon ") << QVariant("Song") << "Simon Bookends";
        QTest::newRow("no album: title")
            << QVariant() << QVariant("Simon") << QVariant(" Song ") << "Simon Song";
        QTest::newRow("blank album: title")
            << QVariant("  ") << QVariant("Simon") << QVariant("Song") << "Simon Song";
        QTest::newRow("artist alone") << QVariant() << QVariant("Simon") << QVariant() << "Simon";
        QTest::newRow("no artist") << QVariant("Bookends") << QVariant() << QVariant("Song") << "";
        QTest::newRow("blank artist") << QVariant("Bookends") << QVariant("   ") << QVariant("Song") << "";
    }
    void searchText() {
        QFETCH(QVariant, album);
        QFETCH(QVariant, artist);
        QFETCH(QVariant, title);
        QFETCH(QString, expected);
        // An invalid QVariant marks an absent field.
        auto opt = [](const QVariant& v) {
            return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
        };
        QCOMPARE(ArtworkFetchService::searchText(opt(album), opt(artist), opt(title)), expected);
    }

    void termArrivesIntact() {
        _serveCatalogue();
        ArtworkFetchService service;
        const auto url =
            TestAsync::await(service.fetchUrl(QString("Bridge + Water"), QString("Simon & Garfunkel"), {}));
        // Exactly one search is made for one fetch.
        QCOMPARE(_server->requestCount("/search"), 1);
        const FakeHttpServer::Request r = _server->requestsTo("/search").first();
        // `queryItem` decodes the term, so "&" and "+" must arrive as literal parts of the names.
        QCOMPARE(r.queryItem("term"), "Simon & Garfunkel Bridge + Water");
        // A literal "+" would reach the catalogue as a blank.
        QVERIFY(!r.query.contains('+'));
        // The term comes first and the fixed parameters close the query.
        QVERIFY2(r.query.startsWith("term=") && r.query.endsWith("&entity=album&limit=1&country=us"),
                 r.query);
        // With no size given, the returned address carries the 1200x1200 size.
        QCOMPARE(url.value_or(QString()), _server->baseUrl() + "/image/thumb/a.jpg/1200x1200bb.jpg");
    }

    void sizeRewrite() {
        _serveCatalogue();
        ArtworkFetchService service;
        // The fourth argument replaces the size segment, turning 100x100bb into 256x256bb. With no
        // album, the title fills the term.
        const auto url = TestAsync::await(service.fetchUrl({}, QString("Simon"), QString("Song"), "256x256"));
        QCOMPARE(url.value_or(QString()), _server->baseUrl() + "/image/thumb/a.jpg/256x256bb.jpg");
    }

    void noArtistSendsNothing() {
        _serveCatalogue();
        ArtworkFetchService service;
        QVERIFY(!TestAsync::await(service.fetch(QString("Album"), {}, QString("Song"))));
        // Without an artist the fetch returns nothing and the server sees no request of any kind.
        QCOMPARE(_server->requests().size(), 0);
    }

    void fetchGivesServedBytes() {
        _serveCatalogue();
        ArtworkFetchService service;
        QCOMPARE(
            TestAsync::await(service.fetch(QString("Album"), QString("Simon"), {})).value_or(QByteArray()),
            pictureBytes);
        // The picture comes from the search's rewritten address, fetched once.
        QCOMPARE(_server->requestCount("/image/thumb/a.jpg/1200x1200bb.jpg"), 1);
    }

    // In every row the fetch gives nothing. `pictureAsked` says whether the picture address was
    // still requested: only after a usable search answer.
    void notFound_data() {
        QTest::addColumn<int>("searchStatus");
        QTest::addColumn<QByteArray>("searchBody");
        QTest::addColumn<int>("pictureStatus");
        QTest::addColumn<QByteArray>("pictureBody");
        QTest::addColumn<bool>("pictureAsked");
        // Each row gets a fresh server in init, so its address cannot be built into the data and
        // is filled in by the test body.
        const QByteArray ok = "SERVED"; // replaced by a search answer on this server
        QTest::newRow("search status 500") << 500 << ok << 200 << pictureBytes << false;
        QTest::newRow("empty results") << 200 << QByteArray(R"({"results":[]})") << 200 << pictureBytes << false;
        QTest::newRow("no results member")
            << 200 << QByteArray(R"({"resultCount":0})") << 200 << pictureBytes << false;
        QTest::newRow("no artworkUrl100") << 200 << searchAnswer(QString()) << 200 << pictureBytes << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << 200 << pictureBytes << false;
        // A `file:` address from the catalogue yields no picture.
        QTest::newRow("local file address")
            << 200 << searchAnswer("file:///etc/100x100bb.jpg") << 200 << pictureBytes << false;
        QTest::newRow("picture 404") << 200 << ok << 404 << pictureBytes << true;
        QTest::newRow("picture empty") << 200 << ok << 200 << QByteArray() << true;
    }
    void notFound() {
        QFETCH(int, searchStatus);
        QFETCH(QByteArray, searchBody);
        QFETCH(int, pictureStatus);
        QFETCH(QByteArray, pictureBody);
        QFETCH(bool, pictureAsked);
        if (searchBody == "SERVED")
            searchBody = searchAnswer(_server->baseUrl() + "/p/100x100bb.jpg");
        // Routes are set here with the row's status codes instead of the normal catalogue.
        _server->route("GET", "/search", Response::text(searchStatus, searchBody, "application/json"));
        _server->route("GET", "/p/1200x1200bb.jpg", Response::text(pictureStatus, pictureBody, "image/jpeg"));
        ArtworkFetchService service;
        QVERIFY(!TestAsync::await(service.fetch(QString("Album"), QString("Simon"), {})));
        QCOMPARE(_server->requestCount("/p/1200x1200bb.jpg"), pictureAsked ? 1 : 0);
    }

    void oversizedPictureRefused() {
        _server->route("GET", "/search",
                       Response::json(searchAnswer(_server->baseUrl() + "/big/100x100bb.jpg")));
        Response endless;
        endless.mode = FakeHttpServer::Mode::Endless;
        // The picture never ends: 512 KiB chunks every millisecond. The fetch must stop and give
        // nothing before the longer wait passed to await runs out.
        endless.chunkSize = 512 * 1024;
        endless.intervalMs = 1;
        _server->route("GET", "/big/1200x1200bb.jpg", endless);
        ArtworkFetchService service;
        QVERIFY(!TestAsync::await(service.fetch(QString("Album"), QString("Simon"), {}), 20000));
    }

    // ------------------------------------------------ the library's runs

    void runs_data() {
        // The leading "*" is stripped before the artist tag is stored.
        QTest::addColumn<QStringList>(
            "artists"); // one library track each; "" for none, "*" prefix: has artwork
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("searches");
        QTest::addColumn<int>("stored"); // tracks holding the served picture afterwards
        // Blank and all-space artists count as missing, so nothing is searched.
        QTest::newRow("no artist tags") << QStringList{"", " "} << false
                                        << "No artist tag to search on for the selected track(s)." << 0 << 0;
        // One track already has artwork and the other has no artist, so nothing is left to search.
        QTest::newRow("all have artwork")
            << QStringList{"*Simon", ""} << false << "All selected tracks already have artwork." << 0 << 0;
        // Without replace, "*Paul" is skipped: two searches, two pictures stored.
        QTest::newRow("fetched") << QStringList{"Simon", "Garfunkel", "*Paul"} << false
                                 << "Fetched artwork for 2 track(s)." << 2 << 2;
        // Replace searches a track even though it already has artwork.
        QTest::newRow("replaced") << QStringList{"*Simon"} << true << "Replaced artwork for 1 track(s)." << 1
                                  << 1;
        // The "Nobody" search has no results, so only one of the two gets a picture.
        QTest::newRow("partly found")
            << QStringList{"Simon", "Nobody"} << false << "Found artwork for 1 of 2 track(s)." << 2 << 1;
    }
    void runs() {
        QFETCH(QStringList, artists);
        QFETCH(bool, replace);
        QFETCH(QString, toast);
        QFETCH(int, searches);
        QFETCH(int, stored);
        _serveCatalogue();
        QTemporaryDir dir;
        AppDatabase db(dir.filePath("library.sqlite"));
        LibraryService lib(&db);
        // 200 ms between lookups keeps the timing check below short.
        lib.setArtworkFetchSpacingMs(200);
        QStringList paths;
        for (int i = 0; i < artists.size(); ++i) {
            QString artist = artists[i];
            TrackTags tags;
            if (artist.startsWith('*')) {
                artist.remove(0, 1);
                // Placeholder bytes make the track count as already having artwork.
                tags.artwork = QByteArray("old");
            }
            tags.artist = artist;
            // Titles are "Song 0", "Song 1", and so on; the progress checks expect "Song 0" first.
            tags.title = QStringLiteral("Song %1").arg(i);
            paths << QStringLiteral("/music/%1.mp3").arg(i);
            db.insertTrack(paths.last(), false, false, tags);
        }
        // This track has an artist and is passed to the run, yet it must end with no artwork
        // stored and add no search.
        db.insertTrack("/music/adhoc.mp3", false, true, TrackTags{.artist = QString("Simon")});
        // Reloads so the library sees the rows inserted straight into the database.
        TestAsync::await(LibraryServiceTestSeam::reloadAll(lib));
        QStringList progress;
        connect(&lib, &LibraryService::artworkProgressChanged, this, [&]() {
            const auto p = lib.artworkProgress();
            // Records each change as "done/total name", or "-" once progress is cleared.
            progress << (p ? QStringLiteral("%1/%2 %3").arg(p->done).arg(p->total).arg(p->currentNameText())
                           : "-");
        });

        QElapsedTimer clock;
        clock.start();
        // Adds the extra track and an unknown path; neither may add a search.
        TestAsync::await(lib.fetchArtwork(paths + QStringList{"/music/adhoc.mp3", "/nowhere.mp3"}, replace));
        QCOMPARE(_toasts, QStringList{toast});
        QCOMPARE(_server->requestCount("/search"), searches);
        // After the run, progress is cleared and the cancel flag is reset.
        QVERIFY(!lib.artworkProgress());
        QVERIFY(!lib.artworkCancelRequested);
        QVERIFY(!db.getArtwork("/music/adhoc.mp3"));
        // n lookups, n - 1 waits.
        if (searches > 1)
            QVERIFY(clock.elapsed() >= 200 * (searches - 1));
        if (searches > 0) {
            // Progress starts at 0/n with no name, names the first track before its lookup,
            // reaches n/n with no name, and is then cleared.
            QCOMPARE(progress.first(), QStringLiteral("0/%1 ").arg(searches));
            QCOMPARE(progress.at(1), QStringLiteral("0/%1 Song 0").arg(searches));
            QCOMPARE(progress.at(progress.size() - 2), QStringLiteral("%1/%1 ").arg(searches));
            QCOMPARE(progress.last(), "-");
        } else {
            QCOMPARE(progress, QStringList{});
        }
        int pictured = 0;
        for (const QString& path : paths) {
            const bool served = db.getArtwork(path) == std::optional<QByteArray>(pictureBytes);
            pictured += served;
            // A track has artwork when it got the served picture or had the placeholder from the
            // start.
            QCOMPARE(lib.libraryTrack(path)->hasArtwork,
                     served || artists[paths.indexOf(path)].startsWith('*'));
        }
        QCOMPARE(pictured, stored);
    }

    void lookupsAreSpaced() {
        _serveCatalogue();
        QList<qint64> at;
        QElapsedTimer clock;
        clock.start();
        // Stamps the arrival time of each search.
        connect(_server.get(), &FakeHttpServer::requestReceived, this, [&](const FakeHttpServer::Request& r) {
            if (r.path == "/search")
                at << clock.elapsed();
        });
        QTemporaryDir dir;
        AppDatabase db(dir.filePath("library.sqlite"));
        LibraryService lib(&db);
        lib.setArtworkFetchSpacingMs(400);
        for (const char* p : {"/a.mp3", "/b.mp3", "/c.mp3"})
            db.insertTrack(p, false, false, TrackTags{.artist = QString("Simon")});
        TestAsync::await(LibraryServiceTestSeam::reloadAll(lib));
        bool ended = false;
        const QStringList paths{"/a.mp3", "/b.mp3", "/c.mp3"};
        // Named: the frame refers to the lambda's captures.
        const auto run = [&]() -> QCoro::Task<> {
            co_await lib.fetchArtwork(paths);
            ended = true;
        };
        // QCoro tasks start running when called, so the first run is already under way when the
        // second call below is made.
        auto running = run();
        // A second run cannot start meanwhile, and says so.
        TestAsync::await(lib.fetchArtwork({"/c.mp3"}, true));
        QCOMPARE(_toasts, QStringList{"An artwork fetch is already running — try again when it ends."});
        QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
        QCOMPARE(at.size(), 3);
        // With 400 ms spacing the arrivals are about 0, ≥400 and ≥800 ms.
        QVERIFY2(at[1] - at[0] >= 400 && at[2] - at[1] >= 400, qPrintable(QString::number(at[1] - at[0])));
    }

    void cancel_data() {
        QTest::addColumn<bool>("stalled");
        QTest::addColumn<QString>("toast");
        // Cancelled in the wait after the second picture, so two were found.
        QTest::newRow("during the wait") << false << "Artwork fetch cancelled — found 2 so far.";
        QTest::newRow("during a stalled lookup") << true << "Artwork fetch cancelled — found 0 so far.";
    }
    void cancel() {
        QFETCH(bool, stalled);
        QFETCH(QString, toast);
        // The stalled search is never answered, so only the cancel can end the run.
        if (stalled)
            _server->stall("GET", "/search");
        else
            _serveCatalogue();
        QTemporaryDir dir;
        AppDatabase db(dir.filePath("library.sqlite"));
        LibraryService lib(&db);
        // 500 ms spacing gives the cancel time to land inside the wait.
        lib.setArtworkFetchSpacingMs(500);
        QStringList paths;
        for (int i = 0; i < 5; ++i) {
            paths << QStringLiteral("/t%1.mp3").arg(i);
            db.insertTrack(paths.last(), false, false, TrackTags{.artist = QString("Simon")});
        }
        TestAsync::await(LibraryServiceTestSeam::reloadAll(lib));
        // Cancel once the second picture is in (the wait follows), or once the
        // first stalled search has arrived.
        connect(&lib, &LibraryService::changed, this, [&]() {
            // Fires once the second track's picture is stored.
            if (!stalled && db.getArtwork("/t1.mp3"))
                lib.cancelArtworkFetch();
        });
        connect(_server.get(), &FakeHttpServer::requestReceived, this, [&](const FakeHttpServer::Request&) {
            if (stalled)
                QTimer::singleShot(50, &lib, [&]() { lib.cancelArtworkFetch(); });
        });
        QElapsedTimer clock;
        clock.start();
        TestAsync::await(lib.fetchArtwork(paths), 8000);
        QCOMPARE(_toasts, QStringList{toast});
        // Two searches when not stalled shows the cancel stopped the third lookup.
        QCOMPARE(_server->requestCount("/search"), stalled ? 1 : 2);
        QVERIFY(!lib.artworkProgress());
        QVERIFY(!lib.artworkCancelRequested);
        // A stalled lookup ends with the cancel, long before its time-out.
        if (stalled)
            QVERIFY(clock.elapsed() < ArtworkFetchService::timeoutMs / 2);
    }
};

// No GUI is needed here; the lookups and runs need only an event loop.
QTEST_GUILESS_MAIN(TestArtworkFetch)
#include "test_artwork_fetch.moc"
