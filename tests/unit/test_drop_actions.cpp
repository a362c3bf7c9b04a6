/*
 * Drives the drop-handling functions against a fresh database and library service. Each test
 * builds files under a temporary tree with touch and passes a Context whose play callback only
 * records paths and whose currentPath reports a value the test sets. The run helper waits for a
 * coroutine through the Qt event loop, so each asynchronous drop has finished before its results
 * are checked. init rebuilds the tree, the database and the service before every test, and cleanup
 * destroys the service before the database it was given.
 */
#include "library/database.h"
#include "library/library_service.h"
#include "modules/main/drop_actions.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

#include <memory>

namespace {

// Wraps the task in a second coroutine that catches any exception and then sets done, and spins
// the event loop with qWaitFor for up to 30000 ms. A task still running after that throws, and an
// exception the task threw is rethrown here, in the calling test.
template <class T> void run(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = wrapper(std::move(task));
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        throw std::runtime_error("task did not finish");
    if (error)
        std::rethrow_exception(error);
}

// Keeps the tracks' order, so queue order can be compared as a plain list.
QStringList pathsOf(const QList<Track>& tracks) {
    QStringList out;
    for (const Track& t : tracks)
        out << t.path;
    return out;
}

} // namespace

// The drop zones' actions on a real library over a temporary tree: what is
// queued or imported, in which order, and what starts playing.
class TestDropActions : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _svc;
    QStringList _played;
    std::optional<QString> _current;
    QString _root;

    // Makes the parent folders first. Opening WriteOnly leaves an empty file, truncating one that
    // already exists. Returns the full path so tests can compare against it.
    QString touch(const QString& relative) {
        const QString path = _root + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }
    // The lambdas read _current and append to _played when they are called, not when the context
    // is built, so a test may change _current after calling context().
    DropHandling::Context context() {
        DropHandling::Context c;
        c.library = _svc.get();
        c.currentPath = [this] { return _current; };
        c.play = [this](QString path) -> QCoro::Task<> {
            _played << path;
            co_return;
        };
        return c;
    }

private slots:
    // Deletes the previous tree and database file so each test starts on an empty library. The
    // service loads asynchronously, so the test waits up to 20 s for isLoaded before any drop.
    void init() {
        _root = TestEnv::root() + "/tree";
        QDir(_root).removeRecursively();
        QDir().mkpath(_root);
        QFile::remove(TestEnv::root() + "/drop.sqlite");
        _db = std::make_unique<AppDatabase>(TestEnv::root() + "/drop.sqlite");
        _svc = std::make_unique<LibraryService>(_db.get());
        QTRY_VERIFY_WITH_TIMEOUT(_svc->isLoaded(), 20000);
        _played.clear();
        _current.reset();
    }
    void cleanup() {
        _svc.reset();
        _db.reset();
    }

    void classify_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        // Folders are split from files while each list keeps the drop's order: b.mp3 stays before
        // a.mkv although dir lay between them.
        QTest::newRow("order kept") << QStringList{"b.mp3", "dir/", "a.mkv"} << QStringList{"dir"}
                                    << QStringList{"b.mp3", "a.mkv"};
        QTest::newRow("capital extension") << QStringList{"LOUD.FLAC"} << QStringList{} << QStringList{"LOUD.FLAC"};
        // notes.txt has a non-media extension, and flac and mp3 have no extension at all, so all
        // three are left out of both lists.
        QTest::newRow("text and dot-less ignored") << QStringList{"notes.txt", "flac", "mp3"} << QStringList{}
                                                   << QStringList{};
        // Not there at all: passed on by its extension, for the queue to judge.
        QTest::newRow("missing media file") << QStringList{"gone.opus"} << QStringList{} << QStringList{"gone.opus"};
        // Opening one waits for a writer: never passed on ("|" makes a FIFO).
        QTest::newRow("FIFO with a media name") << QStringList{"x.flac|", "b.mp3"} << QStringList{}
                                                << QStringList{"b.mp3"};
    }
    void classify() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QStringList paths;
        for (const QString& n : names) {
            // A trailing '/' marks a folder and '|' a FIFO. The marker is stripped from the name,
            // so "x.flac|" becomes the path x.flac.
            const QString name = n.endsWith('/') || n.endsWith('|') ? n.chopped(1) : n;
            if (n.endsWith('/'))
                QDir().mkpath(_root + "/" + n);
            else if (n.endsWith('|'))
                QCOMPARE(::mkfifo(QFile::encodeName(_root + "/" + name).constData(), 0600), 0);
            else if (n != "gone.opus")
                touch(n);
            // Every name is passed on, including gone.opus, which is never created.
            paths << _root + "/" + name;
        }
        const auto c = DropHandling::classifyDrop(paths);
        // Expected names are relative; full prefixes _root to match the absolute paths that
        // classifyDrop returns.
        const auto full = [this](QStringList l) {
            for (QString& s : l)
                s = _root + "/" + s;
            return l;
        };
        QCOMPARE(c.folders, full(folders));
        QCOMPARE(c.files, full(files));
    }

    // Loose files come first in drop order (one, two), then the folder's media as a, b, c although
    // b was created first. notes.txt and cover.jpg are skipped, and only the first queued track
    // plays, since nothing is current.
    void queueTakesFilesThenFolderInScanOrderAndPlaysFirst() {
        const QString one = touch("one.FLAC"), two = touch("two.mp3");
        touch("notes.txt");
        const QString b = touch("album/b.mp3"), a = touch("album/a.flac"), c = touch("album/c.wav");
        touch("album/cover.jpg");
        run(DropHandling::dropToQueue(context(), {one, _root + "/notes.txt", _root + "/album", two}));
        QCOMPARE(pathsOf(_svc->queue()), QStringList({one, two, a, b, c}));
        QCOMPARE(_played, QStringList({one}));
    }

    // With something else current, the file is still queued but play is never called.
    void queueDoesNotRestartWhatPlays() {
        _current = QStringLiteral("/else/playing.mp3");
        const QString one = touch("one.ogg");
        run(DropHandling::dropToQueue(context(), {one}));
        QCOMPARE(pathsOf(_svc->queue()), QStringList({one}));
        QVERIFY(_played.isEmpty());
    }

    // The folder holds only a subfolder and a text file, and "file" has no extension, so nothing
    // is queued and nothing plays.
    void emptyFolderQueuesAndPlaysNothing() {
        QDir().mkpath(_root + "/empty/deeper");
        touch("empty/readme.txt");
        run(DropHandling::dropToQueue(context(), {_root + "/empty", touch("file")}));
        QVERIFY(_svc->queue().isEmpty());
        QVERIFY(_played.isEmpty());
    }

    // Sorting both lists makes the check independent of import order. Nested files are imported
    // too, and the drop touches neither the queue nor playback.
    void libraryImportsFlatThenFoldersAndLeavesTheQueue() {
        const QString loose = touch("loose.mp3");
        const QString inner = touch("album/disc/x.flac"), top = touch("album/y.wav");
        const QString clip = touch("clip.MKV");
        run(DropHandling::dropToLibrary(context(), {_root + "/album", loose, clip}));
        QStringList library = pathsOf(_svc->tracks());
        library.sort();
        QStringList expected{loose, inner, top, clip};
        expected.sort();
        QCOMPARE(library, expected);
        QVERIFY(_svc->queue().isEmpty());
        QVERIFY(_played.isEmpty());
        // clip.MKV, with an upper-case extension, must be the only track flagged as video.
        for (const Track& t : _svc->tracks())
            QCOMPARE(t.isVideo, t.path == clip);
        // A folder import: its subfolder became a playlist.
        bool disc = false;
        for (const Playlist& p : _svc->playlists())
            disc = disc || p.name == "disc";
        QVERIFY(disc);
    }

    void tracksOnTheQueueSkipQueuedOnesAndPlayFirst() {
        // Library tracks, as the track table drags them; one already queued.
        const QString a = touch("a.mp3"), b = touch("b.mp3");
        // The tracks are imported first, so the later drops name library tracks.
        run(DropHandling::dropToLibrary(context(), {a, b}));
        // Nothing is current, so dropping a plays it.
        run(DropHandling::dropTracksOnQueue(context(), {a}));
        QCOMPARE(_played, QStringList({a}));
        _played.clear();
        // a is already queued, so only b is added after it, and b, first in this drop, is played.
        run(DropHandling::dropTracksOnQueue(context(), {b, a}));
        QCOMPARE(pathsOf(_svc->queue()), QStringList({a, b}));
        QCOMPARE(_played, QStringList({b}));
        // With b current, an empty drop adds no play, so _played still holds only b.
        _current = b;
        run(DropHandling::dropTracksOnQueue(context(), {}));
        QCOMPARE(_played, QStringList({b}));
    }
};

QTEST_GUILESS_MAIN(TestDropActions)
#include "test_drop_actions.moc"
