/*
 * End-to-end tests of LibraryService's imports: folder trees and folder or file dialogs, flat
 * lists, ad-hoc queue tracks, requests that arrive mid-import, dispose during an import, a
 * database that cannot open, and file names that are not UTF-8. initTestCase builds one shared
 * media tree for the whole run. init and cleanup give each test its own database, service and
 * scripted dialogs through _startLibrary, which records every importProgress publication into
 * _progress as text such as 1/2 a.mp3, or - when there is none. Tests compare rows, playlists and
 * that progress trail.
 */
#include "db_test_util.h"
#include "library/database.h"
#include "library/library_service.h"
#include "library_service_test_seam.h"
#include "media_tree.h"
#include "playback/drop_handling.h"
#include "tags/metadata_writer_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorotask.h>

namespace {

// Answers the import dialogs from a script instead of the desktop.
class ScriptedDialogs : public ImportDialogs {
public:
    // An unset answer acts as a cancelled dialog; tests set a value before a dialog is opened.
    std::optional<QStringList> files;
    std::optional<QString> folder;
    // The extension list passed on each file dialog opening, in order.
    QList<QStringList> askedExtensions;
    int folderAsks = 0;

    // Records the extensions asked for, then hands back the scripted answer.
    QCoro::Task<std::optional<QStringList>> pickFiles(QStringList extensions) override {
        askedExtensions << extensions;
        co_return files;
    }
    QCoro::Task<std::optional<QString>> pickFolder() override {
        ++folderAsks;
        co_return folder;
    }
};

// Runs a task to its end and hands back what it threw (QCoro::waitFor would
// wait forever on a task that throws).
QCoro::Task<> catching(QCoro::Task<> task, bool& done, std::exception_ptr& error) {
    // Catches anything the awaited task throws; done is set in either case, so the caller's wait
    // always ends.
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

// Turns the event loop until the task ends and returns what it threw, or a null exception pointer
// when it finished normally.
std::exception_ptr errorOf(QCoro::Task<> task) {
    bool done = false;
    std::exception_ptr error;
    catching(std::move(task), done, error);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return error;
}

// Runs the event loop until `condition` holds. Unlike QTRY_VERIFY it never
// sleeps between turns, so a run of thousands of files, each a round trip to
// the tag worker, goes at full speed.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // Gives up after timeoutMs, 60 s unless a value is passed.
        if (clock.hasExpired(timeoutMs))
            return false;
        // Each turn waits at most 50 ms for new events.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Formats progress as done/total, adding a space and the current name when there is one. For
// example 1 of 2 done while reading a.mp3 gives 1/2 a.mp3; no progress gives -.
QString describe(const std::optional<ImportProgress>& p) {
    if (!p)
        return QStringLiteral("-");
    return QStringLiteral("%1/%2%3").arg(p->done).arg(p->total).arg(p->currentName ? " " + *p->currentName
                                                                                   : "");
}

} // namespace

class TestLibraryImports : public QObject {
    Q_OBJECT

private:
    // Filled once by initTestCase and shared by every test: four source files, a cover and the
    // tree.
    QTemporaryDir _media;
    QString _tree;
    QByteArray _cover;
    QString _mp3, _flac, _ogg, _wav;

    // Rebuilt for each test by init. cleanup drops the service, then the database it points at,
    // then the folder holding it.
    std::unique_ptr<QTemporaryDir> _dbDir;
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _lib;
    std::shared_ptr<ScriptedDialogs> _dialogs;
    QStringList _progress; // every publication of importProgress, in order

    // Loading finishes before _progress is cleared and the listener is connected, so the trail
    // holds only what the test's own imports publish.
    void _startLibrary(const QString& dbPath) {
        _db = std::make_unique<AppDatabase>(dbPath);
        _lib = std::make_unique<LibraryService>(_db.get());
        _dialogs = std::make_shared<ScriptedDialogs>();
        _lib->setImportDialogs(_dialogs);
        QTRY_VERIFY(_lib->isLoaded());
        _progress.clear();
        connect(_lib.get(), &LibraryService::importProgressChanged, this,
                [this]() { _progress << describe(_lib->importProgress()); });
    }

    std::optional<Track> row(const QString& path) { return _db->getTrackByPath(path); }
    QStringList playlistNames() {
        QStringList names;
        for (const Playlist& p : _lib->playlists())
            names << p.name;
        return names;
    }
    // Makes the parent folders and replaces any existing target. Returns the target path, or an
    // empty string when the copy fails, which callers check with isEmpty.
    QString copyTo(const QString& source, const QString& target) {
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        return QFile::copy(source, target) ? target : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(_media.isValid());
        const QString coverPath = _media.filePath("cover.jpg");
        _cover = MediaTree::makeCover(coverPath);
        QVERIFY(!_cover.isEmpty());
        _mp3 = _media.filePath("src/a.mp3");
        _flac = _media.filePath("src/x.flac");
        _ogg = _media.filePath("src/y.ogg");
        _wav = _media.filePath("src/w.wav");
        QDir().mkpath(_media.filePath("src"));
        // The MP3 carries a title, BPM 128, key 8A and the cover as artwork; the WAV below gets no
        // tags.
        QVERIFY(MediaTree::makeAudio(_mp3, {"title=A", "TBPM=128", "TKEY=8A"}, coverPath));
        QVERIFY(MediaTree::makeAudio(_flac, {"title=X"}));
        QVERIFY(MediaTree::makeAudio(_ogg, {"title=Y"}));
        QVERIFY(MediaTree::makeAudio(_wav));

        // root/a.mp3, root/Live/2019/x.flac, root/Live/2020/y.ogg, root/movie.MKV,
        // root/junk.mp3 (random bytes), root/Live/again -> root (a link cycle).
        _tree = _media.filePath("tree");
        QVERIFY(!copyTo(_mp3, _tree + "/a.mp3").isEmpty());
        QVERIFY(!copyTo(_flac, _tree + "/Live/2019/x.flac").isEmpty());
        QVERIFY(!copyTo(_ogg, _tree + "/Live/2020/y.ogg").isEmpty());
        QVERIFY(MediaTree::makeVideo(_tree + "/movie.MKV"));
        // 64 KiB of random bytes from a fixed seed, so the junk file is the same on every run.
        QByteArray junk(64 * 1024, '\0');
        QRandomGenerator random(1107);
        for (char& c : junk)
            c = char(random.bounded(256));
        QVERIFY(MediaTree::writeBytes(_tree + "/junk.mp3", junk));
        // Live/again links back to the tree root, so a walk that simply followed links would loop.
        QVERIFY(QFile::link(_tree, _tree + "/Live/again"));
    }

    void init() {
        _dbDir = std::make_unique<QTemporaryDir>();
        _startLibrary(_dbDir->filePath("library.sqlite"));
    }

    void cleanup() {
        _lib.reset();
        _db.reset();
        _dbDir.reset();
    }

    void folderTreeImport() {
        QCoro::waitFor(_lib->importFolders({_tree}));

        const auto a = row(_tree + "/a.mp3");
        QVERIFY(a);
        QCOMPARE(a->tempo, std::optional<double>(128.0));
        QCOMPARE(a->trackKey, std::optional<QString>("8A"));
        QCOMPARE(a->title, std::optional<QString>("A"));
        QVERIFY(!a->isAdHoc);
        // The stored artwork equals the cover file's bytes.
        QCOMPARE(_db->getArtwork(_tree + "/a.mp3").value_or(QByteArray()), _cover);

        // Only 2019 and 2020, which hold files, become playlists; the root and Live, which holds
        // only folders and the link, do not.
        QCOMPARE(playlistNames(), (QStringList{"2019", "2020"}));
        const QHash<qint64, int> counts = _lib->playlistTrackCounts();
        for (const Playlist& p : _lib->playlists()) {
            QCOMPARE(counts.value(p.id), 1);
            const QStringList members = _db->getPlaylistTrackPaths(p.id);
            QCOMPARE(members,
                     QStringList{_tree + "/Live/" + p.name + (p.name == "2019" ? "/x.flac" : "/y.ogg")});
        }

        const auto movie = row(_tree + "/movie.MKV");
        QVERIFY(movie);
        QVERIFY(movie->isVideo);
        // The video row is titled by its file name.
        QCOMPARE(movie->title, std::optional<QString>("movie.MKV"));

        const auto junk = row(_tree + "/junk.mp3");
        QVERIFY(junk);
        // The random file still gets a row, but without title, duration, sample rate or artwork.
        QVERIFY(!junk->title && !junk->duration && !junk->sampleRate && !junk->hasArtwork);

        // The cycle was listed once: five files, five rows, in the library.
        QCOMPARE(_lib->tracks().size(), 5);
        QVERIFY(!_lib->importProgress());
        // The trail is an opening 0/5, one entry per file and a closing -: 1 + 5 + 1 = 7.
        QCOMPARE(_progress.first(), "0/5");
        QCOMPARE(_progress.last(), "-");
        QCOMPARE(_progress.size(), 1 + 5 + 1);
    }

    void folderDialogImports_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QStringList>("expected"); // relative to the tree
        // The audio folder takes every audio file, junk.mp3 included, and the video folder takes
        // only movie.MKV.
        QTest::newRow("audio folder")
            << false << QStringList{"Live/2019/x.flac", "Live/2020/y.ogg", "a.mp3", "junk.mp3"};
        QTest::newRow("video folder") << true << QStringList{"movie.MKV"};
    }

    void folderDialogImports() {
        QFETCH(bool, video);
        QFETCH(QStringList, expected);
        _dialogs->folder = _tree + "/"; // a trailing separator is still the root
        QCoro::waitFor(video ? _lib->importVideoFolder() : _lib->importFolder());
        QStringList paths;
        for (const Track& t : _lib->tracks())
            paths << t.path.mid(_tree.size() + 1);
        paths.sort();
        QCOMPARE(paths, expected);
        // Only the audio folder import makes playlists.
        QCOMPARE(playlistNames(), (video ? QStringList{} : QStringList{"2019", "2020"}));
        QCOMPARE(_dialogs->folderAsks, 1);
    }

    void cancelledDialogsDoNothing() {
        // _dialogs has no answers yet, so each of the four dialogs comes back empty.
        QCoro::waitFor(_lib->importTracks());
        QCoro::waitFor(_lib->importVideoTracks());
        QCoro::waitFor(_lib->importFolder());
        QCoro::waitFor(_lib->importVideoFolder());
        // Only the two file dialogs pass extension lists, audio first.
        QCOMPARE(_dialogs->askedExtensions.size(), 2);
        QCOMPARE(_dialogs->askedExtensions[0],
                 (QStringList{"mp3", "wav", "flac", "aac", "ogg", "m4a", "wma", "aiff"}));
        // The video list holds 15 extensions, mp4 first.
        QCOMPARE(_dialogs->askedExtensions[1].size(), 15);
        QCOMPARE(_dialogs->askedExtensions[1].first(), "mp4");
        QCOMPARE(_progress, QStringList{});
        QVERIFY(_lib->tracks().isEmpty());
    }

    void fileDialogImport() {
        _dialogs->files = QStringList{_wav, _mp3};
        QCoro::waitFor(_lib->importTracks());
        // Each file is published before it is read, with the count already done: 0/2 while w.wav
        // is read, 1/2 while a.mp3 is, and no 2/2 before the closing -.
        QCOMPARE(_progress, (QStringList{"0/2", "0/2 w.wav", "1/2 a.mp3", "-"}));
        QCOMPARE(_lib->tracks().size(), 2);
        QVERIFY(_lib->playlists().isEmpty());
    }

    void flatImportWithVideoFlag() {
        // The video dialog's flag wins over the extension.
        QCoro::waitFor(LibraryServiceTestSeam::importFlat(*_lib, {_mp3}, true));
        const auto a = row(_mp3);
        QVERIFY(a && a->isVideo);
        // As a video the row takes its file name as title instead of the MP3's title tag A.
        QCOMPARE(a->title, std::optional<QString>("a.mp3"));
    }

    void emptyRuns() {
        // An empty flat list publishes nothing at all.
        QCoro::waitFor(LibraryServiceTestSeam::importFlat(*_lib, {}));
        QCOMPARE(_progress, QStringList{});
        QTemporaryDir empty;
        _dialogs->folder = empty.path();
        QCoro::waitFor(_lib->importFolder());
        // An empty folder still opens and closes the overlay: 0/0, then -.
        QCOMPARE(_progress, (QStringList{"0/0", "-"}));
    }

    void existingPlaylistReceivesFolder() {
        // A playlist named 2019 already exists and holds w.wav before the folder import.
        const Playlist mine = QCoro::waitFor(_lib->createPlaylist("2019"));
        QCoro::waitFor(_lib->addTracksToPlaylist(mine.id, {_wav}));
        QCoro::waitFor(_lib->importFolders({_tree}));
        QCOMPARE(playlistNames(), (QStringList{"2019", "2020"}));
        // The folder adds to the existing 2019 instead of making a second one: w.wav stays first
        // and x.flac follows.
        QCOMPARE(_db->getPlaylistTrackPaths(mine.id), (QStringList{_wav, _tree + "/Live/2019/x.flac"}));
        QCOMPARE(_lib->playlistTrackCounts().value(mine.id), 2);
    }

    void subfolderWithFilesGetsPlaylist() {
        QTemporaryDir dir;
        QVERIFY(!copyTo(_mp3, dir.filePath("Live/top.mp3")).isEmpty());
        QVERIFY(!copyTo(_flac, dir.filePath("Live/2019/x.flac")).isEmpty());
        QVERIFY(!copyTo(_ogg, dir.filePath("other/y.ogg")).isEmpty());
        // Two dropped folders: each is a root, their sub-folders are not.
        QCoro::waitFor(_lib->importFolders({dir.filePath("Live"), dir.filePath("other")}));
        // Live and other are both roots, so Live/2019 alone makes a playlist.
        QCOMPARE(playlistNames(), QStringList{"2019"});
        QCOMPARE(_lib->tracks().size(), 3);
    }

    void adHocTrackBecomesLibraryTrackUnchanged() {
        QCoro::waitFor(_lib->addAdHocToQueue({_mp3}));
        auto before = row(_mp3);
        QVERIFY(before && before->isAdHoc);
        QCOMPARE(before->tempo, std::optional<double>(128.0)); // the queue path uses the worker too
        // The title is changed directly in the database, so a second reading of the file during
        // import would bring back the old tag.
        _db->updateTrackFields(_mp3, [] {
            TracksCompanion c;
            c.title = Value<std::optional<QString>>::of(QString("Edited"));
            return c;
        }());
        // Importing the same path turns the ad-hoc row into a library row, keeps the edited title
        // and adds no second track.
        QCoro::waitFor(LibraryServiceTestSeam::importFlat(*_lib, {_mp3}));
        const auto after = row(_mp3);
        QVERIFY(after && !after->isAdHoc);
        QCOMPARE(after->title, std::optional<QString>("Edited"));
        QCOMPARE(_lib->tracks().size(), 1);
    }

    // A request made while an import runs waits for its turn instead of being
    // dropped: every file arrives once, under one overlay whose counts never
    // go back and which closes once, after the last file.
    void requestsDuringAnImportAreKept_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("shared"); // the second request also holds a file of the first
        QTest::addColumn<int>("joining"); // files the second request adds to the overlay's total
        // The 12 files of small/Live join the 2000. When a file of the first import is dropped
        // too, 13 join the total, though that file is stored only once.
        QTest::newRow("drop on the library") << "drop" << false << 12;
        QTest::newRow("drop holding a file of the first") << "drop" << true << 13;
        QTest::newRow("folder dialog") << "folder dialog" << false << 12;
        QTest::newRow("file dialog") << "file dialog" << false << 12;
        // Files handed over by a second start are queued, not imported.
        QTest::newRow("shell hand-over") << "shell" << false << 0;
    }
    void requestsDuringAnImportAreKept() {
        QFETCH(QString, route);
        QFETCH(bool, shared);
        QFETCH(int, joining);
        // The second folder's files lie in its sub-folder Live, which asks for a playlist.
        const QString big = _media.filePath("big"), small = _media.filePath("small");
        // 2000 tiny WAVs keep the first import running long enough for the second request to
        // arrive mid-run.
        const QStringList first = MediaTree::tinyWavs(big, 2000);
        const QStringList second = MediaTree::tinyWavs(small + "/Live", 12, "s");
        QCOMPARE(first.size() + second.size(), 2012);
        QList<std::optional<ImportProgress>> shown;
        // Context object of the connection, which ends with it when the test returns.
        QObject scope;
        connect(_lib.get(), &LibraryService::importProgressChanged, &scope,
                [&] { shown << _lib->importProgress(); });

        bool firstDone = false, secondDone = false;
        // Starts the first import in a coroutine that flags its end; the loop then runs until 20
        // files are done.
        [](LibraryService& lib, QStringList folders, bool& done) -> QCoro::Task<> {
            co_await lib.importFolders(folders);
            done = true;
        }(*_lib, QStringList{big}, firstDone);
        QVERIFY(spinUntil([&] { return _lib->importProgress() && _lib->importProgress()->done >= 20; }));

        DropHandling::Context context;
        context.library = _lib.get();
        QStringList dropped{small};
        // Adds the eighth file of the first import to the drop.
        if (shared)
            dropped << first[7];
        // Both dialogs are answered in advance, so either dialog route gets its files at once.
        _dialogs->folder = small;
        _dialogs->files = second;
        // The shell route hands the files to addAdHocToQueue instead of importing them.
        QCoro::Task<> request = route == "drop"            ? DropHandling::dropToLibrary(context, dropped)
                                : route == "folder dialog" ? _lib->importFolder()
                                : route == "file dialog"   ? _lib->importTracks()
                                                           : _lib->addAdHocToQueue(second);
        [](QCoro::Task<> task, bool& done) -> QCoro::Task<> {
            co_await std::move(task);
            done = true;
        }(std::move(request), secondDone);
        QVERIFY(spinUntil([&] { return firstDone && secondDone; }));

        // 2012 rows and 2012 distinct paths: every file was stored once.
        QCOMPARE(DbTestUtil::query(*_db, "SELECT count(*), count(DISTINCT path) FROM tracks"), "2012|2012");
        for (const QString& path : first + second)
            QVERIFY2(row(path), qPrintable(path));
        if (route == "shell") {
            QCOMPARE(_lib->queue().size(), 12);
        } else {
            QCOMPARE(_lib->tracks().size(), 2012);
            // The file dialog imports a flat list and so makes no playlist.
            if (route != "file dialog") {
                QCOMPARE(playlistNames(), QStringList{"Live"});
                QCOMPARE(_lib->playlistTrackCounts().value(_lib->playlists().first().id), 12);
            }
        }

        // One overlay from the first file to the last.
        QVERIFY(!shown.isEmpty());
        // Only the last publication is empty: the overlay closes once, at the end.
        QVERIFY(!shown.last());
        QCOMPARE(std::count(shown.cbegin(), shown.cend(), std::nullopt), 1);
        QCOMPARE(shown.first()->total, 2000);
        // The value just before the close holds the full total, 2000 plus the joining count.
        QCOMPARE(shown[shown.size() - 2]->total, 2000 + joining);
        // Between the first and the closing entries, done and total never go back, and done stays
        // below total.
        for (qsizetype i = 1; i + 1 < shown.size(); ++i) {
            QVERIFY2(shown[i]->done >= shown[i - 1]->done, qPrintable(QString::number(i)));
            QVERIFY2(shown[i]->total >= shown[i - 1]->total, qPrintable(QString::number(i)));
            QVERIFY(shown[i]->done < shown[i]->total);
        }
    }

    // Quitting stops an import (its file in flight is never answered) and
    // ends the one waiting behind it without a row; a request made afterwards
    // does nothing, and a wait outlives the service without harm.
    void requestsAfterDisposeAreDropped() {
        const QStringList first = MediaTree::tinyWavs(_media.filePath("big"), 2000);
        const QStringList second = MediaTree::tinyWavs(_media.filePath("quit"), 5, "s");
        int ended = 0;
        // Counts every wrapped task that comes to its end.
        const auto run = [](QCoro::Task<> task, int& ended) -> QCoro::Task<> {
            co_await std::move(task);
            ++ended;
        };
        // The first import runs, the second waits behind it.
        const auto startBoth = [&] {
            [](LibraryService& lib, QStringList paths) -> QCoro::Task<> {
                co_await LibraryServiceTestSeam::importFlat(lib, paths);
            }(*_lib, first);
            if (!spinUntil([&] { return _lib->importProgress() && _lib->importProgress()->done >= 5; }))
                return false;
            run(LibraryServiceTestSeam::importFlat(*_lib, second), ended);
            return _lib->importProgress()->total == 2005;
        };
        QVERIFY(startBoth());
        _lib->dispose();
        // Only the waiting import is wrapped in run, so ended reaching 1 shows that dispose ended
        // it.
        QTRY_COMPARE(ended, 1);
        // No file of the waiting import got a row.
        QCOMPARE(DbTestUtil::query(*_db, "SELECT count(*) FROM tracks WHERE path LIKE '%/quit/%'"), "0");

        const QStringList before = _progress;
        // Three requests made after dispose each finish without publishing progress or opening a
        // dialog.
        run(_lib->importFolders({_media.filePath("quit")}), ended);
        run(LibraryServiceTestSeam::importFlat(*_lib, second), ended);
        _dialogs->files = second;
        run(_lib->importTracks(), ended);
        QTRY_COMPARE(ended, 4);
        QCOMPARE(_progress, before);
        QCOMPARE(_dialogs->askedExtensions.size(), 0);

        // A fresh service repeats the setup, then is destroyed outright without dispose; the
        // waiting request still ends, bringing ended to 5.
        cleanup();
        init();
        QVERIFY(startBoth());
        _lib.reset();
        QTRY_COMPARE(ended, 5);
    }

    // Rows are stored many to a transaction: a long import stores every
    // file, and one stopped by dispose keeps every file it read.
    void longImportsAndDisposeKeepWhatWasRead() {
        QStringList many;
        // 150 copies of the WAV, named 000.wav to 149.wav.
        for (int i = 0; i < 150; ++i)
            many << copyTo(_wav, _media.filePath(QStringLiteral("long/%1.wav").arg(i, 3, 10, QLatin1Char('0'))));
        // The first 140 are imported in one run, and every row has a sample rate, so each file was
        // read.
        QCoro::waitFor(LibraryServiceTestSeam::importFlat(*_lib, many.mid(0, 140)));
        QCOMPARE(_lib->tracks().size(), 140);
        for (const QString& path : many.mid(0, 140))
            QVERIFY2(row(path) && row(path)->sampleRate, qPrintable(path));

        const QStringList rest = many.mid(140);
        // Disposes at the publication with 5 done and a current name, while the sixth file is
        // being read.
        connect(_lib.get(), &LibraryService::importProgressChanged, this, [this] {
            if (const auto p = _lib->importProgress(); p && p->done == 5 && p->currentName)
                _lib->dispose();
        });
        bool done = false;
        [](LibraryService& lib, QStringList paths, bool& finished) -> QCoro::Task<> {
            co_await LibraryServiceTestSeam::importFlat(lib, paths);
            finished = true;
        }(*_lib, rest, done);
        QTRY_VERIFY(done);
        for (int i = 0; i < rest.size(); ++i)
            QCOMPARE(bool(row(rest[i])), i <= 5);
    }

    void failureClearsProgress() {
        // A database that cannot be opened: every statement throws.
        QTemporaryDir dir;
        // A plain file named file makes blocker/library.sqlite a path below a file, which cannot
        // be opened.
        const QString blocker = dir.filePath("file");
        QVERIFY(MediaTree::writeBytes(blocker, "x"));
        cleanup();
        _startLibrary(blocker + "/library.sqlite");
        // The import throws, and errorOf hands back the exception.
        QVERIFY(errorOf(LibraryServiceTestSeam::importFlat(*_lib, {_wav})));
        QVERIFY(!_lib->importProgress());
        // Progress still closes after the failure: the opening entry, the one file, then -.
        QCOMPARE(_progress, (QStringList{"0/1", "0/1 w.wav", "-"}));
    }

    // Linux file names are bytes. A file whose name is not UTF-8 (0xFF 0xFE),
    // and one in a folder of such a name, are imported by a path that opens
    // the same file; a second import adds no row.
    void namesThatAreNotText() {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        // A file and a folder whose names hold bytes that are not UTF-8.
        const QByteArray flac = root + "/\xff\xfe.flac", folder = root + "/Live\xff", ogg = folder + "/y.ogg";
        QVERIFY(!copyTo(_flac, dir.filePath("x.flac")).isEmpty());
        QVERIFY(!copyTo(_ogg, dir.filePath("y.ogg")).isEmpty());
        QCOMPARE(::rename(QFile::encodeName(dir.filePath("x.flac")).constData(), flac.constData()), 0);
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        QCOMPARE(::rename(QFile::encodeName(dir.filePath("y.ogg")).constData(), ogg.constData()), 0);
        // QTemporaryDir cannot remove names that are not text.
        struct RemoveByBytes {
            QByteArray flac, ogg, folder;
            // Runs when the test leaves this scope, removing both files before the folder so rmdir
            // finds it empty.
            ~RemoveByBytes() {
                ::unlink(flac.constData());
                ::unlink(ogg.constData());
                ::rmdir(folder.constData());
            }
        } removeByBytes{flac, ogg, folder};
        // Inode of a path, or -1 when stat fails, used to tell whether two paths open the same
        // file.
        const auto inode = [](const QByteArray& path) {
            struct stat s {};
            return ::stat(path.constData(), &s) == 0 ? qint64(s.st_ino) : qint64(-1);
        };

        for (int round = 0; round < 2; ++round) {
            QCoro::waitFor(_lib->importFolders({dir.path()}));
            // The second import still leaves two rows: the stored paths match the files again.
            QCOMPARE(_db->getAllTracks().size(), 2);
        }
        QMap<QString, qint64> inodes; // title -> the file its row's path opens
        for (const Track& t : _lib->tracks())
            inodes.insert(t.title.value_or(t.path), inode(QFile::encodeName(t.path)));
        QCOMPARE(inodes.keys(), (QStringList{"X", "Y"})); // their tags were read through those paths
        QCOMPARE(inodes.value("X"), inode(flac));
        QCOMPARE(inodes.value("Y"), inode(ogg));
        // The folder's undecodable byte shows up as the Unicode replacement character in the
        // playlist name.
        QCOMPARE(playlistNames(), QStringList{QString("Live") + QChar::ReplacementCharacter});
        QCOMPARE(QCoro::waitFor(_lib->scanMediaFiles(dir.path())).size(), 2);
    }

    void scanMediaFiles() {
        // Every audio and video file under the root is listed once, despite the link back to the
        // root, in sorted order.
        const QStringList found = QCoro::waitFor(_lib->scanMediaFiles(_tree));
        QCOMPARE(found, (QStringList{_tree + "/Live/2019/x.flac", _tree + "/Live/2020/y.ogg",
                                     _tree + "/a.mp3", _tree + "/junk.mp3", _tree + "/movie.MKV"}));
        // A root that does not exist gives an empty list.
        QCOMPARE(QCoro::waitFor(_lib->scanMediaFiles(_tree + "/nowhere")), QStringList{});
    }

    // FFmpeg keeps a WAV file's tags in its RIFF INFO chunk, on import as
    // in the tag writer's own rewrite: both must come back into the row.
    void wavInfoTagsReachTheRow() {
        const QString wav = _media.filePath("info/tagged.wav");
        QDir().mkpath(QFileInfo(wav).absolutePath());
        QVERIFY(MediaTree::makeAudio(wav, {"title=Info Title", "artist=Info Artist", "album=Info Album"}));
        QCoro::waitFor(_lib->importDroppedFiles({wav}));
        std::optional<Track> t = row(wav);
        QVERIFY(t);
        QCOMPARE(t->title, std::optional<QString>("Info Title"));
        QCOMPARE(t->artist, std::optional<QString>("Info Artist"));
        QCOMPARE(t->album, std::optional<QString>("Info Album"));

        // This writer runs whichever ffmpeg is found on PATH.
        MetadataWriterService writer(QStandardPaths::findExecutable("ffmpeg"));
        const WriteResult written =
            QCoro::waitFor(writer.writeTags(wav, TagMap{{"title", QStringLiteral("Edited Title")}}, std::nullopt, false));
        QCOMPARE(written.status, Sonavell::WriteStatus::ok);
        // Deleting the row makes the next import read the file afresh.
        QCoro::waitFor(_lib->deleteTracks({wav}));
        QVERIFY(!row(wav));
        QCoro::waitFor(_lib->importDroppedFiles({wav}));
        t = row(wav);
        QVERIFY(t);
        // The edited title and the untouched artist and album all come back from the rewritten
        // file.
        QCOMPARE(t->title, std::optional<QString>("Edited Title"));
        QCOMPARE(t->artist, std::optional<QString>("Info Artist"));
        QCOMPARE(t->album, std::optional<QString>("Info Album"));
    }
};

QTEST_GUILESS_MAIN(TestLibraryImports)
#include "test_library_imports.moc"
