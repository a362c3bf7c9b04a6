#include "await_task.h"
#include "library/database.h"
#include "library/library_service.h"
#include "modules/main/library/file_size_cache.h"
#include "modules/main/library/library_actions.h"
#include "modules/main/library/library_cells.h"
#include "modules/main/library/library_rows.h"
#include "seeded_library.h"
#include "state/app_state.h"
#include "test_env.h"
#include "utils/service_registry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <sqlite3.h>

#include <atomic>
#include <memory>

namespace {

template <class T> T run(QCoro::Task<T>&& task) {
    return TestAsync::await(std::move(task), 30000);
}

const QString beat = QStringLiteral("/m/beat.mp3");
const QString abc = QStringLiteral("/m/abc.mp3");
const QString abcd = QStringLiteral("/m/ABCD.mp3");
const QString untitled = QStringLiteral("/m/untitled.mp3");
const QString second = QStringLiteral("/m/second.flac");
const QString clip = QStringLiteral("/v/clip.mp4");
const QString live = QStringLiteral("https://radio.example/live");
const QString gone = QStringLiteral("/m/gone.mp3");

} // namespace

// The library view's rows and actions on a real library in a temporary
// database: which tracks each selection and search shows, how the table's
// model hears of changes, and what each action leaves in the queue, the
// playlists and the players.
class TestLibraryView : public QObject {
    Q_OBJECT

    SeededLibrary _lib;
    std::unique_ptr<AppState> _app;
    std::unique_ptr<LibraryRows> _rows;
    std::unique_ptr<LibraryActions> _actions;
    std::optional<QString> _current;
    QStringList _played;
    // Each stop request with whether the track was still in the library.
    QStringList _stops;
    QString _playingAudio;
    QString _playingVideo;

    // Seven library tracks in this library order: favourites beat and
    // second, a video, a stream link and a track without a title.
    void makeLibrary() {
        const char* sql =
            "INSERT INTO tracks (path, title, artist, album, genre, is_favorite, is_video) VALUES "
            "('/m/beat.mp3', 'Beat It', 'Michael', 'Thriller', 'Pop', 1, 0),"
            "('/m/abc.mp3', 'abc', 'Zed', NULL, NULL, 0, 0),"
            "('/m/ABCD.mp3', 'ABCD', 'abc', NULL, 'Rock', 0, 0),"
            "('/m/untitled.mp3', '', NULL, NULL, NULL, 0, 0),"
            "('/m/second.flac', 'Second', 'Someone', 'Bee Sides', NULL, 1, 0),"
            "('/v/clip.mp4', 'Clip', NULL, NULL, NULL, 0, 1),"
            "('https://radio.example/live', 'Live', NULL, NULL, NULL, 0, 0)";
        QVERIFY(_lib.open("library-view.sqlite", sql));
        QCOMPARE(_lib.service->trackCount(), 7);
    }

    LibraryActions::Context context() {
        LibraryActions::Context c;
        c.library = _lib.service.get();
        c.app = _app.get();
        c.currentPath = [this] { return _current; };
        c.play = [this](QString path) -> QCoro::Task<> {
            _played << path;
            co_return;
        };
        c.stopIfPlaying = [this](QString path) -> QCoro::Task<> {
            const bool inLibrary = _lib.service->libraryTrack(path).has_value();
            if (path == _playingAudio || path == _playingVideo)
                _stops << path + (inLibrary ? ":in library" : ":already gone");
            co_return;
        };
        return c;
    }

    // Selects, searches and waits for the rows of that state.
    void show(std::optional<int> id, std::optional<QStringList> paths, const QString& query = {}) {
        _app->selectPlaylist(id, std::move(paths));
        _app->setLibrarySearchQuery(query);
        settle();
    }

    // Lets queued rebuilds and the model's update run.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    qint64 makePlaylist(const QStringList& members) {
        const Playlist p = run(_lib.service->createPlaylist("P"));
        run(_lib.service->addTracksToPlaylist(p.id, members));
        return p.id;
    }

private slots:
    void init() {
        makeLibrary();
        _app = std::make_unique<AppState>();
        _rows = std::make_unique<LibraryRows>(_lib.service.get(), _app.get());
        _actions = std::make_unique<LibraryActions>();
        _actions->setContext(context());
        _actions->setRows(_rows.get());
        _current.reset();
        _played.clear();
        _stops.clear();
        _playingAudio.clear();
        _playingVideo.clear();
        settle();
    }

    void cleanup() {
        _actions.reset();
        _rows.reset();
        ServiceRegistry::set<FileSizeCache>(nullptr);
        _app.reset();
        _lib.close();
    }

    void rows_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QVariant>("paths");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("keys");

        const QVariant none;
        QTest::newRow("all audio leaves out videos and streams")
            << none << none << "" << QStringList{beat, abc, abcd, untitled, second};
        QTest::newRow("all videos") << QVariant(-2) << none << "" << QStringList{clip};
        QTest::newRow("all streams") << QVariant(-3) << none << "" << QStringList{live};
        QTest::newRow("favourites in library order") << QVariant(-1) << none << "" << QStringList{beat, second};
        QTest::newRow("favourites in the dragged order")
            << QVariant(-1) << QVariant(QStringList{second, beat}) << "" << QStringList{second, beat};
        QTest::newRow("favourites drop a path no longer favourite")
            << QVariant(-1) << QVariant(QStringList{abc, second}) << "" << QStringList{second, beat};
        QTest::newRow("playlist in its order, unknown member dropped")
            << QVariant(4) << QVariant(QStringList{abcd, gone, beat}) << "" << QStringList{abcd, beat};
        QTest::newRow("playlist member listed twice shows once")
            << QVariant(4) << QVariant(QStringList{abc, abc}) << "" << QStringList{abc};
        QTest::newRow("playlist without paths") << QVariant(4) << none << "" << QStringList{};
        QTest::newRow("search b then t") << none << none << "bt" << QStringList{beat};
        QTest::newRow("search t then b") << none << none << "tb" << QStringList{};
        QTest::newRow("search by artist") << none << none << "zed" << QStringList{abc};
        QTest::newRow("search by album") << none << none << "bee" << QStringList{second};
        QTest::newRow("search by genre") << none << none << "rock" << QStringList{abcd};
        QTest::newRow("empty title found by file name") << none << none << "untit" << QStringList{untitled};
        QTest::newRow("literal space") << none << none << "t i" << QStringList{beat};
        QTest::newRow("search within a playlist")
            << QVariant(4) << QVariant(QStringList{abcd, abc, beat}) << "abc" << QStringList{abcd, abc};
        QTest::newRow("search in videos") << QVariant(-2) << none << "cl" << QStringList{clip};
    }
    void rows() {
        QFETCH(QVariant, id);
        QFETCH(QVariant, paths);
        QFETCH(QString, query);
        QFETCH(QStringList, keys);
        _app->selectPlaylist(id, paths);
        _app->setLibrarySearchQuery(query);
        settle();
        QCOMPARE(_rows->keys(), keys);
        QCOMPARE(_rows->model()->displayKeys(), keys);
        const bool list = id.isValid() && (id.toInt() == -1 || id.toInt() > 0);
        QCOMPARE(_rows->reorderable(), list && query.isEmpty());
    }

    // While FAVORITES stays selected: a new favourite comes after the
    // dragged order, and an un-favourited track leaves at once.
    void favouritesFollowTheFlags() {
        show(-1, QStringList{second, beat});
        _lib.service->setFavorites({abc}, true);
        settle();
        QCOMPARE(_rows->keys(), (QStringList{second, beat, abc}));
        _lib.service->setFavorites({beat}, false);
        settle();
        QCOMPARE(_rows->keys(), (QStringList{second, abc}));
    }

    // Narrowing re-tests the previous matches only; widening again must
    // bring back what the narrower query dropped.
    void queryNarrowsAndWidens() {
        const auto search = [this](const QString& query) {
            _app->setLibrarySearchQuery(query);
            settle();
            return _rows->keys();
        };
        QCOMPARE(search("b"), (QStringList{beat, abc, abcd, second}));
        QCOMPARE(search("be"), (QStringList{beat, second}));
        QCOMPARE(search("b"), (QStringList{beat, abc, abcd, second}));
        QCOMPARE(search("bc"), (QStringList{abc, abcd}));
        QCOMPARE(search("bt"), (QStringList{beat}));
        QCOMPARE(search(""), (QStringList{beat, abc, abcd, untitled, second}));
    }

    // Typing one character after another under the TITLE sort: each step
    // shows the rows the whole query finds, in title order, without a reset.
    // A row whose earlier text held the shorter query but not the longer one
    // must still be found by a later text ("beat." in the file name, "eds"
    // in Second's album).
    void typingUnderTitleSort_data() {
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<QList<QStringList>>("shown");
        QTest::newRow("title, then the file name")
            << QStringList{"b", "be", "bea", "beat.", "beat.x"}
            << QList<QStringList>{{abc, abcd, beat, second}, {beat, second}, {beat}, {beat}, {}};
        QTest::newRow("title or artist, then the album")
            << QStringList{"e", "ed", "eds", "edsx"}
            << QList<QStringList>{{abc, beat, second, untitled}, {abc, second, untitled}, {second}, {}};
        QTest::newRow("a space, then more")
            << QStringList{"t", "t ", "t i"} << QList<QStringList>{{beat, untitled}, {beat}, {beat}};
    }
    void typingUnderTitleSort() {
        QFETCH(QStringList, queries);
        QFETCH(QList<QStringList>, shown);
        ZTableModel* model = _rows->model();
        model->setSort("title", false);
        settle();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        for (qsizetype i = 0; i < queries.size(); ++i) {
            _app->setLibrarySearchQuery(queries[i]);
            settle();
            QCOMPARE(_rows->displayKeys(), shown[i]);
            QCOMPARE(model->count(), shown[i].size());
            for (int p = 0; p < model->count(); ++p) {
                QCOMPARE(model->positionOf(shown[i][p]), p);
                QCOMPARE(model->cellText(p, "title"), LibraryCells::titleOf(*_lib.service->libraryTrack(shown[i][p])));
            }
        }
        QCOMPARE(resets.count(), 0);
        _app->setLibrarySearchQuery("");
        settle();
        QCOMPARE(_rows->displayKeys(), (QStringList{abc, abcd, beat, second, untitled}));
    }

    // Cells are read from the library's record: between a removal and the
    // rebuild it causes, every row still shows its own track.
    void cellsBeforeTheRebuildShowTheirOwnTrack() {
        settle();
        ZTableModel* model = _rows->model();
        const QStringList before = _rows->displayKeys();
        QCOMPARE(before, (QStringList{beat, abc, abcd, untitled, second}));
        auto removal = _lib.service->deleteTracks({abc});
        QCOMPARE(_lib.service->trackCount(), 6); // done, its notification heard, the rebuild still queued
        QCOMPARE(_rows->displayKeys(), before);
        const QHash<QString, QString> titles{
            {beat, "Beat It"}, {abcd, "ABCD"}, {untitled, "untitled.mp3"}, {second, "Second"}};
        for (int p = 0; p < model->count(); ++p)
            if (model->keyAt(p) != abc)
                QCOMPARE(model->cellText(p, "title"), titles.value(model->keyAt(p)));
        settle();
        QCOMPARE(_rows->displayKeys(), (QStringList{beat, abcd, untitled, second}));
        QCOMPARE(model->cellText(1, "artist"), "abc");
    }

    // A section switch shrinks the rows a turn before the table's model
    // maps its positions to the new ones: a view reading the old positions
    // in between reads nothing, and the next turn shows the new rows.
    void readsBetweenARebuildAndTheTableUpdate() {
        settle();
        ZTableModel* model = _rows->model();
        QCOMPARE(model->count(), 5);
        _app->selectPlaylist(std::optional<int>(-2));
        QCoreApplication::sendPostedEvents(_rows.get(), QEvent::MetaCall); // the rebuild alone
        QCOMPARE(_rows->keys(), QStringList{clip});
        QCOMPARE(model->count(), 5);
        for (int p = 1; p < 5; ++p) {
            const QModelIndex at = model->index(p);
            QCOMPARE(model->data(at, ZTableModel::KeyRole).toString(), QString());
            QCOMPARE(model->data(at, ZTableModel::TitleRole).toString(), QString());
        }
        settle();
        QCOMPARE(_rows->displayKeys(), QStringList{clip});
        QCOMPARE(model->cellText(0, "title"), "Clip");
    }

    // A whole-list reload makes again the search texts and sort keys of the
    // tracks whose texts changed, and of those only.
    void reloadRefreshesChangedTexts() {
        _rows->model()->setSort("title", false);
        settle();
        sqlite3* db = _lib.db->connection().handle();
        QCOMPARE(sqlite3_exec(db, "UPDATE tracks SET title = 'Fizz' WHERE path = '/m/abc.mp3'", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        run(_lib.service->promoteToLibrary(abc));
        settle();
        QCOMPARE(_rows->displayKeys(), (QStringList{abcd, beat, abc, second, untitled}));
        const auto search = [this](const QString& query) {
            _app->setLibrarySearchQuery(query);
            settle();
            return _rows->displayKeys();
        };
        QCOMPARE(search("zz"), QStringList{abc});
        QCOMPARE(search("bc"), (QStringList{abcd, abc})); // abc by its file name now
        QCOMPARE(search("thr"), QStringList{beat});
    }

    // A query that lets every row through, or its removal, leaves the table
    // alone: the rows are the same, so it is not told to read them again.
    void queryKeepingEveryRowLeavesTheTable() {
        settle();
        ZTableModel* model = _rows->model();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        for (const QString query : {".", ""}) { // every audio file name has a dot
            _app->setLibrarySearchQuery(query);
            settle();
            QCOMPARE(_rows->keys(), (QStringList{beat, abc, abcd, untitled, second}));
        }
        QCOMPARE(changed.count() + resets.count() + removed.count() + inserted.count(), 0);
    }

    // A search keeps the table's sort; the row numbers follow the display.
    void searchKeepsTheSort() {
        _rows->model()->setSort("title", true);
        show(std::nullopt, std::nullopt, "b");
        QCOMPARE(_rows->displayKeys(), (QStringList{second, beat, abcd, abc}));
        QCOMPARE(_rows->model()->cellText(0, "#"), "1");
        QCOMPARE(_rows->model()->cellText(3, "title"), "abc");
        QCOMPARE(_rows->model()->cellText(0, "artist"), "Someone");
    }

    // A size sort reads no length on the UI thread: the rows keep their
    // order until the worker's lengths arrive, then take the size order.
    // Lengths are read once per path; a drawn cell uses the cached one.
    void sizeSortReadsOffTheUiThread() {
        struct Reads {
            std::atomic<int> ui{0};
            std::atomic<int> worker{0};
        };
        auto reads = std::make_shared<Reads>();
        const QHash<QString, qint64> lengths{{beat, 3000}, {abc, 10}, {abcd, 500}, {second, 2000}};
        auto* sizes = new FileSizeCache;
        sizes->setReader([reads, lengths, ui = QThread::currentThread()](const QString& path) {
            ++(QThread::currentThread() == ui ? reads->ui : reads->worker);
            return lengths.value(path, 0);
        });
        ServiceRegistry::set<FileSizeCache>(sizes);
        _actions->setRows(nullptr);
        _rows = std::make_unique<LibraryRows>(_lib.service.get(), _app.get());
        _actions->setRows(_rows.get());
        settle();
        const QStringList unsorted = _rows->keys();
        QCOMPARE(unsorted.size(), 5);

        _rows->model()->setSort("filesize", false);
        QCOMPARE(_rows->displayKeys(), unsorted);
        QTRY_COMPARE(_rows->displayKeys(), (QStringList{untitled, abc, abcd, second, beat}));
        QCOMPARE(reads->ui.load(), 0);
        QCOMPARE(reads->worker.load(), 5);
        QCOMPARE(sizes->pending(), 0);

        _rows->model()->setSort("filesize", true);
        settle();
        QCOMPARE(_rows->displayKeys(), (QStringList{beat, second, abcd, abc, untitled}));
        QCOMPARE(_rows->model()->cellText(0, "filesize"), "2.9 KB");
        QCOMPARE(_rows->model()->cellText(4, "filesize"), QStringLiteral("\u2014"));
        QCOMPARE(reads->ui.load(), 0);
        QCOMPARE(reads->worker.load(), 5);
    }

    // A changed row updates in place: no reset, no rows moved, the new
    // value readable at once.
    void favouriteToggleIsOneRowChange() {
        settle();
        QSignalSpy resets(_rows->model(), &QAbstractItemModel::modelReset);
        QSignalSpy data(_rows->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy removed(_rows->model(), &QAbstractItemModel::rowsRemoved);
        const int before = _rows->rebuildCount();
        _lib.service->setFavorites({abc}, true);
        settle();
        QCOMPARE(_rows->rebuildCount(), before + 1);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(data.count(), 1);
        QVERIFY(_rows->model()->isFavoriteAt(_rows->model()->positionOf(abc)));
    }

    // Only the library, the selection and the query rebuild the rows: the
    // accent's animation steps and the generic notifications do not.
    void unrelatedNotificationsDoNotRebuild() {
        settle();
        const int before = _rows->rebuildCount();
        for (int i = 0; i < 20; ++i) {
            emit _app->displayedAccentChanged();
            emit _app->changed();
            emit _lib.service->changed();
            emit _lib.service->queueChanged(LibraryChange::wholeList());
        }
        settle();
        QCOMPARE(_rows->rebuildCount(), before);
    }

    // 500 favourite requests in one turn: one write, one notification, one
    // rebuild.
    void manyTogglesInOneTurnRebuildOnce() {
        settle();
        const int before = _rows->rebuildCount();
        QSignalSpy changes(_lib.service.get(), &LibraryService::tracksChanged);
        for (int i = 0; i < 500; ++i)
            _actions->toggleFavorite(i % 2 ? abc : abcd);
        // An even number of requests per key leaves both as they were; one
        // more flips abc alone.
        _actions->toggleFavorite(abc);
        settle();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(_rows->rebuildCount(), before + 1);
        QVERIFY(_lib.service->libraryTrack(abc)->isFavorite);
        QVERIFY(!_lib.service->libraryTrack(abcd)->isFavorite);
    }

    void selectionAndQueryInOneTurnRebuildOnce() {
        settle();
        const int before = _rows->rebuildCount();
        _app->selectPlaylist(std::optional<int>(-1));
        _app->setLibrarySearchQuery("t");
        _app->selectPlaylist(std::nullopt);
        settle();
        QCOMPARE(_rows->rebuildCount(), before + 1);
        QCOMPARE(_rows->keys(), (QStringList{beat, untitled}));
    }

    // In a playlist the queue becomes the rows as displayed (searched and
    // sorted); playback starts with the activated one.
    void playlistActivationReplacesTheQueue() {
        run(_lib.service->addAllToQueue({clip, live}));
        const qint64 id = makePlaylist({abc, beat, abcd, untitled});
        _rows->model()->setSort("title", true);
        show(int(id), QStringList{abc, beat, abcd, untitled}, "b");
        QCOMPARE(_rows->displayKeys(), (QStringList{beat, abcd, abc}));
        run(_actions->activateTask(abc));
        QCOMPARE(pathsOf(_lib.service->queue()), (QStringList{beat, abcd, abc}));
        QCOMPARE(_played, QStringList{abc});
    }

    // Elsewhere the queue stays and the track moves to its head.
    void activationElsewhereMovesTheTrackFirst() {
        run(_lib.service->addAllToQueue({beat, abc}));
        show(std::nullopt, std::nullopt);
        run(_actions->activateTask(abc));
        QCOMPARE(pathsOf(_lib.service->queue()), (QStringList{abc, beat}));
        QCOMPARE(_played, QStringList{abc});
    }

    void addToQueue_data() {
        QTest::addColumn<bool>("somethingCurrent");
        QTest::addColumn<QStringList>("played");
        QTest::newRow("nothing current: first added in queue order") << false << QStringList{beat};
        QTest::newRow("something current: only appends") << true << QStringList{};
    }
    void addToQueue() {
        QFETCH(bool, somethingCurrent);
        QFETCH(QStringList, played);
        run(_lib.service->addAllToQueue({beat}));
        if (somethingCurrent)
            _current = clip;
        run(_actions->addToQueueTask({abcd, beat}));
        QCOMPARE(pathsOf(_lib.service->queue()), (QStringList{beat, abcd}));
        QCOMPARE(_played, played);
    }

    void removeFromLibrary_data() {
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("stops");
        QTest::addColumn<int>("tracksLeft");
        QTest::newRow("playing audio") << beat << "" << QStringList{beat} << QStringList{beat + ":in library"} << 6;
        QTest::newRow("playing video") << "" << clip << QStringList{clip} << QStringList{clip + ":in library"} << 6;
        QTest::newRow("not playing") << clip << "" << QStringList{abc} << QStringList{} << 6;
        QTest::newRow("not in the library") << "" << "" << QStringList{gone} << QStringList{} << 7;
        QTest::newRow("several in one turn") << abc << "" << QStringList{abc, abcd, gone, abc}
                                             << QStringList{abc + ":in library"} << 5;
    }
    void removeFromLibrary() {
        QFETCH(QString, audio);
        QFETCH(QString, video);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, stops);
        QFETCH(int, tracksLeft);
        _playingAudio = audio;
        _playingVideo = video;
        run(_lib.service->addAllToQueue(keys));
        QSignalSpy changes(_lib.service.get(), &LibraryService::tracksChanged);
        for (const QString& k : keys)
            _actions->removeFromLibrary(k);
        QTRY_COMPARE(_lib.service->trackCount(), tracksLeft);
        QTest::qWait(50);
        QCOMPARE(_stops, stops);
        QCOMPARE(changes.count(), tracksLeft < 7 ? 1 : 0);
        // Deleted tracks leave the queue with their rows.
        for (const QString& k : keys)
            if (!_lib.service->libraryTrack(k))
                QVERIFY(!_lib.service->isQueued(k));
    }

    void removeFromPlaylist() {
        const qint64 id = makePlaylist({abc, beat, abcd});
        show(int(id), QStringList{abc, beat, abcd});
        run(_actions->removeFromListTask({abc, abcd}));
        QCOMPARE(run(_lib.service->getPlaylistTrackPaths(id)), QStringList{beat});
        QCOMPARE(_app->selectedPlaylistPaths(), std::optional<QStringList>(QStringList{beat}));
        settle();
        QCOMPARE(_rows->keys(), QStringList{beat});
        QCOMPARE(_lib.service->trackCount(), 7);
    }

    // In FAVORITES the list is the flag: removing un-favourites.
    void removeFromFavorites() {
        show(-1, QStringList{second, beat});
        run(_actions->removeFromListTask({beat, abc}));
        QVERIFY(!_lib.service->libraryTrack(beat)->isFavorite);
        QVERIFY(!_lib.service->libraryTrack(abc)->isFavorite);
        QCOMPARE(_app->selectedPlaylistPaths(), std::optional<QStringList>(QStringList{second, beat}));
        settle();
        QCOMPARE(_rows->keys(), QStringList{second});
    }

    void reorderPlaylistStoresPositions() {
        const qint64 id = makePlaylist({abc, beat, abcd});
        show(int(id), QStringList{abc, beat, abcd});
        _actions->reorder({abcd, abc, beat});
        QCOMPARE(_app->selectedPlaylistPaths(), std::optional<QStringList>(QStringList{abcd, abc, beat}));
        QTRY_COMPARE(run(_lib.service->getPlaylistTrackPaths(id)), (QStringList{abcd, abc, beat}));
        settle();
        QCOMPARE(_rows->keys(), (QStringList{abcd, abc, beat}));
    }

    void reorderFavoritesLivesInTheSelection() {
        show(-1, std::nullopt);
        _actions->reorder({second, beat});
        settle();
        QCOMPARE(_rows->keys(), (QStringList{second, beat}));
        QCOMPARE(pathsOf(_lib.service->tracks()).indexOf(beat), 0);
    }

    void editableTracks_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("editable");
        QTest::newRow("stream and video only") << QStringList{live, clip} << QStringList{};
        QTest::newRow("mixed, missing skipped") << QStringList{live, abc, gone, beat} << QStringList{abc, beat};
    }
    void editableTracks() {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, editable);
        QCOMPARE(_actions->editableTracks(keys), editable);
    }
};

QTEST_GUILESS_MAIN(TestLibraryView)
#include "test_library_view.moc"
