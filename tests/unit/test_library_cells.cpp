/*
 * Data-driven Qt tests for LibraryCells. They cover the text each library column shows for a
 * track, the byte-size formatter, the file-size cache, the in-order search matcher and the
 * per-column ordering of two tracks. Each `_data` slot fills a table, and its paired slot fetches
 * the columns by name and checks one LibraryCells call against the expected value. Tracks set only
 * a path and the few fields a row needs, so the other fields keep Track's defaults, which the rows
 * read as absent values.
 */
#include "modules/main/library/library_cells.h"
#include "test_env.h"

#include <QFile>
#include <QTest>

// Registers Track with Qt's meta-type system so QTest::addColumn<Track> and QFETCH can carry whole
// tracks through the data tables.
Q_DECLARE_METATYPE(Track)

namespace {

// Builds a track with only its path set; every other field stays at Track's default, which the
// absent-value rows rely on.
Track trackAt(const QString& path) {
    Track t;
    t.path = path;
    return t;
}

// Sets a title on top of trackAt; many rows share the default path, so two such tracks differ only
// in what the row sets besides.
Track titled(const QString& title, const QString& path = QStringLiteral("/m/a.mp3")) {
    Track t = trackAt(path);
    t.title = title;
    return t;
}

// The em dash that a cell shows for an absent value and that fmtSize returns for zero bytes.
const QString dash = QStringLiteral("\u2014");

} // namespace

// What the library table shows of a track, how it orders two tracks and
// which tracks a search keeps.
class TestLibraryCells : public QObject {
    Q_OBJECT

private slots:
    void cellText_data() {
        QTest::addColumn<Track>("track");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");

        // The path mixes a backslash and a mixed-case extension: the filename row expects only the
        // part after the backslash, and filetype expects the extension upper-cased as FLAC.
        Track full = titled("Song", "/music/Dir\\Sub/song.Flac");
        full.artist = "Artist";
        // An empty album is still a present value, so the album cell is empty text rather than the
        // dash.
        full.album = "";
        full.tempo = 127.6;
        full.year = 1999;
        full.playCount = 3;
        full.sampleRate = 22050;
        full.bitrate = 320;
        // 3725 seconds is 3600 + 120 + 5, so the duration cell reads 01:02:05 with an hours field.
        full.duration = 3725;
        full.trackNumber = 7;
        // The only dot in this path is in a folder name, so no file type is found; the empty title
        // makes the title cell fall back to the file name noext.
        Track bare = trackAt("/music/v1.0/noext");
        bare.title = "";

        // The # column shows the row index plus one: row 4 reads 5.
        QTest::newRow("row number") << full << "#" << 4 << "5";
        QTest::newRow("favourite is drawn") << full << "favorite" << 0 << "";
        QTest::newRow("title") << full << "title" << 0 << "Song";
        QTest::newRow("empty title falls back to file name") << bare << "title" << 0 << "noext";
        QTest::newRow("artist") << full << "artist" << 0 << "Artist";
        QTest::newRow("empty value stays empty") << full << "album" << 0 << "";
        QTest::newRow("absent value") << full << "genre" << 0 << dash;
        QTest::newRow("year") << full << "year" << 0 << "1999";
        QTest::newRow("no year") << bare << "year" << 0 << dash;
        // 127.6 rounds to the nearest whole number, 128.
        QTest::newRow("bpm rounds up") << full << "bpm" << 0 << "128";
        Track half = full;
        half.tempo = 126.5;
        // A tempo exactly halfway, 126.5, rounds up to 127.
        QTest::newRow("bpm half rounds up") << half << "bpm" << 0 << "127";
        QTest::newRow("no bpm") << bare << "bpm" << 0 << dash;
        QTest::newRow("plays") << full << "playcount" << 0 << "3";
        QTest::newRow("never played") << bare << "playcount" << 0 << dash;
        QTest::newRow("file name after backslash") << full << "filename" << 0 << "song.Flac";
        QTest::newRow("type") << full << "filetype" << 0 << "FLAC";
        QTest::newRow("no dot, no type") << bare << "filetype" << 0 << dash;
        // 22050 Hz is 22.05 kHz, shown with one decimal as 22.1; whole values such as 48000 and
        // 96000 drop the decimal and read 48 and 96 kHz.
        QTest::newRow("22050 Hz") << full << "samplerate" << 0 << "22.1 kHz";
        Track round = full;
        round.sampleRate = 48000;
        QTest::newRow("48000 Hz") << round << "samplerate" << 0 << "48 kHz";
        round.sampleRate = 96000;
        QTest::newRow("96000 Hz") << round << "samplerate" << 0 << "96 kHz";
        QTest::newRow("no rate") << bare << "samplerate" << 0 << dash;
        QTest::newRow("bitrate") << full << "bitrate" << 0 << "320 kbps";
        QTest::newRow("duration over an hour") << full << "duration" << 0 << "01:02:05";
        QTest::newRow("track number") << full << "tracknumber" << 0 << "7";
        QTest::newRow("no disc") << full << "discnumber" << 0 << dash;
        // No file exists at this track's path, so its size counts 0 and the cell shows the dash.
        QTest::newRow("missing file has no size") << full << "filesize" << 0 << dash;
        // Artwork, bit depth and channels all give the dash for this track.
        QTest::newRow("artwork column") << full << "artwork" << 0 << dash;
        QTest::newRow("bit depth") << full << "bitdepth" << 0 << dash;
        QTest::newRow("channels") << full << "channels" << 0 << dash;
    }
    void cellText() {
        QFETCH(Track, track);
        QFETCH(QString, column);
        QFETCH(int, row);
        QFETCH(QString, text);
        // LibraryCells::cellText is called statically with the track, the column key and the row
        // index.
        QCOMPARE(LibraryCells::cellText(track, column, row), text);
    }

    // Sizes below 1024 bytes are whole bytes; from 1024 the value is divided by 1024 and shown
    // with one decimal. MB is the largest unit, so 5 GiB is 5 × 1024 = 5120.0 MB.
    void fmtSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << dash;
        QTest::newRow("one byte") << qint64(1) << "1 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        // 1048575 / 1024 is 1023.999, which rounds to 1024.0 KB because the unit switches to MB
        // only at 1048576.
        QTest::newRow("just under a MB") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1 MB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("5 GiB has no larger unit") << qint64(5) * 1024 * 1024 * 1024 << "5120.0 MB";
    }
    void fmtSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(LibraryCells::fmtSize(bytes), text);
    }

    // The first request reads the file; later ones keep that answer even
    // after the file changes, and unreadable paths count 0.
    void fileSizesAreCachedForTheRun() {
        const QString path = TestEnv::root() + "/sized.bin";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'x'));
        f.close();
        // The first request reads the real size of the 2048 bytes just written.
        QCOMPARE(LibraryCells::rawFileSize(path), 2048);
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray(10, 'x'));
        f.close();
        // Ten more bytes were appended, yet the answer stays 2048: the cached first reading.
        QCOMPARE(LibraryCells::rawFileSize(path), 2048);
        // cellText reads its size through the same cache: 2048 / 1024 gives 2.0 KB.
        QCOMPARE(LibraryCells::cellText(trackAt(path), "filesize", 0), "2.0 KB");
        // A URL, a missing file and a folder each count 0 bytes.
        QCOMPARE(LibraryCells::rawFileSize("https://example.com/live.mp3"), 0);
        QCOMPARE(LibraryCells::rawFileSize(TestEnv::root() + "/missing.mp3"), 0);
        QCOMPARE(LibraryCells::rawFileSize(TestEnv::root()), 0); // a folder
    }

    // A query matches when its characters occur in the text in the same order, ignoring case, with
    // each character of the text used at most once. An empty query matches anything.
    void fuzzyMatch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("b then t") << "Beat It" << "bt" << true;
        QTest::newRow("t then b") << "Beat It" << "tb" << false;
        QTest::newRow("letter case ignored") << "Beat It" << "BEAT" << true;
        QTest::newRow("space needs a space") << "a b" << "a b" << true;
        QTest::newRow("no space, no match") << "ab" << "a b" << false;
        // Beat holds a single e, so the query ee cannot match.
        QTest::newRow("a letter used once") << "Beat" << "ee" << false;
        QTest::newRow("empty query") << "anything" << "" << true;
        QTest::newRow("empty text") << "" << "a" << false;
    }
    void fuzzyMatch() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(bool, matches);
        QCOMPARE(LibraryCells::fuzzyMatch(text, query), matches);
    }

    void compare_data() {
        QTest::addColumn<Track>("a");
        QTest::addColumn<Track>("b");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("order");

        // Titles compare without regard to case, so abc and ABC tie at 0.
        QTest::newRow("title ignores case") << titled("abc") << titled("ABC") << "title" << 0;
        // An empty title sorts by its file name, b.mp3, which falls after the title a.
        QTest::newRow("title by file name when empty") << titled("", "/m/b.mp3") << titled("a") << "title" << 1;
        QTest::newRow("prefix first") << titled("ab") << titled("abc") << "title" << -1;
        Track zed = titled("x"), lower = titled("x");
        zed.artist = "Zed";
        lower.artist = "abc";
        // Artists compare case-sensitively: Z (code 90) comes before a (code 97), so Zed sorts
        // before abc.
        QTest::newRow("artist is case-sensitive") << zed << lower << "artist" << -1;
        Track none = titled("x");
        // A missing artist sorts as the empty string, ahead of abc.
        QTest::newRow("absent artist as empty") << none << lower << "artist" << -1;
        Track y2000 = titled("x");
        y2000.year = 2000;
        QTest::newRow("absent year as 0") << none << y2000 << "year" << -1;
        Track slow = titled("x"), fast = titled("x");
        slow.tempo = 90.5;
        fast.tempo = 90.6;
        // Tempos compare as real numbers: rounded, 90.5 and 90.6 would both be 91 and tie.
        QTest::newRow("bpm as real") << fast << slow << "bpm" << 1;
        Track fav = titled("x");
        fav.isFavorite = true;
        QTest::newRow("favourites first") << fav << none << "favorite" << -1;
        // Extensions compare without regard to case: WAV after flac.
        QTest::newRow("type by extension") << titled("x", "/m/a.WAV") << titled("x", "/m/b.flac") << "filetype" << 1;
        // File names compare case-sensitively, so B.mp3 precedes a.mp3.
        QTest::newRow("file name case-sensitive") << titled("x", "/m/B.mp3") << titled("x", "/m/a.mp3")
                                                  << "filename" << -1;
        // A column with no ordering rule ties any two tracks at 0.
        QTest::newRow("unknown column") << zed << lower << "channels" << 0;
    }
    void compare() {
        QFETCH(Track, a);
        QFETCH(Track, b);
        QFETCH(QString, column);
        QFETCH(int, order);
        QCOMPARE(LibraryCells::compare(a, b, column), order);
        // Each row is also checked with the tracks swapped, which must negate the order and keep a
        // tie at 0.
        QCOMPARE(LibraryCells::compare(b, a, column), -order);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestLibraryCells)
#include "test_library_cells.moc"
