#include "media_tree.h"
#include "library/database.h"
#include "library/library_service.h"
#include "library_service_test_seam.h"
#include "tags/metadata_writer_service.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

namespace {

// Answers the import dialogs from a script instead of the desktop.
class ScriptedDialogs : public ImportDialogs {
public:
    std::optional<QStringList> files;
    std::optional<QString> folder;
    QList<QStringList> askedExtensions;
    int folderAsks = 0;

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
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

std::exception_ptr errorOf(QCoro::Task<> task) {
    bool done = false;
    std::exception_ptr error;
    catching(std::move(task), done, error);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return error;
}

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
    QTemporaryDir _media;
    QString _tree;
    QByteArray _cover;
    QString _mp3, _flac, _ogg, _wav;

    std::unique_ptr<QTemporaryDir> _dbDir;
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _lib;
    std::shared_ptr<ScriptedDialogs> _dialogs;
    QStringList _progress; // every publication of importProgress, in order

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
        QByteArray junk(64 * 1024, '\0');
        QRandomGenerator random(1107);
        for (char& c : junk)
            c = char(random.bounded(256));
        QVERIFY(MediaTree::writeBytes(_tree + "/junk.mp3", junk));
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
        QCOMPARE(_db->getArtwork(_tree + "/a.mp3").value_or(QByteArray()), _cover);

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
        QCOMPARE(movie->title, std::optional<QString>("movie.MKV"));

        const auto junk = row(_tree + "/junk.mp3");
        QVERIFY(junk);
        QVERIFY(!junk->title && !junk->duration && !junk->sampleRate && !junk->hasArtwork);

        // The cycle was listed once: five files, five rows, in the library.
        QCOMPARE(_lib->tracks().size(), 5);
        QVERIFY(!_lib->importProgress());
        QCOMPARE(_progress.first(), "0/5");
        QCOMPARE(_progress.last(), "-");
        QCOMPARE(_progress.size(), 1 + 5 + 1);
    }

    void folderDialogImports_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QStringList>("expected"); // relative to the tree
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
        QCOMPARE(playlistNames(), (video ? QStringList{} : QStringList{"2019", "2020"}));
        QCOMPARE(_dialogs->folderAsks, 1);
    }

    void cancelledDialogsDoNothing() {
        QCoro::waitFor(_lib->importTracks());
        QCoro::waitFor(_lib->importVideoTracks());
        QCoro::waitFor(_lib->importFolder());
        QCoro::waitFor(_lib->importVideoFolder());
        QCOMPARE(_dialogs->askedExtensions.size(), 2);
        QCOMPARE(_dialogs->askedExtensions[0],
                 (QStringList{"mp3", "wav", "flac", "aac", "ogg", "m4a", "wma", "aiff"}));
        QCOMPARE(_dialogs->askedExtensions[1].size(), 15);
        QCOMPARE(_dialogs->askedExtensions[1].first(), "mp4");
        QCOMPARE(_progress, QStringList{});
        QVERIFY(_lib->tracks().isEmpty());
    }

    void fileDialogImport() {
        _dialogs->files = QStringList{_wav, _mp3};
        QCoro::waitFor(_lib->importTracks());
        QCOMPARE(_progress, (QStringList{"0/2", "0/2 w.wav", "1/2 a.mp3", "-"}));
        QCOMPARE(_lib->tracks().size(), 2);
        QVERIFY(_lib->playlists().isEmpty());
    }

    void flatImportWithVideoFlag() {
        // The video dialog's flag wins over the extension.
        QCoro::waitFor(LibraryServiceTestSeam::importFlat(*_lib, {_mp3}, true));
        const auto a = row(_mp3);
        QVERIFY(a && a->isVideo);
        QCOMPARE(a->title, std::optional<QString>("a.mp3"));
    }

    void emptyRuns() {
        QCoro::waitFor(LibraryServiceTestSeam::importFlat(*_lib, {}));
        QCOMPARE(_progress, QStringList{});
        QTemporaryDir empty;
        _dialogs->folder = empty.path();
        QCoro::waitFor(_lib->importFolder());
        QCOMPARE(_progress, (QStringList{"0/0", "-"}));
    }

    void existingPlaylistReceivesFolder() {
        const Playlist mine = QCoro::waitFor(_lib->createPlaylist("2019"));
        QCoro::waitFor(_lib->addTracksToPlaylist(mine.id, {_wav}));
        QCoro::waitFor(_lib->importFolders({_tree}));
        QCOMPARE(playlistNames(), (QStringList{"2019", "2020"}));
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
        QCOMPARE(playlistNames(), QStringList{"2019"});
        QCOMPARE(_lib->tracks().size(), 3);
    }

    void adHocTrackBecomesLibraryTrackUnchanged() {
        QCoro::waitFor(_lib->addAdHocToQueue({_mp3}));
        auto before = row(_mp3);
        QVERIFY(before && before->isAdHoc);
        QCOMPARE(before->tempo, std::optional<double>(128.0)); // the queue path uses the worker too
        _db->updateTrackFields(_mp3, [] {
            TracksCompanion c;
            c.title = Value<std::optional<QString>>::of(QString("Edited"));
            return c;
        }());
        QCoro::waitFor(LibraryServiceTestSeam::importFlat(*_lib, {_mp3}));
        const auto after = row(_mp3);
        QVERIFY(after && !after->isAdHoc);
        QCOMPARE(after->title, std::optional<QString>("Edited"));
        QCOMPARE(_lib->tracks().size(), 1);
    }

    void secondImportIsRefused() {
        QStringList many;
        for (int i = 0; i < 6; ++i)
            many << copyTo(_wav, _media.filePath(QStringLiteral("many/%1.wav").arg(i)));
        bool firstDone = false;
        [](LibraryService& lib, QStringList paths, bool& done) -> QCoro::Task<> {
            co_await LibraryServiceTestSeam::importFlat(lib, paths);
            done = true;
        }(*_lib, many, firstDone);
        QVERIFY(_lib->importProgress());

        // Every kind of import, while the first one runs.
        _dialogs->files = QStringList{_mp3};
        _dialogs->folder = _tree;
        QCoro::waitFor(_lib->importFolders({_tree}));
        QCoro::waitFor(LibraryServiceTestSeam::importFlat(*_lib, {_flac}));
        QCoro::waitFor(_lib->importTracks());
        QCoro::waitFor(_lib->importFolder());
        QCoro::waitFor(LibraryServiceTestSeam::importByDir(*_lib, {{_tree, {_ogg}}}, {}));
        QCOMPARE(_dialogs->askedExtensions.size(), 0);
        QCOMPARE(_dialogs->folderAsks, 0);

        QTRY_VERIFY(firstDone);
        QVERIFY(!_lib->importProgress());
        QCOMPARE(_progress.count("-"), 1);
        QCOMPARE(_progress.first(), "0/6");
        // Only the first run published: 0/6, one value per file, the clear.
        QCOMPARE(_progress.size(), 1 + 6 + 1);
        for (const QString& p : _progress.mid(0, 7))
            QVERIFY2(p.section(' ', 0, 0).endsWith(QLatin1String("/6")), qPrintable(p));
        QCOMPARE(_lib->tracks().size(), 6);
    }

    // Rows are stored many to a transaction: a long import stores every
    // file, and one stopped by dispose keeps every file it read.
    void longImportsAndDisposeKeepWhatWasRead() {
        QStringList many;
        for (int i = 0; i < 150; ++i)
            many << copyTo(_wav, _media.filePath(QStringLiteral("long/%1.wav").arg(i, 3, 10, QLatin1Char('0'))));
        QCoro::waitFor(LibraryServiceTestSeam::importFlat(*_lib, many.mid(0, 140)));
        QCOMPARE(_lib->tracks().size(), 140);
        for (const QString& path : many.mid(0, 140))
            QVERIFY2(row(path) && row(path)->sampleRate, qPrintable(path));

        const QStringList rest = many.mid(140);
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
        const QString blocker = dir.filePath("file");
        QVERIFY(MediaTree::writeBytes(blocker, "x"));
        cleanup();
        _startLibrary(blocker + "/library.sqlite");
        QVERIFY(errorOf(LibraryServiceTestSeam::importFlat(*_lib, {_wav})));
        QVERIFY(!_lib->importProgress());
        QCOMPARE(_progress, (QStringList{"0/1", "0/1 w.wav", "-"}));
    }

    void scanMediaFiles() {
        const QStringList found = QCoro::waitFor(_lib->scanMediaFiles(_tree));
        QCOMPARE(found, (QStringList{_tree + "/Live/2019/x.flac", _tree + "/Live/2020/y.ogg",
                                     _tree + "/a.mp3", _tree + "/junk.mp3", _tree + "/movie.MKV"}));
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

        MetadataWriterService writer(QStandardPaths::findExecutable("ffmpeg"));
        const WriteResult written =
            QCoro::waitFor(writer.writeTags(wav, TagMap{{"title", QStringLiteral("Edited Title")}}, std::nullopt, false));
        QCOMPARE(written.status, Sonavell::WriteStatus::ok);
        QCoro::waitFor(_lib->deleteTracks({wav}));
        QVERIFY(!row(wav));
        QCoro::waitFor(_lib->importDroppedFiles({wav}));
        t = row(wav);
        QVERIFY(t);
        QCOMPARE(t->title, std::optional<QString>("Edited Title"));
        QCOMPARE(t->artist, std::optional<QString>("Info Artist"));
        QCOMPARE(t->album, std::optional<QString>("Info Album"));
    }
};

QTEST_GUILESS_MAIN(TestLibraryImports)
#include "test_library_imports.moc"
