// LibraryService.editMetadata: the run over tracks, what reaches the rows,
// memory and files, cancellation and the closing toast.

#include "library/library_service.h"
#include "library_service_test_seam.h"
#include "media_fixtures.h"
#include "media_tree.h"
#include "state/enums.h"
#include "state/toast_service.h"
#include "tags/metadata_writer_service.h"
#include "test_env.h"

#include <QtTest>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

namespace {

// Looks for ffmpeg only in /usr/bin and /usr/local/bin; the result is empty when neither folder
// has it.
QString realFfmpeg() {
    return QStandardPaths::findExecutable("ffmpeg", {"/usr/bin", "/usr/local/bin"});
}

// Renders one second of a 330 Hz sine to the path with the title tag Old, overwriting any file
// already there. FFmpeg picks the container from the name's extension.
QString song(const QString& dir, const QString& name) {
    const QString path = dir + "/" + name;
    MediaFixtures::runFfmpeg(
        {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=f=330:d=1", "-metadata", "title=Old", path});
    return path;
}

// Reads TITLE straight from the file with TagLib, apart from the library, so tests see what was
// really written. An unreadable file, or one with no title, gives an empty string.
QString fileTitle(const QString& path) {
    TagLib::FileRef ref(QFile::encodeName(path).constData());
    if (ref.isNull())
        return {};
    const auto props = ref.file()->properties();
    return props.contains("TITLE") ? QString::fromStdString(props["TITLE"].toString().to8Bit(true))
                                   : QString();
}

// An edit that sets only title and composer; every other field of TracksCompanion stays unset.
TracksCompanion titleAndComposer(const QString& title) {
    TracksCompanion changes;
    changes.title = Value<std::optional<QString>>::of(title);
    changes.composer = Value<std::optional<QString>>::of(QStringLiteral("Someone"));
    return changes;
}

} // namespace

// Each test builds its own database and service through _start; cleanup destroys them and empties
// the temporary folder, so only _dir lives across tests.
class TestLibraryEditMetadata : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Raw owning pointers: cleanup disposes and deletes the service before the database it was
    // built on.
    AppDatabase* _db = nullptr;
    LibraryService* _library = nullptr;

    // Seeds one row per path, titled Old, whether or not the file exists. A path with no file on
    // disk thus becomes a library-only track.
    void _start(const QStringList& paths, const QString& ffmpeg) {
        _db = new AppDatabase(_dir.filePath("library.sqlite"));
        for (const QString& p : paths) {
            TrackTags tags;
            tags.title = QStringLiteral("Old");
            _db->insertTrack(p, false, false, tags);
        }
        _library = new LibraryService(_db);
        // The service loads asynchronously; the tag writer with the chosen ffmpeg is attached only
        // after loading ends, with the service as its Qt parent.
        QTRY_VERIFY(_library->isLoaded());
        _library->setMetadataWriter(new MetadataWriterService(ffmpeg, _library));
    }

    // Runs editMetadata in a coroutine and turns the event loop for up to 30 s until it finishes,
    // returning false on timeout. The coroutine refers to done and the arguments by reference, and
    // task keeps it alive while the loop waits.
    bool _run(const QStringList& paths, const TracksCompanion& changes) {
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await _library->editMetadata(paths, changes);
            done = true;
        };
        auto task = run();
        return QTest::qWaitFor([&] { return done; }, 30000);
    }

private slots:
    void init() {
        QVERIFY(_dir.isValid());
        // An empty toast clears the last message, so each test reads only what its own run shows.
        ToastService::instance()->show(QString());
    }
    void cleanup() {
        // The service is disposed before it is deleted, and it is deleted before the database it
        // uses. Removing every file from _dir then lets the next test start without old songs or
        // databases.
        if (_library)
            _library->dispose();
        delete _library;
        delete _db;
        _library = nullptr;
        _db = nullptr;
        for (const QString& f : QDir(_dir.path()).entryList(QDir::Files))
            QFile::remove(_dir.filePath(f));
    }

    void everyOutcomeCounted() {
        // Five paths cover each outcome: a.mp3 and d.wav are written, b.mka has a row but no file,
        // c.mp3 loses its file after loading, and the fifth path has no row at all.
        const QString ok = song(_dir.path(), "a.mp3");
        const QString libraryOnly = _dir.filePath("b.mka");
        const QString missing = song(_dir.path(), "c.mp3");
        const QString wav = song(_dir.path(), "d.wav");
        _start({ok, libraryOnly, missing, wav}, realFfmpeg());
        // Removed only after _start, so c.mp3 keeps its row while its file is gone.
        QVERIFY(QFile::remove(missing));
        QVERIFY(_run({ok, libraryOnly, missing, wav, _dir.filePath("not-in-library.mp3")},
                     titleAndComposer("New")));

        // Three updated (a.mp3, b.mka, d.wav), one of them library-only, and c.mp3 failed. The
        // path without a row is counted nowhere.
        QCOMPARE(ToastService::instance()->message().value_or(QString()),
                 QString("Updated 3 track(s) (1 library-only, 1 failed). c.mp3: the file is missing."));
        // Edit progress is cleared once the run ends.
        QVERIFY(!_library->editProgress());
        QCOMPARE(fileTitle(ok), QString("New"));
        QCOMPARE(fileTitle(wav), QString("New"));
        QCOMPARE(_db->getTrackByPath(ok)->title, std::optional<QString>("New"));
        QCOMPARE(_db->getTrackByPath(ok)->composer, std::optional<QString>("Someone"));
        QCOMPARE(_db->getTrackByPath(libraryOnly)->title, std::optional<QString>("New"));
        QCOMPARE(_db->getTrackByPath(wav)->title, std::optional<QString>("New"));
        // The failed track keeps Old both in the database and in the service's in-memory rows.
        QCOMPARE(_db->getTrackByPath(missing)->title, std::optional<QString>("Old"));
        QCOMPARE(_library->libraryTrack(ok)->title, std::optional<QString>("New"));
        QCOMPARE(_library->libraryTrack(missing)->title, std::optional<QString>("Old"));
    }

    // The closing toast says why a file was not written, or not wholly.
    void toastSaysWhy_data() {
        QTest::addColumn<QStringList>("files"); // "name:how it is made"
        QTest::addColumn<QVariant>("title");    // the edit: a new title, or none to clear it
        QTest::addColumn<QString>("toast");
        QTest::newRow("missing") << QStringList{"gone.mp3:deleted"} << QVariant("New")
                                 << "Updated 0 track(s) (1 failed). gone.mp3: the file is missing.";
        // Two files failing for the same reason are folded into a count, 2 files, instead of their
        // names.
        QTest::newRow("two missing") << QStringList{"gone.mp3:deleted", "lost.mp3:deleted", "a.mp3:plain"}
                                     << QVariant("New")
                                     << "Updated 1 track(s) (2 failed). 2 files: the file is missing.";
        QTest::newRow("the audio would change")
            << QStringList{"a.mp3:audio changes"} << QVariant("New")
            << "Updated 0 track(s) (1 failed). a.mp3: not edited: the audio would change.";
        QTest::newRow("a metadata block the writer cannot read past")
            << QStringList{"odd.flac:empty block"} << QVariant("New")
            << "Updated 0 track(s) (1 failed). odd.flac: this file's tags cannot be written.";
        QTest::newRow("a frame the writer cannot read would be lost")
            << QStringList{"bad.mp3:empty frame"} << QVariant("New")
            << "Updated 0 track(s) (1 failed). bad.mp3: not edited: other tags would change.";
        // A null title clears the field. On AIFF the file counts as updated but partly written,
        // with the field the format did not keep named.
        QTest::newRow("a title the format keeps elsewhere too")
            << QStringList{"a.aiff:plain"} << QVariant()
            << "Updated 1 track(s) (1 partly written). a.aiff: not kept by this format: title.";
    }
    void toastSaysWhy() {
        QFETCH(QStringList, files);
        QFETCH(QVariant, title);
        QFETCH(QString, toast);
        QStringList paths;
        QString ffmpeg = realFfmpeg();
        for (const QString& file : files) {
            // section splits at the first colon: the file name before it, the way it is made after
            // it.
            const QString name = file.section(':', 0, 0), how = file.section(':', 1);
            const QString path = _dir.filePath(name);
            // An MP3 with no ID3 tag, then an ID3v2.3 tag prepended by hand whose POPM frame has
            // an empty body between two text frames.
            if (how == "empty frame") {
                QVERIFY(
                    MediaFixtures::runFfmpeg({"-f", "lavfi", "-i", "sine=d=1", "-id3v2_version", "0", path}));
                QVERIFY(MediaTree::prependId3v23(path, {{"TIT2", MediaTree::id3TextBody("Old")},
                                                        {"POPM", {}},
                                                        {"TPE1", MediaTree::id3TextBody("Artist")}}));
            } else {
                QVERIFY(QFileInfo::exists(song(_dir.path(), name)));
            }
            // Adds an empty metadata block to the FLAC made just above.
            if (how == "empty block")
                QVERIFY(MediaTree::insertEmptyFlacBlock(path));
            // A script replaces ffmpeg and counts its calls in a file. On the second call it
            // prints a fixed MD5 line and exits; every other call runs the real ffmpeg.
            if (how == "audio changes")
                ffmpeg = TestEnv::writeStub("ffmpeg-second-sum-differs",
                                            "#!/bin/sh\nn=$(cat '" + _dir.filePath("calls").toUtf8() +
                                                "' 2>/dev/null || echo 0); n=$((n + 1)); echo $n > '" +
                                                _dir.filePath("calls").toUtf8() +
                                                "'\nif [ $n -eq 2 ]; then echo MD5=0000; exit 0; fi\nexec '" +
                                                realFfmpeg().toUtf8() + "' \"$@\"\n");
            paths << path;
        }
        // The :deleted files are removed only after _start, so their rows exist while their files
        // do not.
        _start(paths, ffmpeg);
        for (const QString& file : files)
            if (file.endsWith(":deleted"))
                QVERIFY(QFile::remove(_dir.filePath(file.section(':', 0, 0))));
        TracksCompanion changes;
        // A null QVariant becomes an explicit nullopt, an edit that clears the title, rather than
        // leaving the title unset.
        changes.title = Value<std::optional<QString>>::of(title.isNull() ? std::nullopt
                                                                         : std::optional(title.toString()));
        QVERIFY(_run(paths, changes));
        QCOMPARE(ToastService::instance()->message().value_or(QString()), toast);
    }

    void cancelAfterTheCurrentTrack() {
        const QStringList paths{song(_dir.path(), "1.mp3"), song(_dir.path(), "2.mp3"),
                                song(_dir.path(), "3.mp3")};
        // A slow FFmpeg keeps the first write going while the cancel arrives.
        const QString slow = TestEnv::writeStub("ffmpeg-slow", "#!/bin/sh\nsleep 0.3\nexec '" +
                                                                   realFfmpeg().toUtf8() + "' \"$@\"\n");
        _start(paths, slow);
        QList<int> done;
        // Records the done count each time progress changes while a run is active; the final
        // change to no progress is not recorded.
        connect(_library, &LibraryService::editProgressChanged, this, [&] {
            if (auto p = _library->editProgress())
                done << p->done;
        });
        bool finished = false;
        auto run = [&]() -> QCoro::Task<> {
            const TracksCompanion changes = titleAndComposer(QStringLiteral("New"));
            co_await _library->editMetadata(paths, changes);
            finished = true;
        };
        auto task = run();
        // Progress is already published before the event loop turns, so the run is underway while
        // the rest of the test proceeds.
        QVERIFY(_library->editProgress().has_value());
        // A second run while one goes on does nothing.
        bool second = false;
        auto other = [&]() -> QCoro::Task<> {
            const QStringList only{paths[2]};
            const TracksCompanion changes = titleAndComposer(QStringLiteral("Other"));
            co_await _library->editMetadata(only, changes);
            second = true;
        };
        auto task2 = other();
        // The second run finishes at once, with no event loop turn, having only shown a toast.
        QVERIFY(second);
        QCOMPARE(ToastService::instance()->message().value_or(QString()),
                 QString("A tag edit is already running — try again when it ends."));
        // The cancel arrives while the slow ffmpeg is still on the first track. That track is
        // completed, and the two after it are never started.
        _library->cancelEditMetadata();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
        QCOMPARE(ToastService::instance()->message().value_or(QString()),
                 QString("Edit cancelled — updated 1 track(s) so far."));
        QCOMPARE(fileTitle(paths[0]), QString("New"));
        QCOMPARE(fileTitle(paths[1]), QString("Old"));
        QCOMPARE(fileTitle(paths[2]), QString("Old"));
        QCOMPARE(_db->getTrackByPath(paths[2])->title, std::optional<QString>("Old"));
        QVERIFY(!_library->editProgress());
        // The cancel request flag is cleared once the run ends.
        QVERIFY(!_library->editCancelRequested);
        // Only two publications carried progress, both with 0 done.
        QCOMPARE(done, (QList<int>{0, 0}));
    }

    // What the tag writer puts into a file, the next import reads back,
    // whatever the format calls the field.
    void writtenFieldsSurviveTheNextImport_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"c.flac", "c.ogg", "c.opus", "c.mp3", "c.m4a", "c.wav", "c.aiff", "c.wma"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // Writes comment, composer and genre with a writer of its own, then imports the file into an
    // empty database and checks that the three fields come back.
    void writtenFieldsSurviveTheNextImport() {
        QFETCH(QString, name);
        const QString path = song(_dir.path(), name);
        QVERIFY(QFileInfo::exists(path));
        MetadataWriterService writer(realFfmpeg());
        const TagMap tags{{QStringLiteral("comment"), QStringLiteral("hello")},
                          {QStringLiteral("composer"), QStringLiteral("Someone")},
                          {QStringLiteral("genre"), QStringLiteral("Ambient")}};
        const WriteResult result = QCoro::waitFor(writer.writeTags(path, tags, std::nullopt, false));
        writer.dispose();
        // The write status is checked through its enum name, ok.
        QCOMPARE(Sonavell::Enums::valueName(result.status), QString("ok"));

        // fresh.sqlite starts empty, so the imported row comes from the file alone; cleanup
        // deletes this database and service as well.
        _db = new AppDatabase(_dir.filePath("fresh.sqlite"));
        _library = new LibraryService(_db);
        QTRY_VERIFY(_library->isLoaded());
        QCoro::waitFor(LibraryServiceTestSeam::importFlat(*_library, {path}));
        const std::optional<Track> row = _db->getTrackByPath(path);
        QVERIFY(row);
        QCOMPARE(row->genre, std::optional<QString>("Ambient"));
        QCOMPARE(row->comment, std::optional<QString>("hello"));
        QCOMPARE(row->composer, std::optional<QString>("Someone"));
    }

    void nothingToDo() {
        const QString path = song(_dir.path(), "a.mp3");
        _start({path}, realFfmpeg());
        // An edit that sets nothing and a run over no paths both finish without a toast and leave
        // the file's title Old.
        QVERIFY(_run({path}, TracksCompanion{}));
        QVERIFY(_run({}, titleAndComposer("New")));
        QCOMPARE(ToastService::instance()->message().value_or(QString()), QString());
        QCOMPARE(fileTitle(path), QString("Old"));
    }
};

QTEST_GUILESS_MAIN(TestLibraryEditMetadata)
#include "test_library_edit_metadata.moc"
