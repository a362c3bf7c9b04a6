/*
 * Checks that parseTrackMeta reads the tags of audio files built in a temporary folder, and that
 * TagParseWorker answers each request. MediaTree helpers make each file with ffmpeg or TagLib, and
 * MutagenTool tags some of them; a few files are then damaged byte by byte. fieldsOf turns each
 * parsed TrackTags into a QVariantMap, which one QCOMPARE checks against the row's expected map.
 * initTestCase has to run first, because it makes the cover bytes that every artwork check
 * compares against. The worker tests start coroutines against one worker and check the order of
 * the answers, pendingCount, and that dispose stops every answer.
 */
#include "media_tree.h"
#include "mutagen_tool.h"
#include "tags/tag_parse_worker.h"
#include "tags/tag_parser.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFuture>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <qcoro/qcorotimer.h>

#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every present field by name, so one comparison shows all differences.
QVariantMap fieldsOf(const TrackTags& m, const QByteArray& cover) {
    QVariantMap out;
    // Only fields whose optional holds a value are inserted, so an absent field shows up as a
    // missing key. An engaged zero or empty string would still appear.
    auto put = [&out](const char* name, const auto& value) {
        if (value)
            out.insert(QString::fromLatin1(name), QVariant::fromValue(*value));
    };
    put("title", m.title);
    put("album", m.album);
    put("artist", m.artist);
    put("genre", m.genre);
    put("year", m.year);
    put("trackKey", m.trackKey);
    put("tempo", m.tempo);
    put("duration", m.duration);
    put("trackNumber", m.trackNumber);
    put("discNumber", m.discNumber);
    put("composer", m.composer);
    put("comment", m.comment);
    put("sampleRate", m.sampleRate);
    // Artwork is reduced to "cover" or "other bytes" so that the map stays readable. When the
    // cover passed in is empty, as in readsWhatCanBeRead, any artwork at all shows as "other
    // bytes" and fails the comparison.
    if (m.artwork)
        out.insert("artwork", *m.artwork == cover ? QStringLiteral("cover") : QStringLiteral("other bytes"));
    return out;
}

} // namespace

class TestTagParser : public QObject {
    Q_OBJECT

private:
    // One folder serves every test function. QTemporaryDir deletes it with its contents when the
    // test object is destroyed.
    QTemporaryDir _dir;
    QByteArray _cover;
    QString _coverPath;

    QString path(const QString& name) const { return _dir.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        _coverPath = path("cover.jpg");
        // makeCover writes the picture to _coverPath and returns its bytes. Empty bytes mean it
        // failed, and every test that uses the cover would then be meaningless.
        _cover = MediaTree::makeCover(_coverPath);
        QVERIFY(!_cover.isEmpty());
    }

    void readsFieldsPerFormat_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("metadata");
        QTest::addColumn<bool>("withCover");
        QTest::addColumn<QString>("comment"); // through TagLib: ffmpeg stores it under other names
        QTest::addColumn<QVariantMap>("expected");

        // Every file in this table is one second long at 44100 Hz, so these two fields belong to
        // each row's expected map.
        const QVariantMap base{{"duration", 1}, {"sampleRate", 44100}};
        // Copies base and adds the row's own fields; a key given in extra replaces the one in
        // base.
        auto with = [&base](QVariantMap extra) {
            QVariantMap m = base;
            m.insert(extra);
            return m;
        };

        // Shows how the raw values are normalised: "date=2019" becomes year 2019, "track=3/12" and
        // "disc=2/2" keep only the numbers before the slash, and TBPM becomes the double 128.0.
        QTest::newRow("mp3: key, tempo, composer, comment, cover")
            << "full.mp3"
            << QStringList{"title=Song", "artist=Band", "album=Record", "genre=Ambient", "date=2019",
                           "track=3/12", "disc=2/2",    "TBPM=128",     "TKEY=8A",       "composer=Writer"}
            << true << "hello"
            << with({{"title", "Song"},
                     {"artist", "Band"},
                     {"album", "Record"},
                     {"genre", "Ambient"},
                     {"year", 2019},
                     {"trackNumber", 3},
                     {"discNumber", 2},
                     {"tempo", 128.0},
                     {"trackKey", "8A"},
                     {"composer", "Writer"},
                     {"comment", "hello"},
                     {"artwork", "cover"}});
        // A tempo that does not parse as a number is left out rather than read as 0.
        QTest::newRow("mp3: tempo that is a word is absent")
            << "word.mp3" << QStringList{"TBPM=fast", "title=Word"} << false << QString()
            << with({{"title", "Word"}});
        QTest::newRow("mp3: fractional tempo")
            << "frac.mp3" << QStringList{"TBPM=127.5"} << false << QString() << with({{"tempo", 127.5}});
        QTest::newRow("mp3 without tags: zeros and empties are absent")
            << "bare.mp3" << QStringList{} << false << QString() << base;
        // TKEY and TBPM are written here as well, yet the expected map has neither: key and tempo
        // are read only from MP3.
        QTest::newRow("flac: composer and comment, never key or tempo")
            << "x.flac" << QStringList{"title=F", "COMPOSER=Bach", "DISCNUMBER=2/3", "TKEY=8A", "TBPM=128"}
            << true << "nice"
            << with({{"title", "F"},
                     {"composer", "Bach"},
                     {"comment", "nice"},
                     {"discNumber", 2},
                     {"artwork", "cover"}});
        QTest::newRow("ogg: composer and comment")
            << "y.ogg" << QStringList{"COMPOSER=Bach", "TKEY=8A"} << false << "nice"
            << with({{"composer", "Bach"}, {"comment", "nice"}});
        QTest::newRow("m4a: composer and comment, cover from covr")
            << "a.m4a" << QStringList{"title=M", "composer=Writer", "comment=hello"} << true << QString()
            << with({{"title", "M"}, {"composer", "Writer"}, {"comment", "hello"}, {"artwork", "cover"}});
        // withCover is false because ffmpeg cannot store this cover, so readsFieldsPerFormat adds
        // the picture through MediaTree::addPicture.
        QTest::newRow("wma: cover from WM/Picture") << "a.wma" << QStringList{"title=W"} << false << QString()
                                                    << with({{"title", "W"}, {"artwork", "cover"}});
        QTest::newRow("wav: properties only") << "a.wav" << QStringList{} << false << QString() << base;
        QTest::newRow("wav: tags of the INFO chunk")
            << "info.wav" << QStringList{"title=Info Title",    "artist=Info Artist", "album=Info Album",
                                         "genre=Jazz",          "date=2001",          "track=4",
                                         "comment=Info comment"}
            << false << QString()
            << with({{"title", "Info Title"},
                     {"artist", "Info Artist"},
                     {"album", "Info Album"},
                     {"genre", "Jazz"},
                     {"year", 2001},
                     {"trackNumber", 4},
                     {"comment", "Info comment"}});
    }

    void readsFieldsPerFormat() {
        QFETCH(QString, name);
        QFETCH(QStringList, metadata);
        QFETCH(bool, withCover);
        QFETCH(QString, comment);
        QFETCH(QVariantMap, expected);

        // ffmpeg stores an ASF cover as a video stream, so WMA gets its
        // WM/Picture through TagLib.
        const bool wma = name.endsWith(".wma");
        // A cover path is passed only when the row asks for one, and an empty QString means no
        // cover.
        QVERIFY(MediaTree::makeAudio(path(name), metadata, withCover ? _coverPath : QString()));
        if (wma)
            QVERIFY(MediaTree::addPicture(path(name), _cover));
        if (!comment.isEmpty())
            QVERIFY(MediaTree::setProperty(path(name), "COMMENT", comment));
        const std::optional<TrackTags> meta = parseTrackMeta(path(name));
        QVERIFY(meta);
        // fieldsOf leaves out the bit rate, so it is only checked to be present and positive, not
        // compared.
        QVERIFY2(meta->bitrate.value_or(0) > 0, "bit rate missing");
        QCOMPARE(fieldsOf(*meta, _cover), expected);
    }

    // A WAV may carry both chunks: the ID3v2 one wins where it has a value.
    void wavId3v2WinsOverInfo() {
        const QString wav = path("both.wav");
        QVERIFY(MediaTree::makeAudio(wav, {"title=Info Title", "artist=Info Artist"}));
        {
            // The ID3v2 chunk alone: the property interface would write both.
            TagLib::RIFF::WAV::File file(QFile::encodeName(wav).constData());
            file.ID3v2Tag()->setTitle("Id3 Title");
            // Saving only the ID3v2 tag with StripNone keeps the INFO chunk that makeAudio wrote.
            // After this the title differs between the two chunks and the artist exists only in
            // INFO.
            QVERIFY(file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone));
        }
        const std::optional<TrackTags> meta = parseTrackMeta(wav);
        QVERIFY(meta);
        QCOMPARE(meta->title, std::optional<QString>("Id3 Title"));
        // The artist comes from INFO, because the ID3v2 chunk has no value for it.
        QCOMPARE(meta->artist, std::optional<QString>("Info Artist"));
    }

    // The tags other programs write (here mutagen), in every format: the
    // composer and comment wherever the format keeps them, several values of
    // one field joined with "; ".
    void readsWhatOtherProgramsWrite_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariantMap>("expected");
        // What ID3v2 and MP4 tags hold alike.
        const QVariantMap id3{{"title", "Old Title"},
                              {"artist", "Old Artist"},
                              {"album", "Old Album"},
                              {"genre", "Old Genre"},
                              {"year", 2001},
                              {"trackNumber", 3},
                              {"composer", "Old Composer"},
                              {"comment", "Old comment"},
                              {"artwork", "cover"}};
        QVariantMap mp3 = id3;
        mp3.insert("tempo", 128.0);
        const QVariantMap xiph{{"title", "Old Title"},     {"artist", "Old First Artist; Old Second Artist"},
                               {"album", "Old Album"},     {"composer", "Old Composer"},
                               {"comment", "Old comment"}, {"artwork", "cover"}};
        QVariantMap flac = xiph;
        flac.insert({{"genre", "Old Genre"}, {"year", 2001}, {"trackNumber", 3}});
        QTest::newRow("mp3") << "mp3" << mp3;
        QTest::newRow("aiff: the id3 chunk, no tempo outside mp3") << "aiff" << id3;
        QTest::newRow("wav: the id3 chunk wins over info") << "wav" << id3;
        QTest::newRow("flac") << "flac" << flac;
        QTest::newRow("ogg") << "ogg" << xiph;
        QTest::newRow("opus") << "opus" << xiph;
        QTest::newRow("m4a") << "m4a" << id3;
        QTest::newRow("wma") << "wma"
                             << QVariantMap{{"title", "Old Title"},
                                            {"artist", "Old Artist"},
                                            {"album", "Old Album"},
                                            {"composer", "Old Composer"},
                                            {"comment", "Old comment"}};
    }
    void readsWhatOtherProgramsWrite() {
        QFETCH(QString, kind);
        QFETCH(QVariantMap, expected);
        // Skips nothing: without a python that has mutagen, every row fails with this message.
        QVERIFY2(!MutagenTool::python().isEmpty(), "python3-mutagen is needed");
        const QString file = path("other." + kind);
        QStringList args{"-f", "lavfi", "-i", "sine=d=1"};
        // Version 0 keeps ffmpeg from writing an ID3v2 tag of its own, so whatever is read was
        // written by mutagen.
        if (kind == "mp3")
            args << "-id3v2_version"
                 << "0"; // the tag is mutagen's alone
        else if (kind == "ogg")
            args << "-c:a"
                 << "libvorbis";
        else if (kind == "wma")
            args << "-c:a"
                 << "wmav2";
        QVERIFY(MediaTree::ffmpeg(args << file));
        const QString png = path("other-cover.png");
        // A blue PNG of 8x4 pixels made here, which MutagenTool embeds as the cover and fieldsOf
        // later compares against.
        QVERIFY(MediaTree::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=8x4", "-frames:v", "1", png}));
        QVERIFY(MutagenTool::addTags(kind, file, png));
        const std::optional<TrackTags> meta = parseTrackMeta(file);
        QVERIFY(meta);
        QVariantMap got = fieldsOf(*meta, MediaTree::readBytes(png));
        // Only the tags are compared, since the expected maps list no audio properties.
        for (const char* property : {"duration", "sampleRate"})
            got.remove(property);
        QCOMPARE(got, expected);
    }

    // Files whose tags another reader reads although the tag reader stumbles:
    // a bad frame costs that frame only, an unexpected block or a cut-off
    // file no more than FFmpeg cannot read either; INFO text in Latin-1.
    void readsWhatCanBeRead_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QVariantMap>("expected");
        const QVariantMap three{{"title", "Some Title"},
                                {"artist", "Some Artist"},
                                {"album", "Some Album"},
                                {"duration", 1},
                                {"sampleRate", 44100}};
        QTest::newRow("flac with an empty metadata block") << "block.flac"
                                                           << "empty block" << three;
        QTest::newRow("mp3 whose first frame is empty") << "first.mp3"
                                                        << "empty first frame" << three;
        QTest::newRow("mp3 with an empty frame among others") << "among.mp3"
                                                              << "empty middle frame" << three;
        QTest::newRow("m4a cut off inside its tags")
            << "cut.m4a"
            << "cut before the artist"
            << QVariantMap{{"title", "Some Title"}, {"duration", 1}, {"sampleRate", 44100}};
        QTest::newRow("wav with info in latin-1") << "latin.wav"
                                                  << "latin-1"
                                                  << QVariantMap{{"title", "Café Noir"},
                                                                 {"artist", "Björk"},
                                                                 {"album", "Some Album"},
                                                                 {"duration", 1},
                                                                 {"sampleRate", 44100}};
    }
    void readsWhatCanBeRead() {
        QFETCH(QString, name);
        QFETCH(QString, damage);
        QFETCH(QVariantMap, expected);
        const QString file = path(name);
        const QStringList tags{"title=Some Title", "artist=Some Artist", "album=Some Album"};
        // ffmpeg writes no ID3 tag here; prependId3v23 then puts a hand-built ID3v2.3 tag with a
        // POPM frame that has an empty body in front of the audio.
        if (damage.startsWith("empty") && name.endsWith(".mp3")) {
            QVERIFY(MediaTree::ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-id3v2_version", "0", file}));
            const QPair<QByteArray, QByteArray> empty{"POPM", {}};
            QList<QPair<QByteArray, QByteArray>> frames{{"TIT2", MediaTree::id3TextBody("Some Title")},
                                                        {"TPE1", MediaTree::id3TextBody("Some Artist")},
                                                        {"TALB", MediaTree::id3TextBody("Some Album")}};
            // Index 0 puts the empty frame before TIT2, while index 1 puts it between TIT2 and
            // TPE1.
            frames.insert(damage == "empty first frame" ? 0 : 1, empty);
            QVERIFY(MediaTree::prependId3v23(file, frames));
        } else if (damage == "latin-1") {
            // ASCII names first, then each é and ö is swapped in as one Latin-1 byte (0xE9, 0xF6).
            // Each replacement keeps the byte length, so the chunk sizes in the file stay right.
            QVERIFY(MediaTree::makeAudio(file, {"title=Cafe Noir", "artist=Bjork", "album=Some Album"}));
            QByteArray bytes = MediaTree::readBytes(file);
            bytes.replace("Cafe Noir", "Caf\xe9 Noir").replace("Bjork", "Bj\xf6rk");
            QVERIFY(MediaTree::writeBytes(file, bytes));
        } else {
            QVERIFY(MediaTree::makeAudio(file, tags));
            if (damage == "empty block") {
                QVERIFY(MediaTree::insertEmptyFlacBlock(file));
            } else {
                const QByteArray bytes = MediaTree::readBytes(file);
                // Finds the last ©ART atom in the m4a.
                const qsizetype artist = bytes.lastIndexOf("\xa9"
                                                           "ART");
                // This confirms the atom lies after the start of the moov box, i.e. among the
                // tags.
                QVERIFY(artist > bytes.lastIndexOf("moov"));
                // The four bytes before an atom's name are its size, so keeping artist - 4 bytes
                // ends the file just before the artist atom. The title before it survives, but the
                // artist and album do not.
                QVERIFY(MediaTree::writeBytes(file, bytes.left(artist - 4)));
            }
        }
        const std::optional<TrackTags> meta = parseTrackMeta(file);
        QVERIFY(meta);
        // No file here has a cover, so an empty cover is passed; any artwork found would show as
        // "other bytes" and fail.
        QCOMPARE(fieldsOf(*meta, QByteArray()), expected);
    }

    void oggPictureBlock() {
        const QString file = path("pic.ogg");
        QVERIFY(MediaTree::makeAudio(file));
        QVERIFY(MediaTree::addPicture(file, _cover));
        const auto meta = parseTrackMeta(file);
        QVERIFY(meta);
        QCOMPARE(meta->artwork.value_or(QByteArray()), _cover);
    }

    void oversizedCoverIsDropped() {
        // A valid picture block just above the cap.
        const QString file = path("huge.ogg");
        QVERIFY(MediaTree::makeAudio(file));
        QByteArray huge = _cover;
        // Zero bytes pad the cover to exactly maxArtworkBytes + 1 bytes, one more than the cap
        // allows.
        huge.append(QByteArray(TrackTags::maxArtworkBytes + 1 - huge.size(), '\0'));
        QVERIFY(MediaTree::addPicture(file, huge));
        const auto meta = parseTrackMeta(file);
        QVERIFY(meta);
        QVERIFY(!meta->artwork);
        // Dropping the cover still returns the other fields; the file as a whole is not rejected.
        QCOMPARE(meta->duration, std::optional<int>(1));
    }

    void unreadableFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Covers a wrong extension for the content, a file of zero bytes and an extension no
        // format claims; parseTrackMeta must return no value for each.
        QTest::newRow("text named flac") << "notes.flac" << QByteArray("just some words\n");
        QTest::newRow("empty mp3") << "empty.mp3" << QByteArray();
        QTest::newRow("unknown extension") << "a.xyz" << QByteArray(4096, 'a');
    }

    void unreadableFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QVERIFY(MediaTree::writeBytes(path(name), bytes));
        QVERIFY(!parseTrackMeta(path(name)));
    }

    void missingFile() { QVERIFY(!parseTrackMeta(path("nowhere.mp3"))); }

    // Opening a FIFO waits for a writer: the worker would hang on it for
    // good. It is no media file, and nothing waits.
    void fifoIsNotOpened() {
        const QByteArray fifo = QFile::encodeName(path("x.flac"));
        // Any file already at this path is removed, so that mkfifo does not fail because the name
        // exists.
        QFile::remove(path("x.flac"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // The parse runs on a pool thread, so a blocking open cannot freeze the test thread; the
        // test only polls it.
        QFuture<bool> read = QtConcurrent::run([this] { return parseTrackMeta(path("x.flac")).has_value(); });
        QDeadlineTimer deadline(3000);
        while (!read.isFinished() && !deadline.hasExpired())
            QThread::msleep(10);
        // The result is taken before the release loop below, so a reader that was unblocked late
        // cannot make the test pass.
        const bool finished = read.isFinished();
        // A reader still waiting is let go: it sees the end at once (as
        // often as it opens the FIFO again).
        while (!read.isFinished()) {
            // With O_NONBLOCK a write-only open fails while no reader is waiting, so the loop
            // retries every 5 ms until the reader has finished.
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            QThread::msleep(5);
        }
        QVERIFY2(finished, "the parser waited on the FIFO");
        QVERIFY(!read.result());
    }

    void workerAnswersEachRequestWithItsOwnFile() {
        QStringList files;
        for (int i = 0; i < 6; ++i) {
            files << path(QStringLiteral("w%1.mp3").arg(i));
            QVERIFY(MediaTree::makeAudio(files.last(), {QStringLiteral("title=T%1").arg(i)}));
        }
        // The missing file sits at index 3, so the answers are expected in request order with
        // "empty" in fourth place.
        files.insert(3, path("nowhere.mp3"));

        TagParseWorker worker;
        QStringList titles;
        int finished = 0;
        // All requests are in flight before the first answer comes back.
        for (const QString& f : files) {
            // Each coroutine runs until its co_await and then suspends. The file name is copied by
            // value, while titles and finished are references that stay valid because the test
            // waits for every answer.
            [](TagParseWorker& w, QString f, QStringList& titles, int& finished) -> QCoro::Task<> {
                const auto meta = co_await w.parse(f);
                titles << (meta ? meta->title.value_or("?") : QStringLiteral("empty"));
                ++finished;
            }(worker, f, titles, finished);
        }
        // Right after the loop, none of the seven requests has been answered yet.
        QCOMPARE(worker.pendingCount(), files.size());
        // QTRY_COMPARE spins the event loop, and that is where the answers are delivered.
        QTRY_COMPARE(finished, files.size());
        QCOMPARE(titles, (QStringList{"T0", "T1", "T2", "empty", "T3", "T4", "T5"}));
        QCOMPARE(worker.pendingCount(), 0);
    }

    void disposedWorkerNeverAnswers() {
        const QString file = path("d.mp3");
        QVERIFY(MediaTree::makeAudio(file, {"title=D"}));
        TagParseWorker worker;
        int answered = 0;
        for (int i = 0; i < 20; ++i) {
            [](TagParseWorker& w, QString f, int& answered) -> QCoro::Task<> {
                co_await w.parse(f);
                ++answered;
            }(worker, file, answered);
        }
        // dispose runs while all twenty requests are still waiting. The 200 ms wait then processes
        // events, showing that none of the coroutines resumes after that.
        worker.dispose();
        QVERIFY(worker.isDisposed());
        QTest::qWait(200);
        QCOMPARE(answered, 0);
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestTagParser)
#include "test_tag_parser.moc"
