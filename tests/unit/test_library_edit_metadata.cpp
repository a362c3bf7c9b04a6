// LibraryService.editMetadata: the run over tracks, what reaches the rows,
// memory and files, cancellation and the closing toast.

#include "library/library_service.h"
#include "library_service_test_seam.h"
#include "media_fixtures.h"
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

QString realFfmpeg() {
    return QStandardPaths::findExecutable("ffmpeg", {"/usr/bin", "/usr/local/bin"});
}

QString song(const QString& dir, const QString& name) {
    const QString path = dir + "/" + name;
    MediaFixtures::runFfmpeg(
        {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=f=330:d=1", "-metadata", "title=Old", path});
    return path;
}

QString fileTitle(const QString& path) {
    TagLib::FileRef ref(QFile::encodeName(path).constData());
    if (ref.isNull())
        return {};
    const auto props = ref.file()->properties();
    return props.contains("TITLE") ? QString::fromStdString(props["TITLE"].toString().to8Bit(true))
                                   : QString();
}

TracksCompanion titleAndComposer(const QString& title) {
    TracksCompanion changes;
    changes.title = Value<std::optional<QString>>::of(title);
    changes.composer = Value<std::optional<QString>>::of(QStringLiteral("Someone"));
    return changes;
}

} // namespace

class TestLibraryEditMetadata : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    AppDatabase* _db = nullptr;
    LibraryService* _library = nullptr;

    void _start(const QStringList& paths, const QString& ffmpeg) {
        _db = new AppDatabase(_dir.filePath("library.sqlite"));
        for (const QString& p : paths) {
            TrackTags tags;
            tags.title = QStringLiteral("Old");
            _db->insertTrack(p, false, false, tags);
        }
        _library = new LibraryService(_db);
        QTRY_VERIFY(_library->isLoaded());
        _library->setMetadataWriter(new MetadataWriterService(ffmpeg, _library));
    }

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
        ToastService::instance()->show(QString());
    }
    void cleanup() {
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
        const QString ok = song(_dir.path(), "a.mp3");
        const QString libraryOnly = _dir.filePath("b.mka");
        const QString missing = song(_dir.path(), "c.mp3");
        const QString partial = song(_dir.path(), "d.wav");
        _start({ok, libraryOnly, missing, partial}, realFfmpeg());
        QVERIFY(QFile::remove(missing));
        QVERIFY(_run({ok, libraryOnly, missing, partial, _dir.filePath("not-in-library.mp3")},
                     titleAndComposer("New")));

        QCOMPARE(ToastService::instance()->message().value_or(QString()),
                 QString("Updated 3 track(s) (1 library-only, 1 partly written, 1 failed)."));
        QVERIFY(!_library->editProgress());
        QCOMPARE(fileTitle(ok), QString("New"));
        QCOMPARE(fileTitle(partial), QString("New"));
        QCOMPARE(_db->getTrackByPath(ok)->title, std::optional<QString>("New"));
        QCOMPARE(_db->getTrackByPath(ok)->composer, std::optional<QString>("Someone"));
        QCOMPARE(_db->getTrackByPath(libraryOnly)->title, std::optional<QString>("New"));
        QCOMPARE(_db->getTrackByPath(partial)->title, std::optional<QString>("New"));
        QCOMPARE(_db->getTrackByPath(missing)->title, std::optional<QString>("Old"));
        QCOMPARE(_library->libraryTrack(ok)->title, std::optional<QString>("New"));
        QCOMPARE(_library->libraryTrack(missing)->title, std::optional<QString>("Old"));
    }

    void cancelAfterTheCurrentTrack() {
        const QStringList paths{song(_dir.path(), "1.mp3"), song(_dir.path(), "2.mp3"),
                                song(_dir.path(), "3.mp3")};
        // A slow FFmpeg keeps the first write going while the cancel arrives.
        const QString slow = TestEnv::writeStub("ffmpeg-slow", "#!/bin/sh\nsleep 0.3\nexec '" +
                                                                   realFfmpeg().toUtf8() + "' \"$@\"\n");
        _start(paths, slow);
        QList<int> done;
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
        QVERIFY(second);
        QCOMPARE(ToastService::instance()->message().value_or(QString()),
                 QString("A tag edit is already running — try again when it ends."));
        _library->cancelEditMetadata();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
        QCOMPARE(ToastService::instance()->message().value_or(QString()),
                 QString("Edit cancelled — updated 1 track(s) so far."));
        QCOMPARE(fileTitle(paths[0]), QString("New"));
        QCOMPARE(fileTitle(paths[1]), QString("Old"));
        QCOMPARE(fileTitle(paths[2]), QString("Old"));
        QCOMPARE(_db->getTrackByPath(paths[2])->title, std::optional<QString>("Old"));
        QVERIFY(!_library->editProgress());
        QVERIFY(!_library->editCancelRequested);
        QCOMPARE(done, (QList<int>{0, 0}));
    }

    // What the tag writer puts into a file, the next import reads back: the
    // writer stores a comment in Vorbis comments as DESCRIPTION.
    void commentSurvivesTheNextImport_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("flac") << "c.flac";
        QTest::newRow("ogg") << "c.ogg";
        QTest::newRow("opus") << "c.opus";
        QTest::newRow("mp3") << "c.mp3";
    }
    void commentSurvivesTheNextImport() {
        QFETCH(QString, name);
        const QString path = song(_dir.path(), name);
        QVERIFY(QFileInfo::exists(path));
        MetadataWriterService writer(realFfmpeg());
        const TagMap tags{{QStringLiteral("comment"), QStringLiteral("hello")},
                          {QStringLiteral("genre"), QStringLiteral("Ambient")}};
        const WriteResult result = QCoro::waitFor(writer.writeTags(path, tags, std::nullopt, false));
        writer.dispose();
        QCOMPARE(Sonavell::Enums::valueName(result.status), QString("ok"));

        _db = new AppDatabase(_dir.filePath("fresh.sqlite"));
        _library = new LibraryService(_db);
        QTRY_VERIFY(_library->isLoaded());
        QCoro::waitFor(LibraryServiceTestSeam::importFlat(*_library, {path}));
        const std::optional<Track> row = _db->getTrackByPath(path);
        QVERIFY(row);
        QCOMPARE(row->genre, std::optional<QString>("Ambient"));
        QCOMPARE(row->comment, std::optional<QString>("hello"));
    }

    void nothingToDo() {
        const QString path = song(_dir.path(), "a.mp3");
        _start({path}, realFfmpeg());
        QVERIFY(_run({path}, TracksCompanion{}));
        QVERIFY(_run({}, titleAndComposer("New")));
        QCOMPARE(ToastService::instance()->message().value_or(QString()), QString());
        QCOMPARE(fileTitle(path), QString("Old"));
    }
};

QTEST_GUILESS_MAIN(TestLibraryEditMetadata)
#include "test_library_edit_metadata.moc"
