// Damaged copies of every audio format the library imports: the import must
// store each of them (path alone at worst) and keep running.
#include "media_tree.h"
#include "library/database.h"
#include "library/library_service.h"
#include "library_service_test_seam.h"
#include "tags/tag_parser.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

class TestImportFuzz : public QObject {
    Q_OBJECT

private:
    // Holds the undamaged fixtures and every damaged copy for the whole test case; _corpus lists
    // only the damaged copies.
    QTemporaryDir _dir;
    QStringList _corpus;

    // Truncations at small sizes (inside the headers) and at fractions of the
    // file, then copies with random bytes flipped: half of them in the first
    // 4 KB, where the tags and stream headers are.
    void _damage(const QString& original, QRandomGenerator& random) {
        // For each original this writes 17 truncated copies and then 16 copies with flipped bits.
        const QByteArray bytes = MediaTree::readBytes(original);
        QVERIFY(!bytes.isEmpty());
        const qsizetype n = bytes.size();
        const QList<qsizetype> cuts{0,   1,   3,    4,     8,     11,        16,    32,   64,
                                    128, 256, 1024, n / 4, n / 2, 3 * n / 4, n - 7, n - 1};
        const QString base = QFileInfo(original).completeBaseName();
        const QString ext = QFileInfo(original).suffix();
        for (qsizetype cut : cuts) {
            const QString path = _dir.filePath(QStringLiteral("cut-%1-%2.%3").arg(base).arg(cut).arg(ext));
            QVERIFY(MediaTree::writeBytes(path, bytes.left(cut)));
            _corpus << path;
        }
        for (int copy = 0; copy < 16; ++copy) {
            QByteArray damaged = bytes;
            // Odd-numbered copies flip bits anywhere in the file. Even-numbered copies flip only
            // within the first 4096 bytes, or within the whole file if it is shorter.
            const qsizetype span = copy % 2 ? n : std::min<qsizetype>(n, 4096);
            const int flips = 1 + int(random.bounded(64));
            for (int f = 0; f < flips; ++f)
                damaged[random.bounded(int(span))] ^= char(1 << random.bounded(8));
            const QString path = _dir.filePath(QStringLiteral("flip-%1-%2.%3").arg(base).arg(copy).arg(ext));
            QVERIFY(MediaTree::writeBytes(path, damaged));
            _corpus << path;
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        const QString cover = _dir.filePath("cover.jpg");
        // The returned JPEG bytes are used both as the cover that makeAudio embeds and as the
        // picture that addPicture adds afterwards.
        const QByteArray jpeg = MediaTree::makeCover(cover);
        QVERIFY(!jpeg.isEmpty());
        const QStringList tags{"title=Title", "artist=Artist", "album=Album",
                               "TBPM=128",    "TKEY=8A",       "COMPOSER=C"};
        // Records, per format, whether the cover is embedded by makeAudio (ffmpegCover) or added
        // afterwards with addPicture (taglibPicture).
        struct Fixture {
            const char* name;
            bool ffmpegCover;
            bool taglibPicture;
        };
        const Fixture fixtures[] = {
            {"f.mp3", true, false},   {"f.flac", true, false},  {"f.ogg", false, true},
            {"f.opus", false, false}, {"f.m4a", true, false},   {"f.wma", false, true},
            {"f.wav", false, false},  {"f.aiff", false, false}, {"f.aac", false, false}};
        // A fixed seed produces the same damaged copies on every run.
        QRandomGenerator random(1107);
        for (const Fixture& f : fixtures) {
            const QString path = _dir.filePath(QString::fromLatin1(f.name));
            QVERIFY2(MediaTree::makeAudio(path, tags, f.ffmpegCover ? cover : QString()), f.name);
            if (f.taglibPicture)
                QVERIFY2(MediaTree::addPicture(path, jpeg), f.name);
            // Raw ADTS AAC too, which only FFmpeg reads.
            QVERIFY2(parseTrackMeta(path).has_value(), f.name);
            // Damage is applied only to a fixture that has just parsed cleanly, so any failure
            // comes from the damage alone.
            _damage(path, random);
        }
    }

    // Imports the whole damaged corpus into a fresh database. Every file must become one ordinary
    // track, neither video nor ad hoc, and any stored artwork must stay within the size limit.
    void damagedFilesImport() {
        QTemporaryDir dbDir;
        AppDatabase db(dbDir.filePath("library.sqlite"));
        LibraryService lib(&db);
        QTRY_VERIFY(lib.isLoaded());

        QCoro::waitFor(LibraryServiceTestSeam::importFlat(lib, _corpus));
        QVERIFY(!lib.importProgress());
        // One track per corpus file, so no damaged file was skipped.
        QCOMPARE(lib.tracks().size(), _corpus.size());
        int withTags = 0;
        for (const QString& path : _corpus) {
            const std::optional<Track> row = db.getTrackByPath(path);
            QVERIFY2(row, qPrintable(path));
            QVERIFY(!row->isVideo && !row->isAdHoc);
            // A stored title is what counts a file as having kept its tags.
            if (row->title)
                ++withTags;
            const QByteArray art = db.getArtwork(path).value_or(QByteArray());
            QVERIFY(art.size() <= TrackTags::maxArtworkBytes);
        }
        // The late truncations keep their tags: the corpus is not all noise.
        QVERIFY(withTags > 0);
        qInfo().noquote() << _corpus.size() << "damaged files imported," << withTags << "with tags";
    }
};

QTEST_GUILESS_MAIN(TestImportFuzz)
#include "test_import_fuzz.moc"
