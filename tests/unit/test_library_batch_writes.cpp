/*
 * Tests LibraryService writes that touch many rows, on a real SQLite file. `makeLibrary` builds
 * large libraries with recursive SQL, then opens a fresh service on the file and installs a commit
 * hook that counts commits in `_commits`. Tests then call a service method and check that it
 * committed once and emitted one notification, with the expected `LibraryChange`. They also check
 * that the stored queue order (`storedQueue`) matches the in-memory order (`memoryOrder`). Some
 * tests reopen the file in a second service to show that the order survives a restart. Later tests
 * cover track lookup, artwork URLs and queueing dropped files and folders.
 */
#include "await_task.h"
#include "db_test_util.h"
#include "library/library_service.h"
#include "library_service_test_seam.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <sqlite3.h>

#include <memory>

using namespace DbTestUtil;

namespace {

// Runs the task to completion through `TestAsync::await` with a 30000 limit, so a hung write fails
// the test instead of blocking it.
template <class T> T run(QCoro::Task<T>&& task) {
    return TestAsync::await(std::move(task), 30000);
}

QString pathOf(int i) {
    // Zero-padded to six digits (42 gives /m/000042.flac), the same format as the SQL
    // `printf('/m/%06d.flac', i)`, so string order matches numeric order.
    return QStringLiteral("/m/%1.flac").arg(i, 6, 10, QLatin1Char('0'));
}

// Paths for from, from+step, …; for example `pathsOf(1, 500, 3)` gives 1, 4, …, 1498.
QStringList pathsOf(int from, int count, int step = 1) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << pathOf(from + i * step);
    return out;
}

// Returning 0 lets SQLite go ahead with the commit; the hook only counts commits.
int commitHook(void* counter) {
    ++*static_cast<int*>(counter);
    return 0;
}

// Uses the same comma-joined format as `storedQueue`, so memory and disk can be compared as
// strings.
QString memoryOrder(const QList<Track>& tracks) {
    QStringList out;
    for (const Track& t : tracks)
        out << t.path;
    return out.join(',');
}

} // namespace

// Lets data-driven rows carry an operation to run on the service.
Q_DECLARE_METATYPE(std::function<void(LibraryService&)>)

// Writes that touch many rows, on a real database file: each is one commit
// and one notification, and leaves the rows and counts as memory shows them.
class TestLibraryBatchWrites : public QObject {
    Q_OBJECT

    QString _file;
    // `_svc` is always reset before `_db`, because the service is built on a pointer to this
    // database.
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _svc;
    // Incremented by `commitHook` for every commit after `makeLibrary` returns.
    int _commits = 0;

    // `count` library tracks /m/000000.flac..., the first `queued` of them in
    // the queue in that order, and playlist "P" holding the first
    // `playlistMembers`. Written with plain SQL so that 100,000 rows take a
    // fraction of a second.
    void makeLibrary(int count, int queued, int playlistMembers = 0) {
        // The old service and database go first, so nothing still uses the file when it is deleted
        // and rebuilt.
        _svc.reset();
        _db.reset();
        QFile::remove(_file);
        {
            // This setup connection is scoped so that it closes before the service under test
            // opens the same file.
            AppDatabase db(_file);
            db.open();
            sqlite3* h = db.connection().handle();
            // A recursive CTE that yields i = 0..%1; the caller passes N-1 to get N rows, so count
            // 3 gives 0, 1, 2.
            const QString series = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                                                  "WHERE i < %1) ");
            const QStringList statements = {
                "BEGIN",
                series.arg(count - 1) +
                    "INSERT INTO tracks (path, title, artist, album, sample_rate, bitrate, duration) "
                    "SELECT printf('/m/%06d.flac', i), 'Title ' || i, 'Artist', 'Album', 44100, 900, 200 FROM n",
                queued > 0 ? series.arg(queued - 1) +
                                 "INSERT INTO queue_entries (track_path, position) "
                                 "SELECT printf('/m/%06d.flac', i), i FROM n"
                           : QString(),
                "INSERT INTO playlists (name) VALUES ('P')",
                playlistMembers > 0 ? series.arg(playlistMembers - 1) +
                                          "INSERT INTO playlist_tracks (playlist_id, track_path, position) "
                                          "SELECT (SELECT id FROM playlists WHERE name = 'P'), "
                                          "printf('/m/%06d.flac', i), i FROM n"
                                    : QString(),
                "COMMIT",
            };
            for (const QString& s : statements)
                if (!s.isEmpty())
                    QCOMPARE(sqlite3_exec(h, s.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        _db = std::make_unique<AppDatabase>(_file);
        _svc = std::make_unique<LibraryService>(_db.get());
        // Loading is asynchronous, and 100,000-row libraries need the longer timeout.
        QTRY_VERIFY_WITH_TIMEOUT(_svc->isLoaded(), 20000);
        QCOMPARE(_svc->trackCount(), count);
        QCOMPARE(_svc->queueCount(), queued);
        // Reset after loading, and the hook is installed only afterwards, so setup commits are
        // never counted.
        _commits = 0;
        sqlite3_commit_hook(_db->connection().handle(), &commitHook, &_commits);
    }

    QString q(const QString& text) { return query(*_db, text); }
    qint64 playlistId() { return q("SELECT id FROM playlists WHERE name = 'P'").toLongLong(); }
    QString storedQueue() {
        // `group_concat` runs over a subquery ordered by position, so the joined string follows
        // the stored queue order.
        return q("SELECT group_concat(track_path, ',') FROM (SELECT track_path FROM queue_entries ORDER BY "
                 "position)");
    }

private slots:
    void init() { _file = TestEnv::root() + "/batch.sqlite"; }
    void cleanup() {
        _svc.reset();
        _db.reset();
    }

    void favouritesForManyPathsInOneCommit() {
        makeLibrary(2000, 1000);
        // Every third path from 1 to 1498: paths below 1000 are queued, the rest are not.
        const QStringList chosen = pathsOf(1, 500, 3); // 1, 4, ... 1498: queued and not
        QSignalSpy tracks(_svc.get(), &LibraryService::tracksChanged);
        QSignalSpy queue(_svc.get(), &LibraryService::queueChanged);
        QSignalSpy any(_svc.get(), &LibraryService::changed);
        // An unknown path and a duplicate of the first are added; neither may show up in the
        // change or the counts.
        _svc->toggleFavorites(chosen + QStringList{"/nowhere", chosen.first()});
        QCOMPARE(_commits, 1);
        QCOMPARE(any.count(), 1);
        QCOMPARE(tracks.count(), 1);
        const auto change = tracks.first().first().value<LibraryChange>();
        QCOMPARE(change.kind, LibraryChange::Kind::rowsChanged);
        // The change lists each chosen path once, in order, without "/nowhere" or the duplicate.
        QCOMPARE(change.paths, chosen);
        const auto queued = queue.first().first().value<LibraryChange>();
        QCOMPARE(queued.kind, LibraryChange::Kind::rowsChanged);
        // Only the chosen paths below 1000 are queued: 1, 4, …, 997 is 333 paths.
        QCOMPARE(queued.paths, pathsOf(1, 333, 3)); // those below 1000
        QCOMPARE(q("SELECT count(*) FROM tracks WHERE is_favorite = 1"), QString("500"));
        QCOMPARE(q("SELECT min(path) || ' ' || max(path) FROM tracks WHERE is_favorite = 1"),
                 pathOf(1) + " " + pathOf(1498));
        int shown = 0;
        for (const Track& t : _svc->tracks())
            shown += t.isFavorite;
        QCOMPARE(shown, 500);
        // Queue index 1 is path 1, which was chosen; index 2 is path 2, which was not.
        QVERIFY(_svc->queue()[1].isFavorite);
        QVERIFY(!_svc->queue()[2].isFavorite);

        // All of them favourites now: the same toggle unmarks them, and a
        // set to the value they have writes nothing.
        _svc->toggleFavorites(chosen);
        QCOMPARE(_commits, 2);
        QCOMPARE(q("SELECT count(*) FROM tracks WHERE is_favorite = 1"), QString("0"));
        // The rows already hold false, so nothing is written: no commit and no notification.
        _svc->setFavorites(chosen, false);
        QCOMPARE(_commits, 2);
        QCOMPARE(any.count(), 2);
    }

    void deletionsOfManyPathsInOneCommit() {
        makeLibrary(2000, 1000, 1000);
        const qint64 p = playlistId();
        QCOMPARE(_svc->playlistTrackCounts().value(p), 1000);
        // 0, 4, …, 1996. The 250 paths below 1000 are both queued and playlist members, so 750 of
        // each remain.
        const QStringList doomed = pathsOf(0, 500, 4); // 0..1996: half of them queued and members
        QSignalSpy tracks(_svc.get(), &LibraryService::tracksChanged);
        QSignalSpy queue(_svc.get(), &LibraryService::queueChanged);
        QSignalSpy any(_svc.get(), &LibraryService::changed);
        run(_svc->deleteTracks(doomed + QStringList{"/nowhere"}));
        QCOMPARE(_commits, 1);
        QCOMPARE(any.count(), 1);
        QCOMPARE(tracks.count(), 1);
        // "/nowhere" is not in the removed list; only paths that were present are reported.
        QCOMPARE(tracks.first().first().value<LibraryChange>(), LibraryChange::removed(doomed));
        QCOMPARE(queue.first().first().value<LibraryChange>(), LibraryChange::removed(pathsOf(0, 250, 4)));

        QCOMPARE(_svc->trackCount(), 1500);
        QCOMPARE(_svc->queueCount(), 750);
        QCOMPARE(_svc->playlistTrackCounts().value(p), 750);
        QCOMPARE(q("SELECT count(*) FROM tracks"), QString("1500"));
        QCOMPARE(q("SELECT count(*) FROM queue_entries"), QString("750"));
        QCOMPARE(q("SELECT count(*) FROM playlist_tracks"), QString("750"));
        // After the deletion the queue positions on disk must still follow the in-memory order.
        QCOMPARE(storedQueue(), memoryOrder(_svc->queue()));
        QVERIFY(!_svc->libraryTrack(pathOf(4)));
        // Path 4 was deleted and path 5 was not, so lookup shows only the kept one.
        QVERIFY(_svc->libraryTrack(pathOf(5)));
    }

    void removingManyMembersKeepsTheCountsRight() {
        makeLibrary(1000, 0, 600);
        const qint64 p = playlistId();
        const Playlist other = run(_svc->createPlaylist("Q"));
        run(_svc->addTracksToPlaylist(other.id, pathsOf(0, 10)));
        // Creating Q and filling it committed too; only the removal below is counted.
        _commits = 0;
        QSignalSpy any(_svc.get(), &LibraryService::changed);
        // 300 members, 50 paths the playlist does not hold, one twice.
        run(_svc->removeTracksFromPlaylist(p, pathsOf(0, 300, 2) + pathsOf(600, 50) + pathsOf(0, 1)));
        QCOMPARE(_commits, 1);
        QCOMPARE(any.count(), 1);
        // Members 0..599 minus the even ones 0..598 leaves the 300 odd ones. Paths 600–649 were
        // not members, and the repeated path 0 is removed only once.
        QCOMPARE(_svc->playlistTrackCounts().value(p), 300);
        QCOMPARE(_svc->playlistTrackCounts().value(other.id), 10);
        QCOMPARE(q(QString("SELECT count(*) FROM playlist_tracks WHERE playlist_id = %1").arg(p)), QString("300"));
        // Path 0 was removed, so path 1 now heads the playlist.
        QCOMPARE(run(_svc->getPlaylistTrackPaths(p)).first(), pathOf(1));
        QCOMPARE(_svc->trackCount(), 1000); // the tracks themselves stay
    }

    void moveInALongQueueStoresOnlyTheMovedStretch_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("one row down") << 50000 << 50001;
        QTest::newRow("ten rows up") << 50010 << 50000;
        QTest::newRow("last to first") << 99999 << 0;
    }
    void moveInALongQueueStoresOnlyTheMovedStretch() {
        QFETCH(int, from);
        QFETCH(int, to);
        makeLibrary(100000, 100000);
        QSignalSpy queue(_svc.get(), &LibraryService::queueChanged);
        QSignalSpy any(_svc.get(), &LibraryService::changed);
        // Counts rows changed before the move, so the difference is the number of rows the move
        // rewrote.
        const int before = sqlite3_total_changes(_db->connection().handle());
        _svc->reorderQueueTrack(from, to);
        QCOMPARE(_commits, 1);
        QCOMPARE(any.count(), 1);
        QCOMPARE(queue.count(), 1);
        // Note the argument order of `moved`: the paths, then the new index, then the old one.
        QCOMPARE(queue.first().first().value<LibraryChange>(), LibraryChange::moved({pathOf(from)}, to, from));
        // Only the positions between the two ends are rewritten: moving 50010 to 50000 touches 11
        // rows, and last to first touches all 100000.
        QCOMPARE(sqlite3_total_changes(_db->connection().handle()) - before, std::abs(from - to) + 1);
        QCOMPARE(_svc->queue()[to].path, pathOf(from));
        QCOMPARE(storedQueue(), memoryOrder(_svc->queue()));
    }

    // One row moved to the far end of a long stretch (an activation moves a
    // row to the front, "play next" of one queued row moves it later): the
    // stored order follows in one commit and survives a restart.
    void oneRowAcrossALongQueue_data() {
        QTest::addColumn<std::function<void(LibraryService&)>>("op");
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("to");
        using Op = std::function<void(LibraryService&)>;
        QTest::newRow("to the front") << Op([](LibraryService& s) { run(s.addToQueueFront(pathOf(60000))); })
                                      << 60000 << 0;
        QTest::newRow("last to the front") << Op([](LibraryService& s) { run(s.addToQueueFront(pathOf(99999))); })
                                           << 99999 << 0;
        QTest::newRow("later, after the current")
            << Op([](LibraryService& s) { run(s.insertAfterCurrent({pathOf(10)}, pathOf(70000))); }) << 10 << 70000;
    }
    void oneRowAcrossALongQueue() {
        QFETCH(std::function<void(LibraryService&)>, op);
        QFETCH(int, moved);
        QFETCH(int, to);
        makeLibrary(100000, 100000);
        op(*_svc);
        QCOMPARE(_commits, 1);
        QCOMPARE(_svc->queue()[to].path, pathOf(moved));
        QCOMPARE(storedQueue(), memoryOrder(_svc->queue()));
        // A second database on the same file with a new service shows what a restart would load.
        AppDatabase again(_file);
        LibraryService restarted(&again);
        QTRY_VERIFY(restarted.isLoaded());
        QCOMPARE(memoryOrder(restarted.queue()), memoryOrder(_svc->queue()));
    }

    // Stored positions with gaps and entries the queue does not show (left
    // by removals and by paths without a track) keep the stored order right.
    void partialStoresKeepTheOrderOverGaps() {
        makeLibrary(10, 6);
        // With no current track given, this path is stored in the queue table but has no library
        // track, so it is stripped from the stored string before each comparison.
        run(_svc->insertAfterCurrent({"/no/track"}, std::nullopt));
        run(_svc->removeFromQueue(pathOf(0)));
        run(_svc->removeFromQueue(pathOf(1)));
        run(_svc->addAllToQueue({pathOf(7), pathOf(8)}));
        // The queue is 2,3,4,5,7,8 at this point; moving index 5 (path 8) to index 1 gives
        // 2,8,3,4,5,7.
        _svc->reorderQueueTrack(5, 1);
        QCOMPARE(storedQueue().remove(",/no/track"), memoryOrder(_svc->queue()));
        run(_svc->addToQueueFront(pathOf(9)));
        QCOMPARE(memoryOrder(_svc->queue()),
                 QStringList({pathOf(9), pathOf(2), pathOf(8), pathOf(3), pathOf(4), pathOf(5), pathOf(7)}).join(','));
        QCOMPARE(storedQueue().remove(",/no/track"), memoryOrder(_svc->queue()));
        // Both paths are already queued. They land after 2 in their existing queue order (3 before
        // 7), not in the order they were given.
        run(_svc->insertAfterCurrent({pathOf(7), pathOf(3)}, pathOf(2)));
        QCOMPARE(memoryOrder(_svc->queue()),
                 QStringList({pathOf(9), pathOf(2), pathOf(3), pathOf(7), pathOf(8), pathOf(4), pathOf(5)}).join(','));
        QCOMPARE(storedQueue().remove(",/no/track"), memoryOrder(_svc->queue()));
        AppDatabase again(_file);
        LibraryService restarted(&again);
        QTRY_VERIFY(restarted.isLoaded());
        // The gaps and the hidden entry must not disturb the order a fresh service loads.
        QCOMPARE(memoryOrder(restarted.queue()), memoryOrder(_svc->queue()));
    }

    void changesNameTheRows_data() {
        QTest::addColumn<std::function<void(LibraryService&)>>("op");
        QTest::addColumn<bool>("onTracks");
        QTest::addColumn<LibraryChange>("expected");
        using Op = std::function<void(LibraryService&)>;
        QTest::newRow("favourite toggle") << Op([](LibraryService& s) { s.toggleFavorites({pathOf(2), pathOf(7)}); })
                                          << true << LibraryChange::changed({pathOf(2), pathOf(7)});
        QTest::newRow("favourite of queued rows")
            << Op([](LibraryService& s) { s.toggleFavorites({pathOf(2), pathOf(7)}); }) << false
            << LibraryChange::changed({pathOf(2)});
        QTest::newRow("move") << Op([](LibraryService& s) { s.reorderQueueTrack(3, 1); }) << false
                              << LibraryChange::moved({pathOf(3)}, 1, 3);
        // Path 4 is already queued, so it moves from 4 to 0; path 8 below is new, so it is
        // inserted instead.
        QTest::newRow("to the front") << Op([](LibraryService& s) { run(s.addToQueueFront(pathOf(4))); }) << false
                                      << LibraryChange::moved({pathOf(4)}, 0, 4);
        QTest::newRow("new row to the front")
            << Op([](LibraryService& s) { run(s.addToQueueFront(pathOf(8))); }) << false
            << LibraryChange::inserted(0, {pathOf(8)});
        // Rows 4 and 2 are reported in queue order (2, 4), moving to index 1, after the current
        // path 0.
        QTest::newRow("play next of queued rows")
            << Op([](LibraryService& s) { run(s.insertAfterCurrent({pathOf(4), pathOf(2)}, pathOf(0))); }) << false
            << LibraryChange::moved({pathOf(2), pathOf(4)}, 1, -1);
        // Appending inserts at index 5, the length of the five-row queue.
        QTest::newRow("append") << Op([](LibraryService& s) { run(s.addAllToQueue({pathOf(8), pathOf(9)})); })
                                << false << LibraryChange::inserted(5, {pathOf(8), pathOf(9)});
        QTest::newRow("remove") << Op([](LibraryService& s) { run(s.removeFromQueue(pathOf(1))); }) << false
                                << LibraryChange::removed({pathOf(1)});
        QTest::newRow("play count") << Op([](LibraryService& s) { run(s.incrementPlayCount(pathOf(6))); }) << true
                                    << LibraryChange::changed({pathOf(6)});
        // A shuffle reorders everything, so it reports the whole list instead of single rows.
        QTest::newRow("shuffle") << Op([](LibraryService& s) { s.shuffleQueue(std::nullopt); }) << false
                                 << LibraryChange::wholeList();
    }
    void changesNameTheRows() {
        QFETCH(std::function<void(LibraryService&)>, op);
        QFETCH(bool, onTracks);
        QFETCH(LibraryChange, expected);
        makeLibrary(10, 5);
        QSignalSpy spy(_svc.get(), onTracks ? &LibraryService::tracksChanged : &LibraryService::queueChanged);
        op(*_svc);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().value<LibraryChange>(), expected);
    }

    void countsNotifyOnlyWhenTheyChange() {
        makeLibrary(10, 5);
        QSignalSpy tracks(_svc.get(), &LibraryService::trackCountChanged);
        QSignalSpy queue(_svc.get(), &LibraryService::queueCountChanged);
        _svc->toggleFavorite(pathOf(1));
        _svc->reorderQueueTrack(0, 4);
        // A favourite toggle and a move leave both counts the same, so neither count signal fires.
        QCOMPARE(tracks.count() + queue.count(), 0);
        // Path 1 is both a library track and queued, so deleting it changes both counts once.
        run(_svc->deleteTracks({pathOf(1)}));
        QCOMPARE(tracks.count(), 1);
        QCOMPARE(queue.count(), 1);
    }

    void lookupPrefersTheQueueCopy() {
        makeLibrary(3, 1);
        run(_svc->addAdHocToQueue({"/elsewhere/clip.ogg"}));
        // Gives the queue's copy of path 0 a title that differs from the library row, which shows
        // which copy lookup reads.
        LibraryServiceTestSeam::retitleQueueCopy(*_svc, pathOf(0), "Queue title");

        const QVariantMap queued = _svc->lookupTrack(pathOf(0));
        QCOMPARE(queued.value("title").toString(), QString("Queue title"));
        QCOMPARE(queued.value("inQueue").toBool(), true);
        QCOMPARE(queued.value("inLibrary").toBool(), true);

        const QVariantMap library = _svc->lookupTrack(pathOf(1));
        QCOMPARE(library.value("title").toString(), QString("Title 1"));
        QCOMPARE(library.value("artist").toString(), QString("Artist"));
        QCOMPARE(library.value("format").toString(), QString("FLAC"));
        QCOMPARE(library.value("sampleRate").toInt(), 44100);
        QCOMPARE(library.value("bitrate").toInt(), 900);
        // The stored duration of 200 comes back as 200000 in `durationMs`.
        QCOMPARE(library.value("durationMs").toLongLong(), 200000);
        QCOMPARE(library.value("artworkUrl").toString(), QString()); // no cover
        QCOMPARE(library.value("inQueue").toBool(), false);

        const QVariantMap adHoc = _svc->lookupTrack("/elsewhere/clip.ogg");
        QCOMPARE(adHoc.value("title").toString(), QString("clip.ogg")); // no tags: the file name
        QCOMPARE(adHoc.value("inLibrary").toBool(), false);
        QVERIFY(!adHoc.value("sampleRate").isValid());

        // A path in neither the library nor the queue gives an empty map.
        QVERIFY(_svc->lookupTrack("/unknown.flac").isEmpty());
    }

    void lookupGivesTheCoverOfTheCurrentRevision() {
        makeLibrary(2, 1);
        run(_svc->setArtwork(pathOf(0), QByteArray("png")));
        const QString first = _svc->lookupTrack(pathOf(0)).value("artworkUrl").toString();
        QVERIFY(first.startsWith("image://artwork/"));
        QCOMPARE(first, _svc->artworkUrl(pathOf(0)));
        run(_svc->setArtwork(pathOf(0), QByteArray("jpeg")));
        // Replacing the cover must change the URL, so a lookup never hands back the previous
        // revision's address.
        QVERIFY(_svc->lookupTrack(pathOf(0)).value("artworkUrl").toString() != first);
    }

    void droppedFoldersAndFilesReachTheQueue() {
        makeLibrary(1, 0);
        const QString folder = TestEnv::root() + "/dropped";
        QDir().mkpath(folder + "/inner");
        for (const QString& name : {"a.flac", "inner/b.mp3", "notes.txt"}) {
            QFile f(folder + "/" + name);
            // Empty files are enough, since only their names and extensions matter here.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString loose = TestEnv::root() + "/loose.wav";
        QFile(loose).open(QIODevice::WriteOnly);
        // The text file and the missing cover.jpg must not reach the queue; only the three audio
        // files do.
        run(_svc->addDroppedToQueue({loose, folder, TestEnv::root() + "/cover.jpg"}));
        QStringList queued = memoryOrder(_svc->queue()).split(',');
        // The loose file was dropped first and comes first. The folder's files are compared after
        // sorting, so their order is not checked.
        QCOMPARE(queued.first(), loose);
        queued.sort();
        QCOMPARE(queued, QStringList({folder + "/a.flac", folder + "/inner/b.mp3", loose}));
    }
};

QTEST_GUILESS_MAIN(TestLibraryBatchWrites)
#include "test_library_batch_writes.moc"
