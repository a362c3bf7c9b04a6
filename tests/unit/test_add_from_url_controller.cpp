// The add-from-URL dialog's controller against a loopback server: link
// checks, library and queue targets, playlists with their confirmation, and
// a dialog closed while its check still runs.
#include "modules/main/dialogs/add_from_url_controller.h"
#include "fake_http_server.h"
#include "library/database.h"
#include "library/library_service.h"
#include "streams/stream_resolver_service.h"
#include "streams/youtube_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Response = FakeHttpServer::Response;

namespace {

// One entry in the shape the browse route answers with: i=1 gives id "vid1_abcdef", title "Song 1"
// and length "101".
QJsonObject playlistVideo(int i) {
    const auto runs = [](const QString& text) { return QJsonObject{{"runs", QJsonArray{QJsonObject{{"text", text}}}}}; };
    return QJsonObject{{"playlistVideoRenderer",
                        QJsonObject{{"videoId", QStringLiteral("vid%1_abcdef").arg(i)},
                                    {"title", runs(QStringLiteral("Song %1").arg(i))},
                                    {"shortBylineText", runs(QStringLiteral("Artist"))},
                                    {"lengthSeconds", QString::number(100 + i)}}}};
}

} // namespace

// Each test gets a fresh server, temporary database and library from init(), torn down by
// cleanup().
class TestAddFromUrlController : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeHttpServer> _server;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _lib;
    // Paths the fake player was asked to play, in order.
    QStringList _plays;
    // What the fake player reports as loaded; empty means idle.
    std::optional<QString> _loaded;

    // Wires a controller to this test's library and to the shared resolver. The fake player's
    // first callback reports `_loaded`, and its second records the path and finishes at once.
    std::unique_ptr<AddFromUrlController> _controller(bool toLibrary) {
        auto c = std::make_unique<AddFromUrlController>();
        c->setLibrary(_lib.get());
        c->setResolver(StreamResolverService::instance());
        c->setToLibrary(toLibrary);
        c->setPlayer({[this] { return _loaded; },
                      [this](QString path) -> QCoro::Task<> {
                          _plays << path;
                          co_return;
                      }});
        return c;
    }

    // Counts requests under "/stream", to tell whether a link check reached the server.
    int _streamRequests() const {
        int n = 0;
        for (const auto& r : _server->requests())
            n += r.path.startsWith("/stream") ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase() {
        // The imported playlist's thumbnails live on a public host: send
        // anything not on the loopback to a closed port so nothing leaves
        // this machine.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 1));
    }

    void init() {
        _server = std::make_unique<FakeHttpServer>();
        // The resolver is a process-wide instance, so its YouTube client is pointed at this test's
        // new server on every init.
        StreamResolverService* resolver = StreamResolverService::instance();
        resolver->setYoutubeClient(new YoutubeClient(resolver->httpClient(), _server->baseUrl()));
        // A ranged 206 reply stands for a reachable stream, a 404 for a gone one.
        Response partial = Response::text(206, "ID", "audio/mpeg");
        partial.header("Content-Range", "bytes 0-1/5000000");
        _server->route("GET", "/stream/ok", partial);
        _server->route("GET", "/stream/gone", Response::text(404, "gone"));
        // Only browseId "VLPLgood" gets the two-video playlist "Road Trip"; the "PLgone" link gets
        // 404 JSON, which the test expects to read as unreadable.
        _server->route("POST", "/youtubei/v1/browse", [](const FakeHttpServer::Request& r) {
            if (QJsonDocument::fromJson(r.body)["browseId"].toString() != QLatin1String("VLPLgood"))
                return Response::json("{}", 404);
            const QJsonObject answer{
                {"metadata", QJsonObject{{"playlistMetadataRenderer", QJsonObject{{"title", "Road Trip"}}}}},
                {"contents", QJsonObject{{"playlistVideoListRenderer",
                                          QJsonObject{{"contents", QJsonArray{playlistVideo(1), playlistVideo(2)}}}}}}};
            return Response::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        });
        _dir = std::make_unique<QTemporaryDir>();
        _db = std::make_unique<AppDatabase>(_dir->filePath("library.sqlite"));
        _lib = std::make_unique<LibraryService>(_db.get());
        // The library loads asynchronously; the tests must not start before it has.
        QTRY_VERIFY(_lib->isLoaded());
        _plays.clear();
        _loaded.reset();
    }

    void cleanup() {
        // Torn down in dependency order: the library before its database, the database before its
        // directory, and the server last.
        _lib.reset();
        _db.reset();
        _dir.reset();
        _server.reset();
    }

    // One link through the dialog. "@" in a link stands for the loopback
    // server. `answer` is the reply to a playlist confirmation.
    void submit_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("toLibrary");
        // Whether the fake player reports a track loaded.
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("answer"); // "", "yes" or "no"
        QTest::addColumn<QString>("error");
        // Whether done was emitted once; the next four columns count library tracks, queued
        // tracks, play calls and playlists.
        QTest::addColumn<bool>("done");
        QTest::addColumn<int>("libraryTracks");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("plays");
        QTest::addColumn<int>("playlists");

        const QString invalid = AddFromUrlController::invalidUrlText;
        const QString unavailable = AddFromUrlController::unavailableText;
        const QString unreadable = AddFromUrlController::playlistUnreadableText;
        const QString good = "https://www.youtube.com/playlist?list=PLgood";
        // A blank link yields no error, no done and no request.
        QTest::newRow("blank") << "   " << true << false << "" << "" << false << 0 << 0 << 0 << 0;
        QTest::newRow("no scheme") << "radio.example/live" << true << false << "" << invalid << false << 0 << 0 << 0 << 0;
        QTest::newRow("206 to library") << "@/stream/ok" << true << false << "" << "" << true << 1 << 0 << 0 << 0;
        // The surrounding spaces check trimming. With nothing loaded the queued stream also starts
        // playing, while the "playing" row below only queues.
        QTest::newRow("206 to queue, idle") << " @/stream/ok " << false << false << "" << "" << true << 0 << 1 << 1 << 0;
        QTest::newRow("206 to queue, playing") << "@/stream/ok" << false << true << "" << "" << true << 0 << 1 << 0 << 0;
        QTest::newRow("404") << "@/stream/gone" << true << false << "" << unavailable << false << 0 << 0 << 0 << 0;
        QTest::newRow("404 to queue") << "@/stream/gone" << false << false << "" << unavailable << false << 0 << 0 << 0 << 0;
        QTest::newRow("unreadable playlist") << "https://www.youtube.com/playlist?list=PLgone" << true << false << ""
                                             << unreadable << false << 0 << 0 << 0 << 0;
        QTest::newRow("playlist, NO") << good << true << false << "no" << "" << false << 0 << 0 << 0 << 0;
        QTest::newRow("playlist, YES to library") << good << true << false << "yes" << "" << true << 2 << 0 << 0 << 1;
        QTest::newRow("playlist, YES to queue") << good << false << false << "yes" << "" << true << 0 << 2 << 0 << 0;
    }
    void submit() {
        QFETCH(QString, link);
        QFETCH(bool, toLibrary);
        QFETCH(bool, playing);
        QFETCH(QString, answer);
        QFETCH(QString, error);
        QFETCH(bool, done);
        QFETCH(int, libraryTracks);
        QFETCH(int, queued);
        QFETCH(int, plays);
        QFETCH(int, playlists);
        // `@` becomes the server's base URL, so later comparisons use the real link.
        link.replace('@', _server->baseUrl());
        if (playing)
            _loaded = QStringLiteral("/music/other.flac");

        auto c = _controller(toLibrary);
        QSignalSpy doneSpy(c.get(), &AddFromUrlController::done);
        QSignalSpy confirmSpy(c.get(), &AddFromUrlController::confirmPlaylist);
        QSignalSpy checkingSpy(c.get(), &AddFromUrlController::checkingChanged);
        c->submit(link);
        // Waits for the check to finish before looking at its outcome.
        QTRY_VERIFY(!c->checking());
        if (!answer.isEmpty()) {
            QCOMPARE(confirmSpy.size(), 1);
            QCOMPARE(confirmSpy[0][0].toString(), QStringLiteral("Road Trip"));
            QCOMPARE(confirmSpy[0][1].toInt(), 2);
            QCOMPARE(doneSpy.size(), 0); // nothing happens before the answer
            QCOMPARE(_lib->queue().size() + _db->getAllTracks().size(), 0);
            // A YES should not be counted twice after the answer.
            answer == "yes" ? c->confirm() : c->decline();
            // A second YES after the answer imports nothing more.
            c->confirm();
        }
        // QTRY because imports and queueing finish asynchronously after the check.
        QTRY_COMPARE(doneSpy.size(), done ? 1 : 0);
        QTRY_COMPARE(_db->getAllTracks().size(), libraryTracks);
        QTRY_COMPARE(_lib->queue().size(), queued);
        QTRY_COMPARE(_lib->playlistCount(), playlists);
        // No playlist import may still be reported as in progress.
        QTRY_COMPARE(_lib->playlistImportProgress().has_value(), false);
        QCOMPARE(c->error(), error);
        QCOMPARE(_plays.size(), plays);
        if (plays > 0)
            QCOMPARE(_plays.first(), link.trimmed());
        // The check ran (on and off again) only for a well-formed link.
        const bool wellFormed = link.trimmed().startsWith("http");
        // On and off again: exactly two checkingChanged signals.
        QCOMPARE(checkingSpy.size(), wellFormed ? 2 : 0);
        if (!wellFormed)
            QCOMPARE(int(_server->requests().size()), 0);
        QVERIFY(doneSpy.size() <= 1);
    }

    // ADD while a check runs does nothing; a failed check clears the error
    // line on the next try.
    void oneCheckAtATime() {
        Response slow = Response::text(404, "gone");
        // The 300 ms delay keeps the first check running while the second submit arrives.
        slow.delayMs = 300;
        _server->route("GET", "/stream/slow", slow);
        auto c = _controller(true);
        c->submit(_server->baseUrl() + "/stream/slow");
        QVERIFY(c->checking());
        c->submit(_server->baseUrl() + "/stream/ok");
        QTRY_VERIFY(!c->checking());
        QCOMPARE(c->error(), AddFromUrlController::unavailableText);
        // Only the first link was requested; the submit during the check was dropped.
        QCOMPARE(_streamRequests(), 1);
        QSignalSpy errorSpy(c.get(), &AddFromUrlController::errorChanged);
        c->submit(_server->baseUrl() + "/stream/ok");
        // Compared right after submit, with no wait: the error clears synchronously as the new
        // check starts.
        QCOMPARE(c->error(), QString()); // cleared when the check starts
        QTRY_COMPARE(_db->getAllTracks().size(), 1);
    }

    // The dialog closes (its controller goes) while the check runs; the
    // link then turns out fine, and still nothing is stored, queued or played.
    void closedWhileChecking_data() {
        QTest::addColumn<bool>("toLibrary");
        QTest::newRow("library") << true;
        QTest::newRow("queue") << false;
    }
    void closedWhileChecking() {
        QFETCH(bool, toLibrary);
        Response late = Response::text(206, "ID", "audio/mpeg");
        late.header("Content-Range", "bytes 0-1/5000000");
        // The 250 ms delay lets the controller be destroyed before the reply arrives.
        late.delayMs = 250;
        _server->route("GET", "/stream/late", late);
        auto c = _controller(toLibrary);
        c->submit(_server->baseUrl() + "/stream/late");
        QVERIFY(c->checking());
        // Destroys the controller mid-check.
        c.reset();
        QTRY_COMPARE(_streamRequests(), 1);
        // Waits well past the delayed reply, so any late completion would have acted by now.
        QTest::qWait(600);
        QCOMPARE(_db->getAllTracks().size(), 0);
        QCOMPARE(_lib->queue().size(), 0);
        QCOMPARE(_plays.size(), 0);
    }
};

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(TestAddFromUrlController)
#include "test_add_from_url_controller.moc"
