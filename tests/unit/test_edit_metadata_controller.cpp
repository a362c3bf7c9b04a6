// The metadata dialog's controller: fields over several tracks, the change
// set typed texts make, picture drops and the common cover, over a small
// library in a temporary directory.
#include "modules/main/library/dialogs/edit_metadata_controller.h"
#include "library/database.h"
#include "library/library_service.h"
#include "state/toast_service.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Encodes an 8×4 one-colour image as PNG in memory, so the tests get picture bytes that really
// decode; the drop test expects it shown at 140×140, so the preview is scaled rather than kept at
// this size.
QByteArray pngBytes(QColor color) {
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Only path, title, artist and year are set; every other Track field keeps its default, which is
// what lets buildFields see album, genre and the rest as empty on every track.
Track track(const QString& path, std::optional<QString> title, std::optional<QString> artist,
            std::optional<int> year = std::nullopt) {
    Track t;
    t.path = path;
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.year = year;
    return t;
}

// An absent toast message reads as an empty string, so tests compare against "" for "no toast";
// init clears the message before each test so only this test's toast is seen.
QString toastText() { return ToastService::instance()->message().value_or(QString()); }

} // namespace

using Field = EditMetadataController::Field;

// Each test builds its own library with _library and then a controller over the first tracks of
// that library with _controller; _controller uses _dir and _lib, so _library must run first.
class TestEditMetadataController : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Owned here and torn down in cleanup after the library service and before the directory that
    // holds its file.
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _lib;

    // Tracks a.mp3, b.mp3 and c.mka; `covers` gives each its picture.
    void _library(const QList<std::optional<QByteArray>>& covers) {
        // Each call makes a new temporary directory, so every test starts with a fresh database
        // file.
        _dir = std::make_unique<QTemporaryDir>();
        _db = std::make_unique<AppDatabase>(_dir->filePath("library.sqlite"));
        const QStringList names{"a.mp3", "b.mp3", "c.mka"};
        // One track is inserted per entry of covers, in the order of names; for example {nullopt,
        // blue} gives a.mp3 with no picture and b.mp3 with the blue one.
        for (int i = 0; i < covers.size(); ++i) {
            TrackTags tags;
            // Titles run "Song 0", "Song 1", …; nothingChangedCloses types a padded "Song 0" to
            // match the first.
            tags.title = QStringLiteral("Song %1").arg(i);
            tags.artist = QStringLiteral("Band");
            tags.artwork = covers[i];
            _db->insertTrack(_dir->filePath(names[i]), false, false, tags);
        }
        // The service loads its tracks asynchronously; QTRY_VERIFY spins the event loop until it
        // is loaded, so the controller built next finds them.
        _lib = std::make_unique<LibraryService>(_db.get());
        QTRY_VERIFY(_lib->isLoaded());
    }

    // Takes the first `tracks` names in the same order _library inserted them; for example 2 gives
    // a.mp3 and b.mp3, leaving out c.mka.
    std::unique_ptr<EditMetadataController> _controller(int tracks) {
        auto c = std::make_unique<EditMetadataController>();
        c->setLibrary(_lib.get());
        QStringList paths;
        for (const QString& name : QStringList{"a.mp3", "b.mp3", "c.mka"}.mid(0, tracks))
            paths << _dir->filePath(name);
        c->setPaths(paths);
        return c;
    }

private slots:
    void init() { ToastService::instance()->show(QString()); }
    void cleanup() {
        // Released in reverse order of creation: the service before the database it was given, and
        // the database before the directory holding its file.
        _lib.reset();
        _db.reset();
        _dir.reset();
    }

    void fields_data() {
        QTest::addColumn<QList<Track>>("tracks");
        QTest::addColumn<QStringList>("expected"); // key=initial, "*" marks mixed
        // With one track the title is offered; in the rows with two tracks no title entry appears
        // at all, even when both titles are "One", so a several-track edit has no title field.
        QTest::newRow("one track") << QList<Track>{track("/a", "One", "Band", 1999)}
                                   << QStringList{"title=One", "artist=Band", "album=", "genre=", "year=1999",
                                                  "trackNumber=", "discNumber=", "composer=", "comment="};
        QTest::newRow("titles and artists differ")
            << QList<Track>{track("/a", "One", "Band"), track("/b", "Two", "Other")}
            << QStringList{"artist=*", "album=", "genre=", "year=", "trackNumber=", "discNumber=", "composer=",
                           "comment="};
        // An absent value against a present one is mixed: no artist against "Band", and year 2001
        // against none.
        QTest::newRow("absent against present")
            << QList<Track>{track("/a", "One", std::nullopt, 2001), track("/b", "One", "Band", std::nullopt)}
            << QStringList{"artist=*", "album=", "genre=", "year=*", "trackNumber=", "discNumber=", "composer=",
                           "comment="};
        // An empty string and an absent value are told apart, so an empty artist against none
        // still shows as mixed.
        QTest::newRow("empty text against absent")
            << QList<Track>{track("/a", "One", QString()), track("/b", "One", std::nullopt)}
            << QStringList{"artist=*", "album=", "genre=", "year=", "trackNumber=", "discNumber=", "composer=",
                           "comment="};
    }
    void fields() {
        QFETCH(QList<Track>, tracks);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const Field& f : EditMetadataController::buildFields(tracks)) {
            // A mixed field must also carry no initial text, so the dialog never shows one track's
            // value as if it were shared.
            QVERIFY(!f.mixed || f.initial.isEmpty());
            got << f.key + "=" + (f.mixed ? QStringLiteral("*") : f.initial);
        }
        QCOMPARE(got, expected);
    }

    void changeSet_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written"); // "absent", "null", "error" or the value
        // Leaving a mixed field empty writes nothing, while in a shared field whitespace clears
        // the value ("null"); " Disc " trims to the initial "Disc" and so counts as no change.
        QTest::newRow("untouched mixed") << "artist" << "" << "absent";
        QTest::newRow("typed into mixed") << "artist" << "New Band" << "New Band";
        QTest::newRow("spaces clear") << "album" << "  " << "null";
        QTest::newRow("unchanged but padded") << "album" << " Disc " << "absent";
        // Numbers are read in decimal even with a leading zero ("010" is 10), a 0x prefix switches
        // to hexadecimal, a sign is allowed, and any value past 32 bits, stray letter or bare sign
        // or prefix rejects the whole change set.
        QTest::newRow("leading zero") << "year" << "010" << "10";
        QTest::newRow("hexadecimal") << "year" << "0x1F" << "31";
        QTest::newRow("plus sign") << "trackNumber" << "+7" << "7";
        QTest::newRow("minus sign") << "discNumber" << "-2" << "-2";
        QTest::newRow("cleared number") << "year" << " " << "null";
        QTest::newRow("letter in year") << "year" << "12a" << "error";
        QTest::newRow("beyond 32 bits") << "trackNumber" << "3000000000" << "error";
        QTest::newRow("hex beyond 32 bits") << "discNumber" << "0x100000000" << "error";
        QTest::newRow("sign alone") << "year" << "+" << "error";
        QTest::newRow("prefix alone") << "year" << "0x" << "error";
    }
    void changeSet() {
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        // Two tracks: artist mixed; album "Disc" on both; year 2000 on both.
        Track a = track("/a", "One", "Band", 2000), b = track("/b", "Two", "Other", 2000);
        a.album = b.album = QStringLiteral("Disc");
        a.trackNumber = b.trackNumber = 3;
        a.discNumber = b.discNumber = 1;
        const QList<Field> fields = EditMetadataController::buildFields({a, b});
        // Only the one typed key is handed in; changesOf returns no change set at all when a
        // number fails to parse, which is the "error" case.
        const auto changes = EditMetadataController::changesOf(fields, {{key, typed}});
        if (written == "error") {
            QVERIFY(!changes);
            return;
        }
        QVERIFY(changes);
        // Nothing but the typed field is present.
        int present = 0;
        // Presence is counted over all ten change members, artwork included, so a stray extra
        // write anywhere fails the count.
        for (bool p : {changes->title.present, changes->artist.present, changes->album.present,
                       changes->genre.present, changes->year.present, changes->trackNumber.present,
                       changes->discNumber.present, changes->composer.present, changes->comment.present,
                       changes->artwork.present})
            present += p ? 1 : 0;
        QCOMPARE(present, written == "absent" ? 0 : 1);
        if (written == "absent")
            return;
        std::optional<QString> value;
        if (key == "artist") value = changes->artist.value;
        else if (key == "album") value = changes->album.value;
        else {
            // The three number fields share one shape: present with an empty value means cleared,
            // and a value is compared by its decimal text.
            const auto& n = key == "year" ? changes->year : key == "trackNumber" ? changes->trackNumber : changes->discNumber;
            QVERIFY(n.present);
            if (n.value)
                value = QString::number(*n.value);
        }
        QCOMPARE(value.has_value(), written != "null");
        if (value)
            QCOMPARE(*value, written);
    }

    // Only JPG and PNG names are taken, case aside; the bytes must decode.
    void drops_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("toast");
        const QByteArray png = pngBytes(Qt::red);
        QTest::newRow(".gif only") << QStringList{"cover.gif"} << png << EditMetadataController::dropToast;
        QTest::newRow("valid .PNG") << QStringList{"COVER.PNG"} << png << "";
        // The .jpeg name is accepted, so the .gif listed before it is passed over rather than
        // failing the drop.
        QTest::newRow("first match after a .gif") << QStringList{"a.gif", "b.jpeg"} << png << "";
        // An accepted name is not enough: text bytes or an empty file both give the unreadable
        // toast.
        QTest::newRow("text named .png") << QStringList{"notes.png"} << QByteArray("just some text\n")
                                         << EditMetadataController::unreadableToast;
        QTest::newRow("empty file") << QStringList{"empty.jpg"} << QByteArray()
                                    << EditMetadataController::unreadableToast;
    }
    void drops() {
        QFETCH(QStringList, names);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, toast);
        // One track with no cover and one with a blue cover, so the artwork starts mixed before
        // anything is dropped.
        _library({std::nullopt, pngBytes(Qt::blue)});
        auto c = _controller(2);
        QVERIFY(c->artworkMixed());
        QList<QUrl> urls;
        for (const QString& name : names) {
            // Every listed name becomes a real file holding the same bytes, so only the name and
            // the contents decide the outcome.
            QFile f(_dir->filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            urls << QUrl::fromLocalFile(f.fileName());
        }
        c->drop(urls);
        QCOMPARE(toastText(), toast);
        // A taken drop chooses the artwork and clears the mixed state; a refused one changes
        // neither.
        QCOMPARE(c->artworkChosen(), toast.isEmpty());
        QCOMPARE(c->artworkMixed(), !toast.isEmpty());
        if (toast.isEmpty()) {
            // The chosen bytes are kept as dropped, while the preview is a PNG data URL whose
            // decoded image has been scaled from 8×4 to 140×140.
            QCOMPARE(c->chosenArtwork(), bytes);
            QVERIFY(c->artworkUrl().startsWith("data:image/png;base64,"));
            const QImage shown = QImage::fromData(
                QByteArray::fromBase64(c->artworkUrl().mid(QStringLiteral("data:image/png;base64,").size()).toLatin1()));
            QCOMPARE(shown.size(), QSize(140, 140));
        }
    }

    void commonCover_data() {
        // Covers are compared by their bytes: a track with no cover, or a green cover among red
        // ones, makes the artwork mixed; none at all is not mixed but shows nothing.
        QTest::addColumn<QList<std::optional<QByteArray>>>("covers");
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<bool>("shown");
        const QByteArray red = pngBytes(Qt::red), green = pngBytes(Qt::green);
        QTest::newRow("none on both") << QList<std::optional<QByteArray>>{std::nullopt, std::nullopt} << false << false;
        QTest::newRow("one without") << QList<std::optional<QByteArray>>{red, std::nullopt} << true << false;
        QTest::newRow("same bytes") << QList<std::optional<QByteArray>>{red, red, red} << false << true;
        QTest::newRow("same length, other bytes") << QList<std::optional<QByteArray>>{red, red, green} << true << false;
    }
    void commonCover() {
        QFETCH(QList<std::optional<QByteArray>>, covers);
        QFETCH(bool, mixed);
        QFETCH(bool, shown);
        _library(covers);
        auto c = _controller(int(covers.size()));
        QCOMPARE(c->artworkMixed(), mixed);
        QCOMPARE(c->artworkUrl().startsWith("image://artwork/"), shown);
        QCOMPARE(c->artworkUrl().isEmpty(), !shown);
    }

    // A format without tag writing is counted for the library-only note.
    void unwritableCounted() {
        _library({std::nullopt, std::nullopt, std::nullopt});
        // Only c.mka is counted: three tracks give 1, the two .mp3 tracks give 0.
        QCOMPARE(_controller(3)->unwritableCount(), 1);
        QCOMPARE(_controller(2)->unwritableCount(), 0);
    }

    // A bad number stops the save: a toast, no run, the dialog stays.
    void badNumberBlocksSave() {
        _library({std::nullopt, std::nullopt});
        auto c = _controller(2);
        QSignalSpy closed(c.get(), &EditMetadataController::closeRequested);
        // "12a" fails to parse just as in changeSet, so save stops before starting any library
        // edit.
        c->save({{"year", "12a"}});
        QCOMPARE(toastText(), EditMetadataController::numberToast);
        QCOMPARE(closed.size(), 0);
        QVERIFY(!c->saving());
        QVERIFY(!_lib->editProgress());
    }

    // Nothing changed: the dialog closes without an edit or a toast.
    void nothingChangedCloses() {
        _library({std::nullopt});
        auto c = _controller(1);
        QSignalSpy closed(c.get(), &EditMetadataController::closeRequested);
        QSignalSpy progress(_lib.get(), &LibraryService::editProgressChanged);
        // The padded title trims to the stored "Song 0", so nothing changes; the close is checked
        // straight after save without waiting, so it is emitted synchronously.
        c->save({{"title", " Song 0 "}});
        QCOMPARE(closed.size(), 1);
        QCOMPARE(progress.size(), 0);
        QCOMPARE(toastText(), QString());
    }

    // The bulk save into the library (the .mka is library-only, the .mp3
    // files do not exist and fail): busy until the run ends, then closed.
    void bulkSaveStaysUntilTheRunEnds() {
        _library({std::nullopt, std::nullopt, std::nullopt});
        auto c = _controller(3);
        QSignalSpy closed(c.get(), &EditMetadataController::closeRequested);
        c->save({{"genre", "Jazz"}});
        // saving() is already true on return from save, and the close only comes once the library
        // run ends, which may take up to 30 s.
        QVERIFY(c->saving());
        QCOMPARE(closed.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 30000);
        QVERIFY(!c->saving());
        // The library-only .mka still gets the genre in the database even though both .mp3 writes
        // fail.
        QCOMPARE(_db->getTrackByPath(_dir->filePath("c.mka"))->genre, std::optional<QString>("Jazz"));
        QCOMPARE(toastText(),
                 QString("Updated 1 track(s) (1 library-only, 2 failed). 2 files: the file is missing."));
    }
};

QTEST_MAIN(TestEditMetadataController)
#include "test_edit_metadata_controller.moc"
