/*
 * Drives a PlaylistPanelController over a SeededLibrary opened from a fixed SQL seed, and checks
 * the controller through its counts, its model rows and the selection held in AppState. init gives
 * each test slot a freshly seeded database, a new AppState and a new controller, and cleanup tears
 * them down in reverse order. The controller learns what is playing, and plays, only through the
 * Context callbacks. Here those callbacks read _current and record into _played, so a test changes
 * "what plays" by setting _current and calling followCurrentPath. Service and panel tasks are
 * waited on with await, and updates driven by notifications are checked with QTRY_COMPARE.
 */
#include "await_task.h"
#include "library/database.h"
#include "library/library_service.h"
#include "modules/main/library/playlist_panel_controller.h"
#include "modules/main/library/playlist_panel_model.h"
#include "seeded_library.h"
#include "state/app_state.h"
#include "test_env.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

#include <memory>

using TestAsync::await;

namespace {

// The model's rows as "name:count" with a star on highlighted ones.
QString rowsOf(const PlaylistPanelModel& m) {
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i) {
        const QModelIndex ix = m.index(i);
        // Each row becomes for example "rock:2*" for a highlighted rock playlist holding two
        // tracks; the count role is read back as text.
        out << ix.data(PlaylistPanelModel::nameRole).toString() + ":" +
                   ix.data(PlaylistPanelModel::countRole).toString() +
                   (ix.data(PlaylistPanelModel::highlightedRole).toBool() ? "*" : "");
    }
    // Rows are joined by single spaces, so an empty model gives an empty string.
    return out.join(' ');
}

} // namespace

// The playlist panel's controller and model on a real library in a
// temporary database: the section counts, the selects, the drops, playing
// and queueing a playlist, reordering, and the highlight of the playlists
// that hold the playing track.
class TestPlaylistPanel : public QObject {
    Q_OBJECT

    SeededLibrary _lib;
    // _panel gets a raw pointer to this through its Context, so cleanup resets _panel before this.
    std::unique_ptr<AppState> _app;
    std::unique_ptr<PlaylistPanelController> _panel;
    // What the Context's currentPath callback reports as playing; an empty optional means nothing
    // plays.
    std::optional<QString> _current;
    // Every path the controller handed to the play callback, in call order.
    QStringList _played;
    // Ids of the three seeded playlists, taken in makeLibrary from positions 0, 1 and 2 of the
    // service's list.
    qint64 _rock = 0;
    qint64 _jazz = 0;
    qint64 _empty = 0;

    // Library order: a, fav b, video c, a stream link, fav d, the upper-case
    // link e (audio to the sections), a video stream link. Playlists "rock"
    // (d, a), "jazz" (b) and "empty".
    void makeLibrary() {
        // playlist_tracks rows are playlist id, path and position, so rock (id 1) holds d at 0 and
        // a at 1, and jazz (id 2) holds b.
        const char* sql =
            "INSERT INTO tracks (path, title, is_favorite, is_video, is_ad_hoc) VALUES "
            "('/m/a.mp3', 'A', 0, 0, 0),"
            "('/m/b.mp3', 'B', 1, 0, 0),"
            "('/v/c.mp4', 'C', 0, 1, 0),"
            "('https://radio.example/live', 'Live', 0, 0, 0),"
            "('/m/d.flac', 'D', 1, 0, 0),"
            "('HTTP://LOUD.EXAMPLE/e', 'E', 0, 0, 0),"
            "('https://tube.example/v', 'V', 0, 1, 0),"
            "('/m/adhoc.mp3', 'Adhoc', 0, 0, 1);"
            "INSERT INTO playlists (name) VALUES ('rock'), ('jazz'), ('empty');"
            "INSERT INTO playlist_tracks VALUES (1, '/m/d.flac', 0), (1, '/m/a.mp3', 1), (2, '/m/b.mp3', 0)";
        QVERIFY(_lib.open("playlist-panel.sqlite", sql));
        // Eight rows are inserted but seven are counted, because the ad hoc row is not part of the
        // library.
        QCOMPARE(_lib.service->trackCount(), 7);
        // Reading by position only works if rock, jazz and empty come back in insertion order.
        _rock = _lib.service->playlists().at(0).id;
        _jazz = _lib.service->playlists().at(1).id;
        _empty = _lib.service->playlists().at(2).id;
    }

    // Builds the callbacks that stand in for a player.
    PlaylistPanelController::Context context() {
        PlaylistPanelController::Context c;
        c.library = _lib.service.get();
        c.app = _app.get();
        // Reads _current when called, not when the Context is built, so later assignments are seen
        // on the next followCurrentPath.
        c.currentPath = [this] { return _current; };
        // Records the path and completes at once, so awaiting a panel task never waits on
        // playback.
        c.play = [this](QString path) -> QCoro::Task<> {
            _played << path;
            co_return;
        };
        return c;
    }

    // AppState takes both a code and a QVariant; tests pass codes.
    void choose(std::optional<int> id, std::optional<QStringList> paths = std::nullopt) {
        // paths defaults to nullopt, so choose(-1) selects favourites without a path list.
        _app->selectPlaylist(id, std::move(paths));
    }

    // Clearing first makes the queue exactly these paths, in this order, before the action under
    // test appends or inserts.
    void setQueue(const QStringList& paths) {
        await(_lib.service->clearQueue());
        await(_lib.service->addAllToQueue(paths));
    }

    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The favourite paths in the service's track order: the reference that favoritePaths is
    // checked against.
    QStringList favorites() const {
        QStringList out;
        for (const Track& t : _lib.service->tracks())
            if (t.isFavorite)
                out << t.path;
        return out;
    }

private slots:
    // Runs before every slot and every data row. _current and _played are reset after the
    // controller is built, which works because the callbacks read them only when called.
    void init() {
        makeLibrary();
        _app = std::make_unique<AppState>();
        _panel = std::make_unique<PlaylistPanelController>(context());
        _current.reset();
        _played.clear();
    }

    // Reverse of init: the controller goes before the state and the library it points into.
    void cleanup() {
        _panel.reset();
        _app.reset();
        _lib.close();
    }

    // Each count is what its section lists; the empty playlist, which the
    // service's counts leave out, shows 0.
    void countsFollowTheSections() {
        QCOMPARE(_panel->audioCount(), 4); // a, b, d and the upper-case link
        QCOMPARE(_panel->videoCount(), 2);
        QCOMPARE(_panel->streamCount(), 2); // the radio and the video link
        QCOMPARE(_panel->favoriteCount(), 2);
        // The service's counts have no key for the empty playlist, yet its row shows 0 rather than
        // vanishing.
        QVERIFY(!_lib.service->playlistTrackCounts().contains(_empty));
        QCOMPARE(rowsOf(*_panel->model()), QString("rock:2 jazz:1 empty:0"));
        QVERIFY(_panel->hasPlaylists());
    }

    // Samples countRuns first. An accent colour change and a favourites selection must not trigger
    // a recount, while one delete must trigger exactly one, taking the audio count from 4 to 3
    // with one audioCountChanged.
    void countsAreNotRedoneForOtherNotifications() {
        const int runs = _panel->countRuns();
        QSignalSpy audio(_panel.get(), &PlaylistPanelController::audioCountChanged);
        _app->setAccentColor(Sonavell::AccentColors::blue);
        // Gives any deferred reaction to the accent change time to run before countRuns is
        // compared.
        QTest::qWait(100);
        choose(-1);
        QCOMPARE(_panel->countRuns(), runs);
        await(_lib.service->deleteTracks({"/m/a.mp3"}));
        QCOMPARE(_panel->audioCount(), 3);
        QCOMPARE(audio.count(), 1);
        QCOMPARE(_panel->countRuns(), runs + 1);
    }

    // After each change the counts kept from the notifications are those a
    // panel made now counts from scratch; changes that name their rows make
    // no pass over the whole library.
    void countsAfterEachChangeMatchAFreshCount_data() {
        // fullPasses is how many whole-library recounts the row may cost the long-lived panel; 0
        // means every step was handled from the rows its notification named.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("fullPasses");
        QTest::newRow("favourites on and off, placed in library order")
            << QStringList{"fav+ /v/c.mp4", "fav+ https://tube.example/v", "fav- /m/b.mp3", "fav+ /m/a.mp3"} << 0;
        QTest::newRow("a toggle of many in one write")
            << QStringList{"toggle /m/a.mp3,https://radio.example/live,HTTP://LOUD.EXAMPLE/e", "toggle /m/d.flac"}
            << 0;
        QTest::newRow("a play count changes no section") << QStringList{"play /m/b.mp3", "play /v/c.mp4"} << 0;
        QTest::newRow("deletes of a favourite, a video and the streams")
            << QStringList{"del /m/b.mp3", "del /v/c.mp4", "del https://radio.example/live,https://tube.example/v"}
            << 0;
        QTest::newRow("playlist edits leave the counts") << QStringList{"member /v/c.mp4", "empty rock"} << 0;
        // The favourite set on the video beforehand checks that clearing the audio section leaves
        // favoritePaths right too.
        QTest::newRow("clear the audio library") << QStringList{"fav+ /v/c.mp4", "clear audio", "fav- /v/c.mp4"}
                                                 << 1;
        QTest::newRow("clear the video library") << QStringList{"clear video"} << 1;
        QTest::newRow("clear the stream library") << QStringList{"clear streams", "fav+ /v/c.mp4"} << 1;
        // The ad hoc row is outside the counts until it is promoted, which costs one full pass;
        // favouriting it afterwards must not add another.
        QTest::newRow("an ad hoc row joins the library") << QStringList{"promote /m/adhoc.mp3", "fav+ /m/adhoc.mp3"}
                                                         << 1;
    }
    // Applies each step through the service, then builds a second controller on the same library
    // and compares. The fresh one counts from scratch, so any drift in the panel's kept counts
    // shows up at the step that caused it.
    void countsAfterEachChangeMatchAFreshCount() {
        QFETCH(QStringList, steps);
        QFETCH(int, fullPasses);
        const int passes = _panel->fullCountRuns();
        for (const QString& step : steps) {
            // A step is "op path[,path...]"; "toggle /m/d.flac" gives op toggle and paths
            // {"/m/d.flac"}. For "clear audio" the second word lands in paths unused, which is why
            // the clear steps match the whole text.
            const QString op = step.section(' ', 0, 0);
            const QStringList paths = step.section(' ', 1).split(',');
            if (op == "fav+" || op == "fav-")
                _lib.service->setFavorites(paths, op == "fav+");
            else if (op == "toggle")
                _lib.service->toggleFavorites(paths);
            else if (op == "play")
                await(_lib.service->incrementPlayCount(paths.first()));
            else if (op == "del")
                await(_lib.service->deleteTracks(paths));
            else if (op == "member")
                await(_lib.service->addTracksToPlaylist(_jazz, paths));
            else if (op == "empty")
                await(_lib.service->clearPlaylist(_rock));
            else if (step == "clear audio")
                await(_lib.service->clearAudioLibrary());
            else if (step == "clear video")
                await(_lib.service->clearVideoLibrary());
            else if (step == "clear streams")
                await(_lib.service->clearStreamLibrary());
            else if (op == "promote")
                await(_lib.service->promoteToLibrary(paths.first()));
            else
                QFAIL(qPrintable("unknown step " + step));
            // Built after the step, so it counts the library as it stands now; its own counting
            // does not touch _panel's fullCountRuns.
            PlaylistPanelController fresh(context());
            // The step text labels whichever comparison fails.
            const QByteArray where = step.toUtf8();
            QVERIFY2(_panel->audioCount() == fresh.audioCount(), where);
            QVERIFY2(_panel->videoCount() == fresh.videoCount(), where);
            QVERIFY2(_panel->streamCount() == fresh.streamCount(), where);
            QVERIFY2(_panel->favoritePaths() == fresh.favoritePaths(), where);
            // Also checked against the service's own favourites, so the two controllers cannot
            // agree on a wrong list.
            QVERIFY2(_panel->favoritePaths() == favorites(), where);
        }
        QCOMPARE(_panel->fullCountRuns() - passes, fullPasses);
    }

    // Deleting all three playlists one by one must flip hasPlaylists only once, on the last
    // delete, and leave the model with no rows.
    void noPlaylistsNoRows() {
        QSignalSpy has(_panel.get(), &PlaylistPanelController::hasPlaylistsChanged);
        for (qint64 id : {_rock, _jazz, _empty})
            await(_lib.service->deletePlaylist(id));
        QVERIFY(!_panel->hasPlaylists());
        QCOMPARE(_panel->model()->rowCount(), 0);
        QCOMPARE(has.count(), 1);
    }

    // code is the argument to selectTask, with an invalid QVariant meaning none. -1 selects
    // favourites, -2 videos, -3 streams, and a positive code is a playlist id, 1 being rock. The
    // expected columns are what AppState reports afterwards.
    void select_data() {
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QVariant>("expectedId");
        QTest::addColumn<QVariant>("expectedPaths");
        const QVariant none;
        QTest::newRow("all audio") << none << none << none;
        QTest::newRow("all videos") << QVariant(-2) << QVariant(-2) << none;
        QTest::newRow("all streams") << QVariant(-3) << QVariant(-3) << none;
        // Library order b, d replaces the dragged d, b order that select sets up first.
        QTest::newRow("favorites in library order") << QVariant(-1) << QVariant(-1)
                                                    << QVariant(QStringList{"/m/b.mp3", "/m/d.flac"});
        QTest::newRow("a playlist with its members by position")
            << QVariant(1) << QVariant(1) << QVariant(QStringList{"/m/d.flac", "/m/a.mp3"});
    }
    void select() {
        QFETCH(QVariant, code);
        QFETCH(QVariant, expectedId);
        QFETCH(QVariant, expectedPaths);
        // A dragged FAVORITES order and a playlist beforehand.
        choose(-1, QStringList{"/m/d.flac", "/m/b.mp3"});
        // An invalid code becomes nullopt, the all-audio section, which leaves both AppState
        // variants null.
        await(_panel->selectTask(code.isValid() ? std::optional<int>(code.toInt()) : std::nullopt));
        QCOMPARE(_app->selectedPlaylistIdVariant(), expectedId);
        QCOMPARE(_app->selectedPlaylistPathsVariant(), expectedPaths);
    }

    // One is already a favourite and one is not in the library: the two
    // others become favourites in one write, the first stays one.
    void dropOnFavorites() {
        QSignalSpy changes(_lib.service.get(), &LibraryService::tracksChanged);
        // a appears twice and /nowhere.mp3 is no track; only b was a favourite already among
        // these.
        _panel->dropOnFavorites({"/m/a.mp3", "/m/b.mp3", "/nowhere.mp3", "/v/c.mp4", "/m/a.mp3"});
        // The drop is not awaited, hence the retry; favorites() lists library order, so c lands
        // before d.
        QTRY_COMPARE(favorites(), (QStringList{"/m/a.mp3", "/m/b.mp3", "/v/c.mp4", "/m/d.flac"}));
        // One tracksChanged for the whole drop, despite the duplicate and the unknown path.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(_panel->favoriteCount(), 4);
    }

    // The shown playlist's path list is refreshed after the drop: c is appended and the
    // already-present a is not added again, so rock goes from 2 to 3 tracks.
    void dropOnTheShownPlaylistRefreshesIt() {
        choose(int(_rock), QStringList{"/m/d.flac", "/m/a.mp3"});
        await(_panel->dropOnPlaylistTask(_rock, {"/v/c.mp4", "/m/a.mp3"}));
        QCOMPARE(_app->selectedPlaylistPaths(), std::optional<QStringList>(QStringList{"/m/d.flac", "/m/a.mp3", "/v/c.mp4"}));
        QCOMPARE(rowsOf(*_panel->model()), QString("rock:3 jazz:1 empty:0"));
    }

    // c is in no playlist, so at first nothing is highlighted. Dropping c into "empty" both counts
    // it there and highlights that row, while the rock selection keeps the a, d order it was
    // chosen with.
    void dropOnAnotherPlaylistLeavesTheSelectionAndHighlightsIt() {
        choose(int(_rock), QStringList{"/m/a.mp3", "/m/d.flac"});
        _current = "/v/c.mp4";
        _panel->followCurrentPath();
        QTRY_COMPARE(rowsOf(*_panel->model()), QString("rock:2 jazz:1 empty:0"));
        await(_panel->dropOnPlaylistTask(_empty, {"/v/c.mp4"}));
        QTRY_COMPARE(rowsOf(*_panel->model()), QString("rock:2 jazz:1 empty:1*"));
        // The dragged order of the shown playlist stays.
        QCOMPARE(_app->selectedPlaylistPaths(), std::optional<QStringList>(QStringList{"/m/a.mp3", "/m/d.flac"}));
    }

    void playPlaylist_data() {
        QTest::addColumn<int>("which"); // 0 rock, 1 empty
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QStringList>("played");
        QTest::newRow("replaces the queue, plays the first")
            << 0 << QStringList{"/m/d.flac", "/m/a.mp3"} << QStringList{"/m/d.flac"};
        // With no tracks the queue keeps b and the play callback is never called.
        QTest::newRow("an empty playlist does nothing") << 1 << QStringList{"/m/b.mp3"} << QStringList{};
    }
    void playPlaylist() {
        QFETCH(int, which);
        QFETCH(QStringList, queue);
        QFETCH(QStringList, played);
        setQueue({"/m/b.mp3"});
        // Rock replaces the queue in position order, d then a, and only the first is handed to the
        // play callback.
        await(_panel->playPlaylistTask(which == 0 ? _rock : _empty));
        QCOMPARE(pathsOf(_lib.service->queue()), queue);
        QCOMPARE(_played, played);
    }

    void addPlaylistToQueue_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("played");
        QTest::newRow("while playing: nothing else plays") << "/m/b.mp3" << QStringList{};
        // d was queued before a: the first of them in queue order plays.
        QTest::newRow("nothing current: the first in queue order") << "" << QStringList{"/m/a.mp3"};
    }
    // An empty current column leaves _current unset, so the controller sees nothing playing.
    void addPlaylistToQueue() {
        QFETCH(QString, current);
        QFETCH(QStringList, played);
        setQueue({"/m/b.mp3", "/m/a.mp3"});
        if (!current.isEmpty())
            _current = current;
        await(_panel->addPlaylistToQueueTask(_rock));
        // a was already queued, so only d is appended: the queue ends b, a, d.
        QCOMPARE(pathsOf(_lib.service->queue()), (QStringList{"/m/b.mp3", "/m/a.mp3", "/m/d.flac"}));
        QCOMPARE(_played, played);
    }

    // Rock's tracks go right after the playing b, in playlist order d, a, ahead of c. Nothing is
    // played, because something already is.
    void playPlaylistNextGoesAfterTheCurrentTrack() {
        setQueue({"/m/b.mp3", "/v/c.mp4"});
        _current = "/m/b.mp3";
        await(_panel->playPlaylistNextTask(_rock));
        QCOMPARE(pathsOf(_lib.service->queue()), (QStringList{"/m/b.mp3", "/m/d.flac", "/m/a.mp3", "/v/c.mp4"}));
        QVERIFY(_played.isEmpty());
    }

    // A reorder is one row move in the model, not a reset.
    void reorderMovesOneRow() {
        // Checks the model's signals and indexes against Qt's model rules during the moves and
        // reports any breach as a test failure.
        QAbstractItemModelTester tester(_panel->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy moved(_panel->model(), &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(_panel->model(), &QAbstractItemModel::modelReset);
        // 0 to 2 puts rock last; 2 to 0 brings it back, each as one rowsMoved.
        _panel->reorderPlaylist(0, 2);
        QCOMPARE(rowsOf(*_panel->model()), QString("jazz:1 empty:0 rock:2"));
        _panel->reorderPlaylist(2, 0);
        QCOMPARE(rowsOf(*_panel->model()), QString("rock:2 jazz:1 empty:0"));
        QCOMPARE(moved.count(), 2);
        QCOMPARE(reset.count(), 0);
        // Out of range: nothing moves.
        _panel->reorderPlaylist(0, 3);
        _panel->reorderPlaylist(-1, 0);
        QCOMPARE(rowsOf(*_panel->model()), QString("rock:2 jazz:1 empty:0"));
        // Still two moves: neither call with a row outside 0..2 emitted rowsMoved.
        QCOMPARE(moved.count(), 2);
    }

    // The highlight marks every playlist that holds the playing path. It follows followCurrentPath
    // calls and also playlist membership changes.
    void highlightFollowsThePlayingTrack() {
        // b is in jazz only.
        _current = "/m/b.mp3";
        _panel->followCurrentPath();
        QTRY_COMPARE(rowsOf(*_panel->model()), QString("rock:2 jazz:1* empty:0"));
        // Now a, in rock.
        _current = "/m/a.mp3";
        _panel->followCurrentPath();
        QTRY_COMPARE(rowsOf(*_panel->model()), QString("rock:2* jazz:1 empty:0"));
        // Clearing rock drops its highlight without a track change.
        await(_lib.service->clearPlaylist(_rock));
        QTRY_COMPARE(rowsOf(*_panel->model()), QString("rock:0 jazz:1 empty:0"));
        // a is still current, so adding it to "empty" highlights that row with no
        // followCurrentPath call.
        await(_lib.service->addTracksToPlaylist(_empty, {"/m/a.mp3"}));
        QTRY_COMPARE(rowsOf(*_panel->model()), QString("rock:0 jazz:1 empty:1*"));
        // The end of the queue: nothing plays, nothing is highlighted.
        _current.reset();
        _panel->followCurrentPath();
        QTRY_COMPARE(rowsOf(*_panel->model()), QString("rock:0 jazz:1 empty:1"));
    }
};

// QCoreApplication is enough here: models and signals need no GUI.
QTEST_GUILESS_MAIN(TestPlaylistPanel)
#include "test_playlist_panel.moc"
