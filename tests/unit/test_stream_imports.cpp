// Stream links and online playlists into the queue and the library, with
// thumbnails served by a loopback server.
#include "await_task.h"
#include "fake_http_server.h"
#include "library/database.h"
#include "library/library_service.h"
#include "library_service_test_seam.h"
#include "streams/stream_resolver_service.h"

#include <QTemporaryDir>
#include <QtTest>

using Response = FakeHttpServer::Response;

// Each test runs against a fresh loopback HTTP server, library file, database and library service,
// built in init and dropped in cleanup, so nothing carries over between tests.
class TestStreamImports : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeHttpServer> _server;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _lib;
    // One line per progress signal: "done/total name" trimmed, or "-" when the progress goes back
    // to none.
    QStringList _progress;
    // Stays -1 until the first progress report with done above zero, then holds how many requests
    // the server had received by that moment.
    int _thumbnailRequestsAtFirstBatch = -1;

    // Entry i: thumbnail /thumb/i, served with a picture except i % 5 == 1
    // (404) and i % 5 == 2 (empty body). `bad` entries have no http(s) URL.
    QList<PlaylistVideoEntry> _entries(int count, const QSet<int>& bad = {}, int from = 0) {
        // Each call adds routes to the same server, so calls in one test use index ranges that do
        // not overlap (0..16 and 20..24 in playlistImportsTakeTurns).
        QList<PlaylistVideoEntry> out;
        for (int i = from; i < from + count; ++i) {
            PlaylistVideoEntry e;
            e.title = QStringLiteral("Video %1").arg(i);
            e.artist = QStringLiteral("Channel");
            e.durationSec = 60 + i;
            e.thumbnailUrl = _server->baseUrl() + QStringLiteral("/thumb/%1").arg(i);
            // The index is zero-padded to two digits, so entry 3 gets the link ending
            // "video03_abc" and entry 20 the one ending "video20_abc"; a bad entry gets an ftp
            // link, which the link check refuses.
            e.url = bad.contains(i) ? QStringLiteral("ftp://nowhere/%1").arg(i)
                                    : QStringLiteral("https://www.youtube.com/watch?v=video%1_abc")
                                          .arg(i, 2, 10, QLatin1Char('0'));
            out << e;
            // Entry 6 (6 % 5 == 1) answers 404, entry 7 (7 % 5 == 2) answers 200 with an empty
            // body, and entry 3 answers with the body "jpeg 3".
            Response thumb =
                Response::text(i % 5 == 1 ? 404 : 200,
                               i % 5 == 2 ? QByteArray() : "jpeg " + QByteArray::number(i), "image/jpeg");
            thumb.delayMs = 30;
            _server->route("GET", QStringLiteral("/thumb/%1").arg(i), thumb);
        }
        return out;
    }

private slots:
    // The server is made first because the YouTube client below takes its base URL.
    void init() {
        _server = std::make_unique<FakeHttpServer>();
        // YouTube lookups go to the loopback server, which knows no video:
        // nothing leaves this machine.
        StreamResolverService* resolver = StreamResolverService::instance();
        // The resolver is a shared instance, so every test gives it a new client aimed at that
        // test's own server.
        resolver->setYoutubeClient(new YoutubeClient(resolver->httpClient(), _server->baseUrl()));
        _dir = std::make_unique<QTemporaryDir>();
        _db = std::make_unique<AppDatabase>(_dir->filePath("library.sqlite"));
        _lib = std::make_unique<LibraryService>(_db.get());
        // Loading finishes asynchronously; the tests read the service only after it reports
        // loaded.
        QTRY_VERIFY(_lib->isLoaded());
        _progress.clear();
        _thumbnailRequestsAtFirstBatch = -1;
        connect(_lib.get(), &LibraryService::playlistImportProgressChanged, this, [this]() {
            const auto p = _lib->playlistImportProgress();
            _progress << (p ? QStringLiteral("%1/%2 %3")
                                  .arg(p->done)
                                  .arg(p->total)
                                  .arg(p->currentNameText())
                                  .trimmed()
                            : QStringLiteral("-"));
            // Taken only once, at the first report of a finished batch, so later thumbnail
            // requests do not change it.
            if (p && p->done > 0 && _thumbnailRequestsAtFirstBatch < 0)
                _thumbnailRequestsAtFirstBatch = int(_server->requests().size());
        });
    }
    // Dropped in the reverse order of creation, the service before the database it was given and
    // the server last.
    void cleanup() {
        _lib.reset();
        _db.reset();
        _dir.reset();
        _server.reset();
    }

    void linkCheck_data() {
        QTest::addColumn<QString>("link");
        // An empty value means both adding to the queue and importing must fail with the http(s)
        // error.
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("blanks around") << "  http://radio.example/live  "
                                       << "http://radio.example/live";
        QTest::newRow("youtube short link") << "https://youtu.be/dQw4w9WgXcQ"
                                            << "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
        QTest::newRow("ftp") << "ftp://radio.example/live"
                             << "";
        QTest::newRow("bare host") << "radio.example/live"
                                   << "";
        // The scheme is checked as written, so an upper-case scheme is refused, not lowered.
        QTest::newRow("upper-case scheme") << "HTTP://radio.example/live"
                                           << "";
    }
    void linkCheck() {
        QFETCH(QString, link);
        QFETCH(QString, stored);
        // Both passes run against the same service: the link is queued first, then imported, so
        // the second pass finds the row the first one made.
        for (bool queue : {true, false}) {
            QString error;
            try {
                // Awaiting rethrows the task's exception, whose text becomes the error compared
                // below.
                TestAsync::await(queue ? _lib->addStreamToQueue(link) : _lib->importStream(link));
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            if (stored.isEmpty()) {
                QCOMPARE(error, "Not a valid http(s) URL");
                QVERIFY(_db->getAllTracks().isEmpty());
            } else {
                QCOMPARE(error, QString());
                const auto row = _db->getTrackByPath(stored);
                QVERIFY(row);
                QVERIFY(!row->isVideo);
                // Queued as ad hoc first, then imported: one row, now a library track.
                QCOMPARE(row->isAdHoc, queue);
                // An ad hoc row is left out of getAllTracks: 0 after queueing, 1 once the import
                // turns the same row into a library track.
                QCOMPARE(_db->getAllTracks().size(), queue ? 0 : 1);
                QCOMPARE(_lib->queue().size(), 1);
            }
        }
    }

    void queueingStreams() {
        // The server has no route for this path, so nothing better than the link itself is known
        // about it.
        const QString radio = _server->baseUrl() + "/radio";
        TestAsync::await(_lib->addStreamToQueue(radio));
        QCOMPARE(_lib->queue().size(), 1);
        QVERIFY(_lib->queue().first().isAdHoc);
        QVERIFY(_lib->queue().first().title); // named from the link when nothing better is known

        QSignalSpy changes(_lib.get(), &LibraryService::changed);
        // Queueing a link already in the queue emits no change and adds no entry.
        TestAsync::await(_lib->addStreamToQueue(radio));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(_lib->queue().size(), 1);

        // A stream the library holds is queued as that library track.
        const QString other = _server->baseUrl() + "/other";
        TestAsync::await(_lib->importStream(other));
        QVERIFY(!_lib->isQueued(other));
        TestAsync::await(_lib->addStreamToQueue(other));
        QCOMPARE(_lib->queue().size(), 2);
        QVERIFY(!_lib->queue().last().isAdHoc);
        // Only the imported stream counts as a library track; the queued radio link stays ad hoc.
        QCOMPARE(_lib->tracks().size(), 1);
    }

    void failedLookupStoresPathAlone() {
        // The loopback server knows no such video.
        const QString link = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
        // The lookup fails, yet the import still succeeds and stores the row with only its path.
        TestAsync::await(_lib->importStream(link));
        const auto row = _db->getTrackByPath(link);
        QVERIFY(row);
        QVERIFY(!row->title && !row->artist && !row->hasArtwork && !row->isAdHoc);
    }

    void playlistProgressInBatches() {
        const QList<PlaylistVideoEntry> entries = _entries(17);
        TestAsync::await(_lib->importYoutubePlaylist({"Mix", entries}));
        // Seventeen entries go in batches of eight: 8/17 names Video 7, the last entry of the
        // first batch, 16/17 names Video 15, 17/17 names Video 16, and "-" follows when the import
        // ends.
        QCOMPARE(_progress, (QStringList{"0/17", "8/17 Video 7", "16/17 Video 15", "17/17 Video 16", "-"}));
        // The first batch had all its eight thumbnails asked for, and no more.
        QCOMPARE(_thumbnailRequestsAtFirstBatch, 8);

        QCOMPARE(_lib->playlists().size(), 1);
        const Playlist mix = _lib->playlists().first();
        QCOMPARE(mix.name, "Mix");
        const QStringList members = _db->getPlaylistTrackPaths(mix.id);
        QCOMPARE(members.size(), 17);
        // Batches follow one another in playlist order.
        for (int i = 0; i < 17; ++i)
            QVERIFY(members.indexOf(entries[i].url) / 8 == i / 8);
        for (int i = 0; i < 17; ++i) {
            const auto row = _db->getTrackByPath(entries[i].url);
            QVERIFY(row && !row->isAdHoc && !row->isVideo);
            QCOMPARE(row->title, entries[i].title);
            QCOMPARE(row->duration, entries[i].durationSec);
            // A 404 and an empty body both leave no artwork: entries 1, 2, 6, 7, 11, 12 and 16
            // have none.
            const bool thumbnail = i % 5 != 1 && i % 5 != 2;
            QCOMPARE(_db->getArtwork(entries[i].url),
                     thumbnail ? std::optional<QByteArray>("jpeg " + QByteArray::number(i)) : std::nullopt);
        }
        QCOMPARE(_lib->tracks().size(), 17);
        QVERIFY(_lib->queue().isEmpty());
    }

    // A playlist import asked for while another runs waits for its turn: both
    // arrive whole, under one overlay whose counts only grow.
    void playlistImportsTakeTurns() {
        bool firstDone = false, secondDone = false;
        // The lambda captures nothing, so the coroutine frame refers to no closure that could end
        // before it; the task moves into the frame and the flags outlive the wait below.
        const auto run = [](QCoro::Task<> task, bool& done) -> QCoro::Task<> {
            co_await std::move(task);
            done = true;
        };
        // Neither task is awaited here; both run while QTRY_VERIFY spins the event loop.
        run(_lib->importYoutubePlaylist({"Mix", _entries(17)}), firstDone);
        run(_lib->addYoutubePlaylistToQueue({"Other", _entries(5, {}, 20)}), secondDone);
        QTRY_VERIFY(firstDone && secondDone);
        // The second request joins the running overlay: its five entries raise the total from 17
        // to 22, and 22/22 names Video 24, the last of the second playlist.
        QCOMPARE(_progress, (QStringList{"0/17", "0/22", "8/22 Video 7", "16/22 Video 15", "17/22 Video 16",
                                         "22/22 Video 24", "-"}));
        QCOMPARE(_lib->playlists().size(), 1);
        // Only the import makes a playlist; the second request puts its five entries in the queue
        // only.
        QCOMPARE(_lib->playlistTrackCounts().value(_lib->playlists().first().id), 17);
        QCOMPARE(_lib->tracks().size(), 17);
        QCOMPARE(_lib->queue().size(), 5);
    }

    void playlistToQueue() {
        const QList<PlaylistVideoEntry> entries = _entries(5, {3});
        // One entry already in the library stays a library track.
        _db->insertTrack(entries[0].url, false, false, TrackTags{.title = QString("Known")});
        // The row was written straight to the database, so the service reloads before it can see
        // it.
        TestAsync::await(LibraryServiceTestSeam::reloadAll(*_lib));
        TestAsync::await(_lib->addYoutubePlaylistToQueue({"Mix", entries}));
        // Five entries less the one with an ftp link leave four in the queue, with one progress
        // step since five is below a batch of eight.
        QCOMPARE(_lib->queue().size(), 4);
        QVERIFY(_lib->playlists().isEmpty());
        for (const Track& t : _lib->queue())
            QCOMPARE(t.isAdHoc, t.path != entries[0].url);
        // The library track keeps the title it had, not the playlist entry's title.
        QCOMPARE(_db->getTrackByPath(entries[0].url)->title, std::optional<QString>("Known"));
        QVERIFY(!_db->getTrackByPath(entries[3].url));
        QCOMPARE(_progress, (QStringList{"0/5", "5/5 Video 4", "-"}));

        // Importing the same playlist makes the queued ones library tracks.
        TestAsync::await(_lib->importYoutubePlaylist({"Mix", entries}));
        QCOMPARE(_lib->tracks().size(), 4);
        QCOMPARE(_db->getAllTracks().size(), 4);
    }

    void playlistNames_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank") << QStringList{} << "  "
                               << "YouTube Playlist";
        QTest::newRow("taken") << QStringList{"YouTube Playlist"} << ""
                               << "YouTube Playlist (2)";
        QTest::newRow("two taken") << QStringList{"YouTube Playlist", "YouTube Playlist (2)"} << ""
                                   << "YouTube Playlist (3)";
        QTest::newRow("trimmed title") << QStringList{} << " Mix "
                                       << "Mix";
        // Names are compared case-sensitively: an existing "mix" does not make "Mix" taken.
        QTest::newRow("case counts") << QStringList{"mix"} << "Mix"
                                     << "Mix";
    }
    void playlistNames() {
        QFETCH(QStringList, existing);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        for (const QString& name : existing)
            TestAsync::await(_lib->createPlaylist(name));
        TestAsync::await(_lib->importYoutubePlaylist({title, _entries(2)}));
        QCOMPARE(_lib->playlists().size(), existing.size() + 1);
        // The new playlist is listed after the ones made before it.
        QCOMPARE(_lib->playlists().last().name, expected);
    }

    void allFailCreatesNothing() {
        QSignalSpy reloads(_lib.get(), &LibraryService::changed);
        TestAsync::await(_lib->importYoutubePlaylist({"Mix", _entries(3, {0, 1, 2})}));
        QVERIFY(_lib->playlists().isEmpty());
        QVERIFY(_db->getAllTracks().isEmpty());
        // Progress is still reported for entries that all fail, and the service still emits a
        // change.
        QCOMPARE(_progress, (QStringList{"0/3", "3/3 Video 2", "-"}));
        QVERIFY(reloads.size() > 0);
        TestAsync::await(_lib->addYoutubePlaylistToQueue({"Mix", _entries(3, {0, 1, 2})}));
        QVERIFY(_lib->queue().isEmpty());
    }

    void emptyPlaylistDoesNothing() {
        TestAsync::await(_lib->importYoutubePlaylist({"Mix", {}}));
        TestAsync::await(_lib->addYoutubePlaylistToQueue({"Mix", {}}));
        // An empty playlist emits no progress at all, not even "-".
        QCOMPARE(_progress, QStringList{});
    }
};

// No window is needed; the tests only need an event loop for the coroutines and the QTRY waits.
QTEST_GUILESS_MAIN(TestStreamImports)
#include "test_stream_imports.moc"
