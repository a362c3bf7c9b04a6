/*
 * Exercises LibraryService against an AppDatabase on a fresh SQLite file for every test: init()
 * deletes the file, seeds rows through a short-lived database handle, then opens the database and
 * a service and waits until its asynchronous load reports done. Service calls return QCoro tasks,
 * which run() drives to completion on the event loop. Most checks compare three views of the
 * queue: the service's memory, the queue_entries rows read by storedQueue, and what a second
 * service sees after opening the same file. Further tests cover chunked appends interleaved with
 * other queue edits, ad hoc rows that exist only while queued, favourites, play counts, playlists,
 * section clears, the artwork cache and its chunked reader under concurrent writes, and load
 * retries on a locked or corrupt file. The last test checks that dispose() runs its hooks once.
 */
#include "await_task.h"
#include "db_test_util.h"
#include "library/library_service.h"
#include "library_service_test_seam.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

using namespace DbTestUtil;

namespace {

// Space-joined paths. An empty list gives "", which the data rows use for an empty queue.
QString joined(const QList<Track>& tracks) {
    QStringList out;
    for (const Track& t : tracks)
        out << t.path;
    return out.join(' ');
}

// COALESCE turns the NULL that group_concat returns for an empty table into "", so an empty stored
// queue compares equal to joined() of an empty list.
QString storedQueue(AppDatabase& db) {
    return query(db, "SELECT COALESCE(group_concat(track_path, ' '), '') FROM (SELECT track_path FROM "
                     "queue_entries ORDER BY position)");
}

// Drives the event loop until the task ends, then returns its value or
// rethrows its error.
template <class T> T run(QCoro::Task<T>&& task) {
    // Gives every awaited task up to 30 seconds.
    return TestAsync::await(std::move(task), 30000);
}

// Bytes that differ with their position (period 251, prime to every chunk
// size), so a piece read twice, skipped or out of place changes the result.
QByteArray pattern(int size, int seed) {
    // For example, with seed 1 the byte at index 0 is 31 and the byte at index 1 is 38; the byte
    // at index 251 repeats index 0. Values wrap within char.
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i % 251) * 7 + seed * 31);
    return out;
}

// Filled by collectDebug while it is installed as the message handler, so the load tests can count
// and read the service's debug lines.
QStringList debugLines;
// Keeps only debug-level texts. Warnings and the rest are dropped, not collected.
void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg)
        debugLines << text;
}

} // namespace

// Each test gets a file seeded anew by init(), so no test sees another's queue or playlists.
class TestLibraryService : public QObject {
    Q_OBJECT

    QString _file;
    // The service is constructed with the raw pointer to this database, so it is always reset
    // before the database it uses.
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _svc;

    // A library of tracks A..G, a video V.mkv and a stream link, plus an
    // ad hoc file X that only the queue refers to.
    void seed() {
        // A separate handle writes the seed rows and closes at the end of this scope, before
        // start() opens the file again.
        AppDatabase db(_file);
        for (const char* p : {"A", "B", "C", "D", "E", "F", "G"})
            db.insertTrack(p, false, false);
        // V.mkv is seeded as the video and X as the ad hoc row, per the comment above; the two
        // flags differ only in these calls.
        db.insertTrack("V.mkv", true, false);
        db.insertTrack("https://s/1", false, false);
        db.insertTrack("X", false, true);
    }

    void start() {
        // Drops the old service first, because it still points at the database about to be
        // replaced.
        _svc.reset();
        _db = std::make_unique<AppDatabase>(_file);
        _svc = std::make_unique<LibraryService>(_db.get());
        QTRY_VERIFY_WITH_TIMEOUT(_svc->isLoaded(), 10000);
    }

    // Replaces the whole queue, then checks it took. The empty case skips the append, since
    // splitting "" would yield one empty path.
    void setQueue(const QString& spaced) {
        run(_svc->clearQueue());
        if (!spaced.isEmpty())
            run(_svc->addAllToQueue(spaced.split(' ')));
        QCOMPARE(joined(_svc->queue()), spaced);
    }

    // A fresh service on the same file sees the same queue.
    QString queueAfterRestart() {
        // An independent database handle and service on the same file. "not loaded" never matches
        // a real queue, so a load timeout shows up as a failed comparison.
        AppDatabase db(_file);
        LibraryService other(&db);
        if (!QTest::qWaitFor([&] { return other.isLoaded(); }, 10000))
            return "not loaded";
        return joined(other.queue());
    }

private slots:
    void init() {
        // Deleting the file makes every test start without rows from a previous one.
        _file = TestEnv::root() + "/lib.sqlite";
        QFile::remove(_file);
        seed();
        start();
    }
    void cleanup() {
        _svc.reset();
        _db.reset();
    }

    void loadsEveryList() {
        QCOMPARE(joined(_svc->tracks()), QString("A B C D E F G V.mkv https://s/1"));
        QVERIFY(_svc->queue().isEmpty());
        // X is ad hoc and not queued, so neither the library nor the queue exposes it.
        QVERIFY(!_svc->trackForPath("X")); // not queued, not a library track
    }

    // Appends of more paths than a slice, written two paths per turn of the
    // event loop; other queue operations come while they are under way. The
    // queue in memory, in the file and after a restart must agree.
    void longAppendsInSlices_data() {
        QTest::addColumn<QStringList>("steps"); // "add P Q ...", "clear", "remove P"
        QTest::addColumn<QString>("atOnce");    // the queue right after the first step
        QTest::addColumn<QString>("queue");
        QTest::newRow("one slice before control returns, the rest after")
            << QStringList{"add A B C D E"} << "A B" << "A B C D E";
        QTest::newRow("a repeat in a later slice is queued once")
            << QStringList{"add A B A C B D"} << "A B" << "A B C D";
        QTest::newRow("an already queued path in a later slice")
            << QStringList{"add A B C D E", "add E F"} << "A B" << "A B C D E F";
        QTest::newRow("an append meanwhile waits its turn")
            << QStringList{"add A B C D E", "add G F A"} << "A B" << "A B C D E G F";
        QTest::newRow("a clear ends the fill") << QStringList{"add A B C D E", "clear"} << "A B" << "";
        QTest::newRow("PLAY ALL twice: the second list alone")
            << QStringList{"add A B C D E", "clear", "add F G V.mkv"} << "A B" << "F G V.mkv";
        QTest::newRow("a waiting append asked before a clear is ended by it")
            << QStringList{"add A B C D E", "add F G", "clear"} << "A B" << "";
        QTest::newRow("appends after a clear keep their order")
            << QStringList{"add A B C D E", "clear", "add F G", "add V.mkv A"} << "A B" << "F G V.mkv A";
        QTest::newRow("removals of rows already there")
            << QStringList{"add A B C D E", "remove A", "remove B"} << "A B" << "C D E";
    }
    void longAppendsInSlices() {
        QFETCH(QStringList, steps);
        QFETCH(QString, atOnce);
        QFETCH(QString, queue);
        // With a slice of two paths, the first call writes two paths before control returns; this
        // is why every row expects "A B" at once.
        _svc->setQueueFillChunk(2);
        // The tasks are kept alive here and only awaited after all steps, so later steps run while
        // earlier appends are still filling.
        std::vector<QCoro::Task<>> appends;
        for (const QString& step : steps) {
            const QString op = step.section(' ', 0, 0);
            const QStringList paths = step.section(' ', 1).split(' ', Qt::SkipEmptyParts);
            if (op == "add")
                appends.push_back(_svc->addAllToQueue(paths));
            else if (op == "clear")
                run(_svc->clearQueue());
            else if (op == "remove")
                run(_svc->removeFromQueue(paths.first()));
            // Checked only after the first step, while the first append has done nothing beyond
            // its first slice.
            if (step == steps.first())
                QCOMPARE(joined(_svc->queue()), atOnce);
        }
        // Awaited in the order they were started, letting every pending slice finish before the
        // final three-way comparison.
        for (QCoro::Task<>& t : appends)
            run(std::move(t));
        QCOMPARE(joined(_svc->queue()), queue);
        QCOMPARE(storedQueue(*_db), queue);
        QCOMPARE(queueAfterRestart(), queue);
    }

    // The rest of a long append is dropped with the service; what was
    // written stays.
    void aLongAppendEndsWithTheService() {
        // Two paths per slice, so destroying the service leaves A B written and C D E not yet
        // written.
        _svc->setQueueFillChunk(2);
        QCoro::Task<> append = _svc->addAllToQueue({"A", "B", "C", "D", "E"});
        _svc.reset();
        // The task must still end after its service is gone instead of hanging or throwing.
        run(std::move(append));
        QCOMPARE(queueAfterRestart(), QString("A B"));
    }

    void queueInMemoryMatchesTheFileAfterEveryOperation() {
        struct Step {
            const char* name;
            std::function<void(LibraryService&)> op;
        };
        // Each step acts on the queue the previous steps left, so the order of this list matters.
        const QList<Step> script = {
            {"addAllToQueue",
             [](LibraryService& s) {
                 run(s.addAllToQueue({"A", "B", "C"}));
             }},
            {"addToQueueFront", [](LibraryService& s) { run(s.addToQueueFront("D")); }},
            {"addToQueueFront of a queued path", [](LibraryService& s) { run(s.addToQueueFront("B")); }},
            {"insertAfterCurrent",
             [](LibraryService& s) {
                 run(s.insertAfterCurrent({"E", "C"}, QString("A")));
             }},
            {"reorderQueueTrack", [](LibraryService& s) { s.reorderQueueTrack(0, 3); }},
            {"addAdHocToQueue",
             [](LibraryService& s) {
                 run(s.addAdHocToQueue({"X", "new.mp3", "F"}));
             }},
            {"removeFromQueue", [](LibraryService& s) { run(s.removeFromQueue("C")); }},
            {"shuffleQueue", [](LibraryService& s) { s.shuffleQueue(QString("E")); }},
            {"removeFromQueue ad hoc", [](LibraryService& s) { run(s.removeFromQueue("new.mp3")); }},
            {"deleteTrack", [](LibraryService& s) { run(s.deleteTrack(s.libraryTrack("D")->id)); }},
            {"clearQueue", [](LibraryService& s) { run(s.clearQueue()); }},
        };
        for (const Step& step : script) {
            step.op(*_svc);
            // One turn of the event loop lets any work queued by the operation finish before the
            // file is read.
            QTest::qWait(0);
            const QString memory = joined(_svc->queue());
            QVERIFY2(memory == storedQueue(*_db), step.name);
            QVERIFY2(memory == queueAfterRestart(), step.name);
        }
    }

    // Example from the first row: queue A B C D E, paths E C and current A. The block is taken in
    // queue order, C E, and placed right after A, giving A C E B D.
    void insertAfterCurrent_data() {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("paths");
        QTest::addColumn<QString>("current"); // empty: none
        QTest::addColumn<QString>("expected");
        QTest::newRow("play next moves the block after the current") << "A B C D E"
                                                                     << "E C"
                                                                     << "A"
                                                                     << "A C E B D";
        QTest::newRow("no current: block to the end in queue order") << "A B C D E"
                                                                     << "D B"
                                                                     << ""
                                                                     << "A C E B D";
        QTest::newRow("current not queued counts as none") << "A B C D E"
                                                           << "B"
                                                           << "G"
                                                           << "A C D E B";
        QTest::newRow("current among the paths: block where it stood") << "A B C D E"
                                                                       << "E C"
                                                                       << "C"
                                                                       << "A B C E D";
        // F is appended first, giving A B C F. Then the block B F, in queue order, goes after A,
        // giving A B F C.
        QTest::newRow("new paths are queued first, then moved") << "A B C"
                                                                << "F B"
                                                                << "A"
                                                                << "A B F C";
        QTest::newRow("current is last") << "A B C"
                                         << "A"
                                         << "C"
                                         << "B C A";
        QTest::newRow("into an empty queue") << ""
                                             << "B A"
                                             << ""
                                             << "B A";
    }
    void insertAfterCurrent() {
        QFETCH(QString, queue);
        QFETCH(QString, paths);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        setQueue(queue);
        // An empty current in the data becomes nullopt, meaning no current track.
        run(_svc->insertAfterCurrent(paths.split(' '),
                                     current.isEmpty() ? std::nullopt : std::optional(current)));
        QCOMPARE(joined(_svc->queue()), expected);
        QCOMPARE(storedQueue(*_db), expected);
    }

    // An unknown path still gets a queue_entries row, but queue() only lists entries that resolve
    // to a track.
    void pathWithoutTrackIsStoredButNotShown() {
        setQueue("A B");
        run(_svc->insertAfterCurrent({"nowhere"}, QString("A")));
        QCOMPARE(joined(_svc->queue()), QString("A B"));
        QCOMPARE(query(*_db, "SELECT count(*) FROM queue_entries WHERE track_path = 'nowhere'"),
                 QString("1"));
    }

    // Re-adding queued paths writes nothing, and moving an entry onto its own index is a no-op.
    // Only the shuffle emits. Shuffling an empty queue emits nothing, even with a current path.
    void queueEditsNotifyOnlyWhenSomethingChanges() {
        setQueue("A B C D E");
        QSignalSpy spy(_svc.get(), &LibraryService::changed);
        const QString before = query(*_db, "SELECT * FROM queue_entries");
        run(_svc->addAllToQueue({"A", "C"}));
        QCOMPARE(query(*_db, "SELECT * FROM queue_entries"), before);
        _svc->reorderQueueTrack(2, 2);
        _svc->shuffleQueue(std::nullopt);
        QCOMPARE(spy.count(), 1); // only the shuffle
        setQueue("");
        spy.clear();
        _svc->shuffleQueue(QString("A"));
        QCOMPARE(spy.count(), 0);
    }

    void reorderAndShuffle() {
        setQueue("A B C D E");
        // Entry 0 (A) is taken out and reinserted at index 3 of the remaining four, giving B C D A
        // E.
        _svc->reorderQueueTrack(0, 3);
        QCOMPARE(joined(_svc->queue()), QString("B C D A E"));
        QCOMPARE(storedQueue(*_db), QString("B C D A E"));
        // The given path leads the shuffled queue, and the rest is some permutation of the same
        // entries.
        _svc->shuffleQueue(QString("D"));
        const QString shuffled = joined(_svc->queue());
        QVERIFY(shuffled.startsWith("D "));
        QStringList sorted = shuffled.split(' ');
        sorted.sort();
        QCOMPARE(sorted.join(' '), QString("A B C D E"));
        QCOMPARE(storedQueue(*_db), shuffled);
    }

    void addToQueueFrontOfTheThirdEntry() {
        setQueue("A B C D");
        // An entry already queued moves to the front instead of being queued twice.
        run(_svc->addToQueueFront("C"));
        QCOMPARE(joined(_svc->queue()), QString("C A B D"));
        QCOMPARE(storedQueue(*_db), QString("C A B D"));
        run(_svc->addToQueueFront("X")); // not a library track: nothing
        QCOMPARE(joined(_svc->queue()), QString("C A B D"));
    }

    // A path given twice in one call, new or already in the library, is
    // queued once; a path already queued keeps its place.
    void adHocRepeatsInOneCallQueueOnce() {
        setQueue("A");
        // The first "/d/new.flac" is queued after A, B goes next, and A was already queued; the
        // later repeats add nothing.
        run(_svc->addAdHocToQueue({"/d/new.flac", "B", "/d/new.flac", "A", "B"}));
        QCOMPARE(joined(_svc->queue()), QString("A /d/new.flac B"));
    }

    // Ad hoc rows are kept only as long as they are queued. B stays a library track. "/d/new.flac"
    // gets a new ad hoc row with no title. "/d/clip.MKV" counts as video despite the upper-case
    // extension and takes its basename as title. None of them become library tracks.
    void adHocRowsLiveWhileQueued() {
        setQueue("A");
        run(_svc->addAdHocToQueue({"A", "B", "/d/new.flac", "/d/clip.MKV", "X"}));
        QCOMPARE(joined(_svc->queue()), QString("A B /d/new.flac /d/clip.MKV X"));
        QVERIFY(!_svc->trackForPath("B")->isAdHoc);
        const Track fresh = *_svc->trackForPath("/d/new.flac");
        QVERIFY(fresh.isAdHoc);
        QVERIFY(!fresh.isVideo);
        QVERIFY(!fresh.title); // no tag reader: the path alone
        const Track clip = *_svc->trackForPath("/d/clip.MKV");
        QVERIFY(clip.isVideo);
        QCOMPARE(clip.title, std::optional<QString>("clip.MKV"));
        QVERIFY(!_svc->libraryTrack("/d/new.flac"));

        // Unqueuing an ad hoc entry deletes its row, while unqueuing a library track keeps its
        // row.
        run(_svc->removeFromQueue("/d/new.flac"));
        QVERIFY(!_db->getTrackByPath("/d/new.flac"));
        run(_svc->removeFromQueue("B"));
        QVERIFY(_db->getTrackByPath("B"));
        QVERIFY(_svc->libraryTrack("B"));

        _db->insertTrack("orphan", false, true); // ad hoc, not queued
        // Clearing the queue deletes every ad hoc row, including one that was never queued. The
        // library still holds its 9 seeded tracks: A to G, V.mkv and the stream link.
        run(_svc->clearQueue());
        QCOMPARE(query(*_db, "SELECT count(*) FROM tracks WHERE is_ad_hoc = 1"), QString("0"));
        QCOMPARE(_svc->tracks().size(), 9);
    }

    void tagParserFillsNewAdHocRows_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("title");
        QTest::newRow("tags read") << false << "Parsed";
        QTest::newRow("reader fails: path alone") << true << "";
    }
    // Only the non-video new row is handed to the parser. When the parser throws, the row is still
    // queued with no title and no artwork.
    void tagParserFillsNewAdHocRows() {
        QFETCH(bool, fails);
        QFETCH(QString, title);
        QStringList asked;
        _svc->setTagParser([&, fails](QString path) -> QCoro::Task<std::optional<TrackTags>> {
            asked << path;
            if (fails)
                throw SonavellError("metadata parse failed");
            TrackTags tags;
            tags.title = QString("Parsed");
            tags.artwork = QByteArray("img");
            co_return tags;
        });
        run(_svc->addAdHocToQueue({"/d/song.mp3", "/d/movie.mp4"}));
        QCOMPARE(asked, QStringList{"/d/song.mp3"}); // videos are not parsed
        const Track row = *_svc->trackForPath("/d/song.mp3");
        QCOMPARE(row.title.value_or(QString()), title);
        QCOMPARE(row.hasArtwork, !fails);
    }

    // Favourites apply only to library tracks. Ad hoc and unknown paths emit nothing and leave the
    // row's flag at 0, while a library track updates both its library entry and its queued copy.
    void favouritesOnlyForLibraryTracks() {
        setQueue("A");
        run(_svc->addAdHocToQueue({"X"}));
        QSignalSpy spy(_svc.get(), &LibraryService::changed);
        _svc->toggleFavorite("X");
        _svc->toggleFavorite("nowhere");
        QCOMPARE(spy.count(), 0);
        QCOMPARE(query(*_db, "SELECT is_favorite FROM tracks WHERE path = 'X'"), QString("0"));
        _svc->toggleFavorite("A");
        QCOMPARE(spy.count(), 1);
        QVERIFY(_svc->libraryTrack("A")->isFavorite);
        QVERIFY(_svc->queue().first().isFavorite);
        QCOMPARE(query(*_db, "SELECT is_favorite FROM tracks WHERE path = 'A'"), QString("1"));
        _svc->toggleFavorite("A");
        QVERIFY(!_svc->queue().first().isFavorite);
    }

    // Counting a play for ad hoc X writes its stored play_count but leaves the in-memory row at 0
    // and emits no second change. With ORDER BY path, A comes before X, giving "1,1".
    void playCounts() {
        setQueue("A");
        run(_svc->addAdHocToQueue({"X"}));
        QSignalSpy spy(_svc.get(), &LibraryService::changed);
        run(_svc->incrementPlayCount("A"));
        QCOMPARE(_svc->libraryTrack("A")->playCount, 1);
        QCOMPARE(_svc->queue().first().playCount, 1);
        run(_svc->incrementPlayCount("X"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(_svc->trackForPath("X")->playCount, 0);
        QCOMPARE(query(*_db, "SELECT play_count FROM tracks WHERE path IN ('A', 'X') ORDER BY path"),
                 QString("1,1"));
    }

    // Changing or shortening a returned list must not reach the service's own queue.
    void gettersHandOutCopies() {
        setQueue("A B");
        QList<Track> first = _svc->queue();
        const QList<Track> second = _svc->queue();
        QCOMPARE(first, second);
        first.removeFirst();
        first[0].title = QString("changed");
        QCOMPARE(joined(_svc->queue()), QString("A B"));
        QVERIFY(!_svc->queue()[1].title);
    }

    // Deleting a library track also removes its queue entry and its playlist membership, and the
    // cached playlist count drops from 2 to 1.
    void deleteTrackTakesItsMemberships() {
        const Playlist p = run(_svc->createPlaylist("P"));
        run(_svc->addTracksToPlaylist(p.id, {"A", "B"}));
        setQueue("A B");
        run(_svc->deleteTrack(_svc->libraryTrack("A")->id));
        QVERIFY(!_svc->libraryTrack("A"));
        QCOMPARE(joined(_svc->queue()), QString("B"));
        QCOMPARE(_svc->playlistTrackCounts().value(p.id), 1);
        QCOMPARE(run(_svc->getPlaylistTrackPaths(p.id)), QStringList{"B"});
        QCOMPARE(storedQueue(*_db), QString("B"));
    }

    void promoteMakesALibraryTrack() {
        run(_svc->addAdHocToQueue({"X"}));
        // Promotion turns the ad hoc row into a library track, so the later queue clear keeps its
        // row.
        run(_svc->promoteToLibrary("X"));
        QVERIFY(_svc->libraryTrack("X"));
        run(_svc->clearQueue());
        QVERIFY(_db->getTrackByPath("X"));
    }

    void playlists() {
        const Playlist a = run(_svc->createPlaylist("a"));
        const Playlist b = run(_svc->createPlaylist("b"));
        const Playlist c = run(_svc->createPlaylist("c"));
        QCOMPARE(_svc->playlistTrackCounts().value(a.id, -1), 0);

        // Playlist names must be unique. Both creating a duplicate and renaming onto an existing
        // name throw sql::Error.
        QVERIFY_THROWS_EXCEPTION(sql::Error, run(_svc->createPlaylist("a")));
        QVERIFY_THROWS_EXCEPTION(sql::Error, run(_svc->renamePlaylist(b.id, "a")));
        QStringList names;
        for (const Playlist& p : _svc->playlists())
            names << p.name;
        QCOMPARE(names, QStringList({"a", "b", "c"}));
        run(_svc->renamePlaylist(b.id, "bee"));
        QCOMPARE(_svc->playlists()[1].name, QString("bee"));

        QSignalSpy spy(_svc.get(), &LibraryService::changed);
        // Moving to the same index is a no-op and emits nothing. Moving index 0 to 2 puts "a"
        // last, in memory and in sort_order.
        _svc->reorderPlaylist(1, 1);
        QCOMPARE(spy.count(), 0);
        _svc->reorderPlaylist(0, 2);
        QCOMPARE(_svc->playlists().last().id, a.id);
        QCOMPARE(
            query(*_db, "SELECT group_concat(name) FROM (SELECT name FROM playlists ORDER BY sort_order)"),
            QString("bee,c,a"));

        run(_svc->addTracksToPlaylist(a.id, {"A", "B"}));
        // B is already in the playlist, so only C is added and the count is 3, not 4.
        run(_svc->addTracksToPlaylist(a.id, {"B", "C"}));
        QCOMPARE(_svc->playlistTrackCounts().value(a.id), 3);
        QCOMPARE(run(_svc->getPlaylistTrackPaths(a.id)), QStringList({"A", "B", "C"}));
        spy.clear();
        // Reordering a playlist's tracks emits no change signal, yet the stored order follows it.
        run(_svc->reorderPlaylistTrack(a.id, {"C", "A", "B"}));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(run(_svc->getPlaylistTrackPaths(a.id)), QStringList({"C", "A", "B"}));
        run(_svc->removeTrackFromPlaylist(a.id, "A"));
        QCOMPARE(_svc->playlistTrackCounts().value(a.id), 2);
        run(_svc->addTracksToPlaylist(c.id, {"B"}));
        // B is in playlists a and c. After c is cleared and a deleted, it is in none.
        QCOMPARE(run(_svc->getPlaylistIdsForTrack("B")).size(), 2);
        run(_svc->clearPlaylist(c.id));
        QCOMPARE(_svc->playlistTrackCounts().value(c.id, -1), 0);
        run(_svc->deletePlaylist(a.id));
        QVERIFY(!_svc->playlistTrackCounts().contains(a.id));
        QCOMPARE(_svc->playlists().size(), 2);
        QVERIFY(run(_svc->getPlaylistIdsForTrack("B")).isEmpty());
    }

    // A clear also removes playlists left empty, including the one that started empty. The mixed
    // playlist starts with A and V.mkv. Clearing audio or video removes one of them, giving 1,
    // while a stream clear leaves both, giving 2. The queued ad hoc stream link survives every
    // clear.
    void clears_data() {
        QTest::addColumn<int>("kind"); // 0 audio, 1 video, 2 stream
        QTest::addColumn<QString>("tracks");
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("playlists");
        QTest::addColumn<int>("mixedCount");
        QTest::newRow("audio") << 0 << "V.mkv"
                               << "V.mkv https://adhoc"
                               << "video mixed" << 1;
        QTest::newRow("video") << 1 << "A B C D E F G https://s/1"
                               << "A https://s/1 https://adhoc"
                               << "mixed stream" << 1;
        QTest::newRow("stream") << 2 << "A B C D E F G V.mkv"
                                << "A V.mkv https://adhoc"
                                << "video mixed" << 2;
    }
    void clears() {
        QFETCH(int, kind);
        QFETCH(QString, tracks);
        QFETCH(QString, queue);
        QFETCH(QString, playlists);
        QFETCH(int, mixedCount);
        run(_svc->createPlaylist("empty"));
        const Playlist video = run(_svc->createPlaylist("video"));
        const Playlist mixed = run(_svc->createPlaylist("mixed"));
        const Playlist stream = run(_svc->createPlaylist("stream"));
        run(_svc->addTracksToPlaylist(video.id, {"V.mkv"}));
        run(_svc->addTracksToPlaylist(mixed.id, {"A", "V.mkv"}));
        run(_svc->addTracksToPlaylist(stream.id, {"https://s/1"}));
        setQueue("A V.mkv https://s/1");
        run(_svc->addAdHocToQueue({"https://adhoc"}));
        QSignalSpy spy(_svc.get(), &LibraryService::changed);
        // Picks the clear for the row's kind: 0 audio, 1 video, anything else streams.
        run(kind == 0   ? _svc->clearAudioLibrary()
            : kind == 1 ? _svc->clearVideoLibrary()
                        : _svc->clearStreamLibrary());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(joined(_svc->tracks()), tracks);
        QCOMPARE(joined(_svc->queue()), queue);
        QStringList names;
        for (const Playlist& p : _svc->playlists())
            names << p.name;
        QCOMPARE(names.join(' '), playlists);
        QCOMPARE(_svc->playlistTrackCounts().value(mixed.id), mixedCount);
    }

    void artworkIsReadOnDemandAndCached() {
        TrackTags tags;
        tags.artwork = QByteArray("cover-1");
        _db->insertTrack("/d/art.mp3", false, false, tags);
        // The row was written behind the service's back, so the service has to reload before it
        // knows the track.
        run(LibraryServiceTestSeam::reloadAll(*_svc));
        setQueue("/d/art.mp3");
        QVERIFY(_svc->libraryTrack("/d/art.mp3")->hasArtwork);
        QCOMPARE(_svc->artworkFor("/d/art.mp3"), QByteArray("cover-1"));
        // The first read has filled the cache, so a write made directly to the database is not
        // seen.
        _db->updateArtwork("/d/art.mp3", QByteArray("behind its back"));
        QCOMPARE(_svc->artworkFor("/d/art.mp3"), QByteArray("cover-1")); // served from the cache
        const quint32 before = _svc->libraryTrack("/d/art.mp3")->artworkRevision;
        // setArtwork goes through the service. It replaces the cached bytes and bumps the revision
        // on both the library entry and its queued copy.
        run(_svc->setArtwork("/d/art.mp3", QByteArray("cover-2")));
        QCOMPARE(_svc->artworkFor("/d/art.mp3"), QByteArray("cover-2"));
        const quint32 after = _svc->libraryTrack("/d/art.mp3")->artworkRevision;
        QVERIFY(after != before);
        QCOMPARE(_svc->queue().first().artworkRevision, after);
        // Clearing the artwork drops hasArtwork, and reads then return empty bytes. A track that
        // never had artwork also reads as empty.
        run(_svc->setArtwork("/d/art.mp3", std::nullopt));
        QVERIFY(!_svc->trackForPath("/d/art.mp3")->hasArtwork);
        QCOMPARE(_svc->artworkFor("/d/art.mp3"), QByteArray());
        QCOMPARE(_svc->artworkFor("A"), QByteArray());
    }

    // The chunked read hands back exactly the stored bytes whatever the
    // cover's size against the chunk: no piece lost, doubled or reordered at
    // the boundaries, and no cover for a NULL value or an unknown track.
    void readArtworkInChunks_data() {
        // A cover that fits in one chunk, or no cover at all, finishes before control returns.
        // 4097 bytes with 4096-byte chunks needs a second chunk, so that row is not ready at once.
        QTest::addColumn<int>("coverBytes"); // -1: NULL cover, -2: no such track
        QTest::addColumn<int>("chunkBytes");
        QTest::addColumn<bool>("finishesAtOnce");
        QTest::newRow("small") << 100 << 4096 << true;
        QTest::newRow("exactly one chunk") << 4096 << 4096 << true;
        QTest::newRow("one byte over a chunk") << 4097 << 4096 << false;
        QTest::newRow("many chunks, last one short") << 50'000 << 4096 << false;
        QTest::newRow("many whole chunks") << 8 * 1024 << 1024 << false;
        QTest::newRow("empty blob") << 0 << 4096 << true;
        QTest::newRow("NULL cover") << -1 << 4096 << true;
        QTest::newRow("missing track") << -2 << 4096 << true;
    }
    void readArtworkInChunks() {
        QFETCH(int, coverBytes);
        QFETCH(int, chunkBytes);
        QFETCH(bool, finishesAtOnce);
        // Negative sizes clamp to 0, so the NULL cover and the missing track both expect empty
        // bytes.
        const QByteArray cover = pattern(std::max(0, coverBytes), 1);
        if (coverBytes != -2) {
            TrackTags tags;
            if (coverBytes >= 0)
                tags.artwork = cover;
            _db->insertTrack("/d/art.mp3", false, false, tags);
        }
        _svc->setArtworkChunkBytes(chunkBytes);
        QCoro::Task<QByteArray> read = _svc->readArtwork("/d/art.mp3");
        // More than one chunk is spread over turns of the event loop.
        QCOMPARE(read.isReady(), finishesAtOnce);
        const QByteArray got = run(std::move(read));
        QCOMPARE(got.size(), cover.size());
        QVERIFY(got == cover);
        // The finished read leaves the bytes in the cache that artworkFor serves.
        QCOMPARE(got, _svc->artworkFor("/d/art.mp3"));

        // A second asker is served from the cache, without touching the row.
        _db->updateArtwork("/d/art.mp3", pattern(300, 2));
        QCoro::Task<QByteArray> again = _svc->readArtwork("/d/art.mp3");
        QVERIFY(again.isReady());
        QVERIFY(run(std::move(again)) == cover);
    }

    // What happens to the row, or the service, while a read is under way.
    void readArtworkMeetsChanges_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected"); // "new", "old" or "none"
        QTest::newRow("cover rewritten mid-read") << "rewrite" << "new";
        QTest::newRow("another column of the row written") << "favorite" << "old";
        QTest::newRow("another track's cover written") << "other" << "old";
        QTest::newRow("row deleted mid-read") << "delete" << "none";
        QTest::newRow("rewritten on every turn") << "keep rewriting" << "none";
        QTest::newRow("service destroyed mid-read") << "destroy" << "none";
    }
    void readArtworkMeetsChanges() {
        QFETCH(QString, change);
        QFETCH(QString, expected);
        const QByteArray before = pattern(5000, 1);
        const QByteArray after = pattern(5000, 2); // same size: a mixed read would not show in the length
        TrackTags tags;
        tags.artwork = before;
        _db->insertTrack("/d/art.mp3", false, false, tags);
        tags.artwork = pattern(40, 3);
        _db->insertTrack("/d/other.mp3", false, false, tags);
        // 5000 bytes in 1000-byte chunks take five reads spread over turns of the event loop,
        // leaving room to change the row in between.
        _svc->setArtworkChunkBytes(1000);

        QCoro::Task<QByteArray> read = _svc->readArtwork("/d/art.mp3");
        QVERIFY(!read.isReady()); // the first chunk is in, the rest to come
        QTimer rewriter;
        int rewrites = 0;
        // Each tick writes a cover with a new seed, so the row never holds still between two
        // chunks.
        connect(&rewriter, &QTimer::timeout, this, [&] {
            _db->updateArtwork("/d/art.mp3", pattern(5000, 10 + ++rewrites));
        });
        // Rewriting the cover makes the read deliver the new bytes, while writes to another column
        // or to another row leave the old ones. A deleted row, a cover that never stops changing,
        // or a destroyed service all end with empty bytes.
        if (change == "rewrite") {
            _db->updateArtwork("/d/art.mp3", after);
        } else if (change == "favorite") {
            _db->setFavorite("/d/art.mp3", true);
        } else if (change == "other") {
            _db->updateArtwork("/d/other.mp3", pattern(50, 4));
        } else if (change == "delete") {
            _db->deleteTrackByPath("/d/art.mp3");
        } else if (change == "keep rewriting") {
            // Endless rewriting must end with a warning mentioning "kept changing". ignoreMessage
            // makes that warning expected instead of failing the test.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("kept changing"));
            rewriter.start(0);
        } else if (change == "destroy") {
            _svc.reset();
            _db.reset();
        }
        const QByteArray got = run(std::move(read));
        rewriter.stop();
        if (expected == "new")
            QVERIFY(got == after);
        else if (expected == "old")
            QVERIFY(got == before);
        else
            QVERIFY(got.isEmpty());
        if (change == "keep rewriting") {
            // At least three rewrites took place, so the read really met repeated changes before
            // giving up.
            QVERIFY(rewrites >= 3);
            // The given-up read left nothing in the cache: a later one reads
            // the cover as it now is.
            QVERIFY(run(_svc->readArtwork("/d/art.mp3")) == pattern(5000, 10 + rewrites));
        }
    }

    // Each call emits, even when the value is the same as before. Clearing gives an invalid
    // QVariant.
    void progressValuesNotifyEveryPublication() {
        QSignalSpy spy(_svc.get(), &LibraryService::importProgressChanged);
        _svc->setImportProgress(ImportProgress{0, 2, std::nullopt});
        _svc->setImportProgress(ImportProgress{0, 2, std::nullopt});
        QCOMPARE(spy.count(), 2);
        QCOMPARE(_svc->importProgressValue().value<ImportProgress>().total, 2);
        _svc->setImportProgress(std::nullopt);
        QVERIFY(!_svc->importProgressValue().isValid());
        QVERIFY(!_svc->bpmProgress());
    }

    // Both "/" and "\\" count as separators, even mixed in one path. A trailing separator leaves
    // an empty name.
    void basename_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << "/a/b/c.mp3"
                               << "c.mp3";
        QTest::newRow("backslash") << "C:\\m\\d.flac"
                                   << "d.flac";
        QTest::newRow("mixed") << "C:\\m/x\\e.ogg"
                               << "e.ogg";
        QTest::newRow("bare") << "f.mp3"
                              << "f.mp3";
        QTest::newRow("trailing") << "/a/"
                                  << "";
    }
    void basename() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(LibraryServiceTestSeam::basename(path), name);
    }

    void loadRetriesWhileTheFileIsLocked() {
        _svc.reset();
        _db.reset();
        {
            AppDatabase db(_file);
            // The queue is written straight to the file, so the load has A B to read once the lock
            // goes.
            db.addAllToQueueDb({"A", "B"});
        }
        // An exclusive transaction on a second connection blocks the service's load until the
        // commit one second later.
        RawFile locker(_file);
        QVERIFY(locker.exec("BEGIN EXCLUSIVE"));
        QTimer::singleShot(1000, [&] { locker.exec("COMMIT"); });
        debugLines.clear();
        const auto previous = qInstallMessageHandler(collectDebug);
        _db = std::make_unique<AppDatabase>(_file);
        _svc = std::make_unique<LibraryService>(_db.get());
        // A queue change made while the load still retries is kept.
        auto pending = _svc->addAllToQueue({"C"});
        QTRY_VERIFY_WITH_TIMEOUT(_svc->isLoaded(), 8000);
        run(std::move(pending));
        qInstallMessageHandler(previous);
        QVERIFY(!debugLines.isEmpty());
        // The first debug line is the first failed attempt, out of at most 8.
        QVERIFY2(debugLines.first().startsWith("LibraryService._load attempt 1/8 failed: "),
                 qPrintable(debugLines.first()));
        QCOMPARE(_svc->tracks().size(), 9);
        QCOMPARE(joined(_svc->queue()), QString("A B C"));
        QCOMPARE(storedQueue(*_db), QString("A B C"));
    }

    void loadGivesUpAfterEightAttempts() {
        _svc.reset();
        _db.reset();
        {
            QFile f(_file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // 4096 bytes of 'z' are not a readable database, so every attempt fails.
            f.write(QByteArray(4096, 'z'));
        }
        debugLines.clear();
        const auto previous = qInstallMessageHandler(collectDebug);
        _db = std::make_unique<AppDatabase>(_file);
        _svc = std::make_unique<LibraryService>(_db.get());
        QSignalSpy spy(_svc.get(), &LibraryService::changed);
        QElapsedTimer timer;
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(_svc->isLoaded(), 10000);
        qInstallMessageHandler(previous);
        // Eight attempts leave seven waits of 120·k ms for k = 1 to 7, 3360 ms in all. The check
        // allows a little slack below that.
        QVERIFY(timer.elapsed() >= 3300); // 120 + 240 + ... + 840 ms of waiting
        QCOMPARE(debugLines.size(), 8);
        QVERIFY(debugLines.last().startsWith("LibraryService._load attempt 8/8 failed: "));
        // Giving up emits no change, leaves the library empty and does not rewrite the file.
        QCOMPARE(spy.count(), 0);
        QVERIFY(_svc->tracks().isEmpty());
        QCOMPARE(readBytes(_file), QByteArray(4096, 'z'));
    }

    void disposeStopsRegisteredWorkersOnce() {
        int stopped = 0;
        _svc->addDisposeHook([&] { ++stopped; });
        // The second dispose must not run the hooks again.
        _svc->dispose();
        _svc->dispose();
        QCOMPARE(stopped, 1);
    }
};

// Runs without a GUI; the event loop is still available to run() and QTRY.
QTEST_GUILESS_MAIN(TestLibraryService)
#include "test_library_service.moc"
