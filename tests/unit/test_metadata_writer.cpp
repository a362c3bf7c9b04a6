// The tag writer on real files made at test time by ffmpeg and tagged by an
// independent writer (mutagen, which also reads them back): what an edit
// changes and what it leaves alone, what it refuses and why, and what is left
// on disk when the writer's process is killed in the middle of a write.

#include "library/database.h"
#include "library/library_service.h"
#include "media_fixtures.h"
#include "media_tree.h"
#include "mutagen_tool.h"
#include "tags/metadata_writer_service.h"
#include "tags/tag_file_writer.h"
#include "tags/tag_parser.h"
#include "test_env.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using Sonavell::WriteStatus;

// Lets WriteStatus serve as a data column and a QCOMPARE value in the data-driven tests.
Q_DECLARE_METATYPE(WriteStatus)

namespace {

// Looked up once, and only in /usr/bin and /usr/local/bin; an empty result stops the run in
// initTestCase.
QString realFfmpeg() {
    static const QString path = QStandardPaths::findExecutable("ffmpeg", {"/usr/bin", "/usr/local/bin"});
    return path;
}

QString md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The decoded audio's checksum, by ffmpeg.
QString md5OfAudio(const QString& path) {
    QProcess p;
    // Maps only the audio streams into ffmpeg's md5 muxer, so tags and pictures do not affect the
    // checksum. A failed run gives an empty string, which callers reject.
    p.start(realFfmpeg(), {"-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}

// File entries only, sorted by name, so a test can compare against an exact list and spot any
// leftover temporary file.
QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// An image of `w` x `h` in one colour, by ffmpeg ("png" or "jpg").
QByteArray picture(const QString& dir, const QString& colour, int w, int h, const QString& ext) {
    const QString path = dir + "/picture." + ext;
    // The lavfi colour source renders a single frame, and the extension picks the encoder.
    if (!MediaFixtures::runFfmpeg({"-f", "lavfi", "-i",
                                   QStringLiteral("color=c=%1:s=%2x%3").arg(colour).arg(w).arg(h),
                                   "-frames:v", "1", path}))
        return {};
    const QByteArray bytes = MediaTree::readBytes(path);
    // The file is removed so the caller's folder holds only what the test puts there; a failed run
    // gives an empty array.
    QFile::remove(path);
    return bytes;
}

// Two seconds of tone in `kind`'s format, by ffmpeg, with the old tags of
// that kind added by mutagen (see MutagenTool::addTags). "mp3 without xing"
// is an MP3 with no Xing or LAME header, as many encoders write them.
QString taggedFixture(const QString& dir, const QString& kind, const QString& coverFile) {
    // "mp3 without xing" is tagged as mp3 but encoded with write_xing 0.
    const bool noXing = kind == QLatin1String("mp3 without xing");
    const QString tagKind = noXing ? QStringLiteral("mp3") : kind;
    const QString path = dir + "/song." + tagKind;
    QStringList args{"-f", "lavfi", "-i", "sine=f=440:d=2"};
    // For mp3, id3v2_version 0 keeps ffmpeg from writing an ID3v2 tag, so the tags mutagen adds
    // are the only ones. For wav, the -metadata values become an INFO chunk beside mutagen's ID3
    // tag, which the artist row expects to be edited too.
    if (tagKind == "mp3")
        args << "-c:a"
             << "libmp3lame"
             << "-id3v2_version"
             << "0"
             << "-write_xing" << (noXing ? "0" : "1");
    else if (tagKind == "aiff")
        args << "-c:a"
             << "pcm_s16be";
    else if (tagKind == "wav")
        args << "-c:a"
             << "pcm_s16le"
             << "-metadata"
             << "title=Old Info Title"
             << "-metadata"
             << "artist=Old Info Artist"
             << "-metadata"
             << "comment=Old info comment";
    else if (tagKind == "ogg")
        args << "-c:a"
             << "libvorbis";
    else if (tagKind == "opus")
        args << "-c:a"
             << "libopus";
    else if (tagKind == "m4a")
        args << "-c:a"
             << "aac";
    else if (tagKind == "wma")
        args << "-c:a"
             << "wmav2";
    args << path;
    // Either step failing gives an empty path, which the caller rejects.
    if (!MediaFixtures::runFfmpeg(args) || !MutagenTool::addTags(tagKind, path, coverFile))
        return {};
    return path;
}

// A one-second tone with a few old tags, by ffmpeg alone.
QString plainSong(const QString& dir, const QString& name) {
    const QString path = dir + "/" + name;
    // extOf lowercases, so "song.MP3" gives ".mp3" and the mp3 muxer.
    const QString ext = MetadataWriterService::extOf(path);
    QStringList args{"-f", "lavfi", "-i", "sine=f=440:d=1"};
    if (ext == ".opus")
        args << "-c:a"
             << "libopus";
    // The container is named explicitly: ".aiff" gives aiff, ".m4a" ipod, ".wma" asf, and anything
    // else its extension without the dot, e.g. ".flac" gives flac.
    args << "-metadata"
         << "title=Old Title"
         << "-metadata"
         << "artist=Old Artist"
         << "-metadata"
         << "genre=Old Genre"
         << "-f"
         << (ext == ".aiff"  ? "aiff"
             : ext == ".m4a" ? "ipod"
             : ext == ".wma" ? "asf"
                             : ext.mid(1))
         << path;
    // Empty path on failure.
    return MediaFixtures::runFfmpeg(args) ? path : QString();
}

// Touches every field the writer knows. Text fields hold non-ASCII letters and punctuation, and
// year, track and disc are numbers. The genre is null, which asks for it to be cleared, so it
// reads back empty.
TagMap fullEdit() {
    return {{"title", QString("Neue Straße")},
            {"artist", QString("Simon & Garfunkel")},
            {"album", QString("Bridge")},
            {"genre", QVariant()},
            {"year", 1970},
            {"trackNumber", 3},
            {"discNumber", 2},
            {"composer", QString("Paul Simon")},
            {"comment", QString("a + b")}};
}

// What the library's import reads of one field.
QString readField(const TrackTags& t, const QString& field) {
    // Missing optional values read as an empty string, so a cleared field compares equal to an
    // empty expected value.
    auto s = [](const std::optional<QString>& v) { return v.value_or(QString()); };
    auto n = [](const std::optional<int>& v) { return v ? QString::number(*v) : QString(); };
    if (field == "title")
        return s(t.title);
    if (field == "artist")
        return s(t.artist);
    if (field == "album")
        return s(t.album);
    if (field == "genre")
        return s(t.genre);
    if (field == "composer")
        return s(t.composer);
    if (field == "comment")
        return s(t.comment);
    if (field == "year")
        return n(t.year);
    if (field == "trackNumber")
        return n(t.trackNumber);
    if (field == "discNumber")
        return n(t.discNumber);
    // An unknown field name yields "?", which no expected value matches.
    return QStringLiteral("?");
}

WriteResult writeThroughTheService(const QString& path, const TagMap& tags, std::optional<QByteArray> artwork,
                                   bool artworkPresent) {
    // Goes through the service's worker, as the player does: it waits for the coroutine, then
    // disposes the worker before the service leaves scope.
    MetadataWriterService writer(realFfmpeg());
    const WriteResult result = QCoro::waitFor(writer.writeTags(path, tags, artwork, artworkPresent));
    writer.dispose();
    return result;
}

// Status name, message and reason on one line, for failure output.
QString describe(const WriteResult& r) {
    return Sonavell::Enums::valueName(r.status) + ": " + r.message.value_or(QString()) + " / " +
           r.reason.value_or(QString());
}

// Processes still running (not zombies) whose command line names `text`.
QList<qint64> processesNaming(const QString& text) {
    // Scans /proc for live processes other than this test whose command line contains text.
    // killedWrite passes the per-row folder, whose path shows up in the command line of any
    // process working on its files.
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        QFile stat("/proc/" + entry + "/stat"), cmdline("/proc/" + entry + "/cmdline");
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray state = stat.readAll();
        // The command name in stat is in parentheses and may itself contain ")" or spaces, so the
        // last ")" marks its end. The state letter follows after ") ", and "Z" marks a zombie,
        // which has already exited and is skipped.
        const qsizetype close = state.lastIndexOf(')');
        if (close < 0 || state.mid(close + 2, 1) == "Z")
            continue;
        // cmdline holds the NUL-separated arguments, so a byte search for the encoded text finds
        // it in any of them.
        if (cmdline.readAll().contains(QFile::encodeName(text)))
            found << pid;
    }
    return found;
}

// The children of `parent` named ffmpeg.
QList<qint64> ffmpegChildrenOf(qint64 parent) {
    // Finds processes whose command name is exactly ffmpeg and whose parent is parent.
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < 0 || line.mid(open + 1, close - open - 1) != "ffmpeg")
            continue;
        // After ") " the fields are the state and then the parent id, so for "123 (ffmpeg) S 456
        // …" rest[1] is "456".
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == parent)
            found << entry.toLongLong();
    }
    return found;
}

// The child: writes one new title through the writer service, as the player
// does, and says so when it is done.
int runWriteChild(const QString& path, const QString& ffmpeg) {
    // The child-process side of killedWrite. It writes the title "Killed Edit" with no artwork
    // change through the service, then prints "written " and the status name. The parent compares
    // that line with "written ok".
    MetadataWriterService writer(ffmpeg);
    const TagMap tags{{QStringLiteral("title"), QStringLiteral("Killed Edit")}};
    const WriteResult result = QCoro::waitFor(writer.writeTags(path, tags, std::nullopt, false));
    std::printf("written %s\n", qPrintable(Sonavell::Enums::valueName(result.status)));
    // Flushed before returning so the line reaches the pipe even if the process is killed right
    // after printing.
    std::fflush(stdout);
    return 0;
}

} // namespace

// Shared fixtures live in _work for the whole run: the old cover every tagged fixture carries and
// the new cover that cover edits write.
class TestMetadataWriter : public QObject {
    Q_OBJECT

    QTemporaryDir _work;
    QString _coverFile; // the fixtures' old cover, an 8 x 4 PNG
    QByteArray _newCover;

private slots:
    void initTestCase() {
        // Both external tools are needed before any fixture can be made.
        QVERIFY2(!realFfmpeg().isEmpty(), "ffmpeg is needed");
        QVERIFY2(!MutagenTool::python().isEmpty(), "python3-mutagen is needed");
        _coverFile = _work.filePath("old-cover.png");
        QVERIFY(MediaTree::writeBytes(_coverFile, picture(_work.path(), "green", 8, 4, "png")));
        // The table expects this image as image/jpeg, with its md5 in place of {cover}.
        _newCover = picture(_work.path(), "red", 12, 6, "jpg");
        QVERIFY(!_newCover.isEmpty());
    }

    // One field (or the cover) edited in each kind of file other programs
    // write: mutagen finds that field changed and every other frame, atom,
    // chunk, comment, value and picture as it was; the decoded audio is the
    // same; the library's import reads back what was written.
    void editChangesOnlyWhatWasEdited_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("field"); // "cover" for a new cover, "no cover" to remove it
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("changes"); // mutagen key=values ("|" between), "{cover}" the new one
        // The form mutagen's dump gives a picture: MIME type and picture details, then {cover},
        // which is replaced by the new cover's md5 before comparing.
        const QString cover = "image/jpeg 3 front {cover}";
        QTest::newRow("aiff with id3 and a cover: genre") << "aiff"
                                                          << "genre"
                                                          << "Jazz" << QStringList{"TCON=Jazz"};
        QTest::newRow("mp3 without a xing or lame header: title")
            << "mp3 without xing"
            << "title"
            << "New Title" << QStringList{"TIT2=New Title"};
        QTest::newRow("mp3 with COMM, TXXX and APIC: the comment stays COMM")
            << "mp3"
            << "comment"
            << "New comment" << QStringList{"COMM::eng=New comment"};
        QTest::newRow("flac with two artists, extra fields and a picture: album")
            << "flac"
            << "album"
            << "New Album" << QStringList{"vc:ALBUM=New Album"};
        QTest::newRow("ogg vorbis: the comment stays COMMENT")
            << "ogg"
            << "comment"
            << "New comment" << QStringList{"vc:COMMENT=New comment"};
        QTest::newRow("opus: track number") << "opus"
                                            << "trackNumber"
                                            << "4" << QStringList{"vc:TRACKNUMBER=4"};
        QTest::newRow("m4a with tmpo, composer, comment and covr: composer")
            << "m4a"
            << "composer"
            << "New Composer" << QStringList{"\u00a9wrt=New Composer"};
        // The fixture's track number carries a total of 12; writing 5 keeps it, so trkn reads
        // 5/12.
        QTest::newRow("m4a: track number keeps its total") << "m4a"
                                                           << "trackNumber"
                                                           << "5" << QStringList{"trkn=5/12"};
        // Both the ID3 TPE1 frame and the INFO IART entry must carry the new artist.
        QTest::newRow("wav with id3 (a picture) and info: artist in both")
            << "wav"
            << "artist"
            << "New Artist" << QStringList{"TPE1=New Artist", "INFO:IART=New Artist"};
        QTest::newRow("wma with lyrics, cd identifier and encoding time: year")
            << "wma"
            << "year"
            << "1999" << QStringList{"WM/Year=ASFUnicodeAttribute 1999"};
        QTest::newRow("mp3: new cover") << "mp3"
                                        << "cover"
                                        << "" << QStringList{"APIC:front=" + cover};
        QTest::newRow("flac: new cover") << "flac"
                                         << "cover"
                                         << "" << QStringList{"picture=" + cover};
        QTest::newRow("opus: new cover") << "opus"
                                         << "cover"
                                         << "" << QStringList{"picture=" + cover};
        // m4a's covr key has a form of its own rather than the cover string above.
        QTest::newRow("m4a: new cover") << "m4a"
                                        << "cover"
                                        << "" << QStringList{"covr=cover 13 {cover}"};
        QTest::newRow("wav: new cover") << "wav"
                                        << "cover"
                                        << "" << QStringList{"APIC:front=" + cover};
        // An empty value after "=" removes the key from the expected dump.
        QTest::newRow("mp3: cover removed") << "mp3"
                                            << "no cover"
                                            << "" << QStringList{"APIC:front="};
        QTest::newRow("ogg: cover removed") << "ogg"
                                            << "no cover"
                                            << "" << QStringList{"picture="};
    }
    void editChangesOnlyWhatWasEdited() {
        QFETCH(QString, kind);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QStringList, changes);
        QTemporaryDir dir;
        const QString path = taggedFixture(dir.path(), kind, _coverFile);
        QVERIFY(!path.isEmpty());
        // Confirms ffmpeg really left out the header: none of its marker strings appear in the
        // first 16 KiB.
        if (kind == "mp3 without xing") {
            const QByteArray head = MediaTree::readBytes(path).left(16384);
            QVERIFY(!head.contains("Xing") && !head.contains("Info") && !head.contains("LAME"));
        }
        const QJsonObject before = MutagenTool::dump(path);
        // At least one of these keys must appear, which checks that mutagen's tags are present
        // before the edit.
        QVERIFY(before.contains("vendor") || before.contains("id3 version") || before.contains("\u00a9nam") ||
                before.contains("Title"));
        const QString sum = md5OfAudio(path);
        QVERIFY(!sum.isEmpty());

        // Both cover rows mark the artwork as part of the edit, but only "cover" sends bytes, so
        // "no cover" asks for the picture to be removed.
        const bool coverEdit = field == "cover" || field == "no cover";
        TagMap tags;
        if (!coverEdit)
            tags.append({field, value});
        const std::optional<QByteArray> artwork = field == "cover" ? std::optional(_newCover) : std::nullopt;
        const WriteResult result = writeThroughTheService(path, tags, artwork, coverEdit);
        QVERIFY2(result.status == WriteStatus::ok, qPrintable(describe(result)));

        // The expected dump is the earlier one with only the row's keys changed. For example,
        // "vc:ALBUM=New Album" sets that key to ["New Album"], "a|b" would give two values, and
        // "APIC:front=" drops the key.
        QJsonObject expected = before;
        for (const QString& change : changes) {
            const QString key = change.section('=', 0, 0);
            const QString values = change.section('=', 1).replace("{cover}", md5Hex(_newCover));
            if (values.isEmpty())
                expected.remove(key);
            else
                expected[key] = QJsonArray::fromStringList(values.split('|'));
        }
        // Compared as JSON text so a failure shows both full dumps.
        QCOMPARE(QString::fromUtf8(QJsonDocument(MutagenTool::dump(path)).toJson()),
                 QString::fromUtf8(QJsonDocument(expected).toJson()));
        // The decoded audio checksum must be unchanged by the edit.
        QCOMPARE(md5OfAudio(path), sum);
        // Only the edited file may remain, with no temporary copies or backups.
        QCOMPARE(filesIn(dir.path()), QStringList{QFileInfo(path).fileName()});

        // The library's own reader must see the edit too.
        const std::optional<TrackTags> reread = parseTrackMeta(path);
        QVERIFY(reread);
        if (field == "cover")
            QCOMPARE(reread->artwork.value_or(QByteArray()), _newCover);
        else if (field == "no cover")
            QVERIFY(!reread->artwork);
        else
            QCOMPARE(readField(*reread, field), value);
    }

    // Every field of every writable format, written and read back by the
    // import's reader; a cover-only edit leaves the tags alone (covers of the
    // other formats are in the table above).
    void everyFieldOfEveryFormat_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cover");
        // song.MP3 checks that an upper-case extension is written like its lower-case form.
        for (const char* name : {"song.mp3", "song.flac", "song.m4a", "song.ogg", "song.opus", "song.wav",
                                 "song.aiff", "song.wma", "song.MP3"})
            QTest::addRow("%s tags", name) << QString::fromLatin1(name) << false;
        // Cover-only rows for three formats the table above never gives a new cover.
        for (const char* name : {"song.ogg", "song.aiff", "song.wma"})
            QTest::addRow("%s cover", name) << QString::fromLatin1(name) << true;
    }
    void everyFieldOfEveryFormat() {
        QFETCH(QString, name);
        QFETCH(bool, cover);
        QTemporaryDir dir;
        const QString path = plainSong(dir.path(), name);
        QVERIFY(!path.isEmpty());
        // TagFileWriter is called directly here, without the service's worker.
        TagFileWriter writer;
        // Built from the ffmpeg path, the file, the tags (none for a cover row), the artwork set
        // below, and the cover flag.
        TagWriteRequest request{realFfmpeg(), path, cover ? TagMap{} : fullEdit(), std::nullopt, cover};
        if (cover)
            request.artwork = _newCover;
        const WriteResult result = writer.write(request);
        QVERIFY2(result.status == WriteStatus::ok, qPrintable(describe(result)));
        QCOMPARE(filesIn(dir.path()), QStringList{name});
        const std::optional<TrackTags> tags = parseTrackMeta(path);
        QVERIFY(tags);
        if (cover) {
            QCOMPARE(tags->artwork.value_or(QByteArray()), _newCover);
            // plainSong's title is still there, so the cover-only edit left the tags alone.
            QCOMPARE(tags->title, std::optional<QString>("Old Title"));
            return;
        }
        for (const auto& [field, value] : fullEdit())
            QCOMPARE(readField(*tags, field), value.isNull() ? QString() : value.toString());
    }

    // Files the tag writer cannot edit without losing something: nothing is
    // written, and the result says why.
    void refusedEdits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");
        // The message names the fields whose frames follow the unreadable one in the tag built
        // below.
        QTest::newRow("an id3 frame the tag writer cannot read, before others")
            << "bad-frame.mp3" << WriteReasons::otherTagsWouldChange()
            << "other tags would change: artist, album";
        // The flac row is refused with the cannotWrite reason and the tag reader's message.
        QTest::newRow("a flac metadata block the tag writer does not expect")
            << "odd-block.flac" << WriteReasons::cannotWrite() << "the tag reader cannot open the file";
    }
    void refusedEdits() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // An MP3 without a tag of its own, so the one put before it is the only one.
        QVERIFY(MediaFixtures::runFfmpeg(
            {"-f", "lavfi", "-i", "sine=d=1", "-id3v2_version", "0", "-metadata", "title=Odd Block", path}));
        // The mp3 gets an ID3v2.3 tag whose empty POPM frame sits between the title and the artist
        // and album frames; the flac gets an empty metadata block instead.
        if (name.endsWith(".mp3"))
            QVERIFY(MediaTree::prependId3v23(path, {{"TIT2", MediaTree::id3TextBody("Bad Frame Title")},
                                                    {"POPM", {}},
                                                    {"TPE1", MediaTree::id3TextBody("Bad Frame Artist")},
                                                    {"TALB", MediaTree::id3TextBody("Bad Frame Album")}}));
        else
            QVERIFY(MediaTree::insertEmptyFlacBlock(path));
        // The whole file is kept to prove a refused edit changes no byte.
        const QByteArray before = MediaTree::readBytes(path);
        const WriteResult result = writeThroughTheService(
            path, {{QStringLiteral("genre"), QStringLiteral("Jazz")}}, std::nullopt, false);
        // A refusal has the status failed, and both the reason and the readable message are
        // checked exactly.
        QCOMPARE(result.status, WriteStatus::failed);
        QCOMPARE(result.reason.value_or(QString()), reason);
        QCOMPARE(result.message.value_or(QString()), message);
        QCOMPARE(MediaTree::readBytes(path), before);
        QCOMPARE(filesIn(dir.path()), QStringList{name});
    }

    void missingUnwritableAndUnusable() {
        QTemporaryDir dir;
        TagFileWriter writer;
        // A path that does not exist gives missing, with the matching reason.
        const WriteResult missing =
            writer.write({realFfmpeg(), dir.filePath("gone.mp3"), fullEdit(), {}, false});
        QCOMPARE(missing.status, WriteStatus::missing);
        QCOMPARE(missing.reason.value_or(QString()), WriteReasons::missing());
        const QString path = plainSong(dir.path(), "song.mp3");
        // No FFmpeg: the source checksum cannot be computed, nothing is written.
        QCOMPARE(writer.write({dir.filePath("no-such-ffmpeg"), path, fullEdit(), {}, false}).status,
                 WriteStatus::dbOnly);
        // The file still holds plainSong's title.
        QCOMPARE(parseTrackMeta(path)->title, std::optional<QString>("Old Title"));
        // root ignores file permissions, so the read-only case runs only for other users.
        if (geteuid() != 0) {
            // Owner read only, so the file cannot be opened for writing and the status is
            // readOnly.
            QFile::setPermissions(path, QFile::ReadOwner);
            QCOMPARE(writer.write({realFfmpeg(), path, fullEdit(), {}, false}).status, WriteStatus::readOnly);
        }
    }

    void symbolicLinkIsWrittenThrough() {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("music"));
        const QString target = plainSong(dir.filePath("music"), "song.flac");
        const QString link = dir.filePath("link.flac");
        QVERIFY(QFile::link(target, link));
        TagFileWriter writer;
        QCOMPARE(writer.write({realFfmpeg(), link, fullEdit(), {}, false}).status, WriteStatus::ok);
        // The link is still a link afterwards, so the write went to its target rather than
        // replacing the link with a file.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(parseTrackMeta(target)->title, std::optional<QString>("Neue Straße"));
        // No leftovers beside the target either.
        QCOMPARE(filesIn(dir.filePath("music")), QStringList{"song.flac"});
    }

    void permissionsAreKept() {
        QTemporaryDir dir;
        const QString path = plainSong(dir.path(), "song.mp3");
        // The mode is set to 0640 beforehand and must come back exactly, compared on the
        // permission bits only.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        TagFileWriter writer;
        QCOMPARE(writer.write({realFfmpeg(), path, fullEdit(), {}, false}).status, WriteStatus::ok);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0640));
    }

    // Leftovers of a write cut off while swapping, settled by the next write
    // (with the names earlier versions left, too).
    void leftoverBackup_data() {
        QTest::addColumn<QString>(
            "atPath"); // "none", "complete" (the new file) or "truncated" (a cut-off copy)
        QTest::newRow("backup beside a missing file is restored") << "none";
        QTest::newRow("backup beside the complete result is dropped") << "complete";
        QTest::newRow("backup beside a cut-off copy replaces it") << "truncated";
    }
    void leftoverBackup() {
        QFETCH(QString, atPath);
        QTemporaryDir dir;
        const QString path = plainSong(dir.path(), "song.flac");
        const QString sum = md5OfAudio(path);
        // .tagbak holds a complete copy of the original in every row.
        QVERIFY(QFile::copy(path, path + ".tagbak"));
        if (atPath == "none") {
            // In the "none" row only the backup is left.
            QVERIFY(QFile::remove(path));
        } else if (atPath == "truncated") {
            QFile f(path);
            // In the "truncated" row half the file remains, as when a copy is cut off.
            QVERIFY(f.resize(f.size() / 2));
        }
        // Empty files under the temporary names are made too; none of them may remain after the
        // write.
        for (const QString& leftover : {".tagtmp", ".tagtmp.flac", ".covertmp"})
            QFile(path + leftover).open(QIODevice::WriteOnly);

        TagFileWriter writer;
        // The write first settles the leftovers and then edits as usual.
        QCOMPARE(writer.write({realFfmpeg(), path, fullEdit(), {}, false}).status, WriteStatus::ok);
        // In each row the audio equals the original's, so the cut-off copy never became the source
        // of the edit.
        QCOMPARE(md5OfAudio(path), sum);
        QCOMPARE(parseTrackMeta(path)->title, std::optional<QString>("Neue Straße"));
        QCOMPARE(filesIn(dir.path()), QStringList{"song.flac"});
    }

    // A stub FFmpeg stands in for one audio check: it fails, lies or hangs
    // there and hands every other call to the real program.
    void stubbedSteps_data() {
        QTest::addColumn<int>("step"); // 1 the source's audio check, 2 the edited copy's
        QTest::addColumn<QByteArray>("behaviour");
        QTest::addColumn<WriteStatus>("status");
        QTest::addColumn<QString>("reason");
        // Step 2 prints a checksum that cannot match the source's, so the edit is refused as
        // changing the audio.
        QTest::newRow("edited copy's audio differs")
            << 2 << QByteArray("echo MD5=0000; exit 0") << WriteStatus::failed
            << WriteReasons::audioWouldChange();
        // A hang is cut off by the time-out and treated like a mismatch.
        QTest::newRow("edited copy's audio check hangs past its time-out")
            << 2 << QByteArray("exec sleep 30") << WriteStatus::failed << WriteReasons::audioWouldChange();
        // When the source's own checksum cannot be had, the file is left alone and the status is
        // dbOnly with no reason.
        QTest::newRow("source's audio check fails") << 1 << QByteArray("exit 1") << WriteStatus::dbOnly << "";
        QTest::newRow("source's audio check hangs past its time-out")
            << 1 << QByteArray("exec sleep 30") << WriteStatus::dbOnly << "";
    }
    void stubbedSteps() {
        QFETCH(int, step);
        QFETCH(QByteArray, behaviour);
        QFETCH(WriteStatus, status);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = plainSong(dir.path(), "song.mp3");
        const QByteArray before = MediaTree::readBytes(path);
        // The counter file lives in the test folder, so the expected listing includes "calls"; the
        // stub script is written by TestEnv outside it.
        const QString stub = stubFfmpeg(dir.filePath("calls"), step, behaviour);
        // Long enough for the real program's checks on a busy machine, short
        // enough that a hung check is given up well inside the bound below.
        TagFileWriter writer({}, TagWriteTimeouts{3000});
        QElapsedTimer timer;
        timer.start();
        const WriteResult result = writer.write({stub, path, fullEdit(), {}, false});
        QCOMPARE(result.status, status);
        QCOMPARE(result.reason.value_or(QString()), reason);
        // Under ten seconds although a hung step would sleep for 30, so the time-out did cut it
        // off.
        QVERIFY(timer.elapsed() < 10000);
        QCOMPARE(MediaTree::readBytes(path), before); // untouched
        QCOMPARE(filesIn(dir.path()), (QStringList{"calls", "song.mp3"}));
    }

    // The worker stopped while FFmpeg hangs at each check: the path still
    // holds a complete file, and the next write succeeds.
    void disposeDuringAStep_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("backupLeft");
        // With a .tagbak present, the first ffmpeg call checks that backup, so step 1 hangs during
        // recovery.
        QTest::newRow("recovery checksum") << 1 << true;
        // Without a backup, the first call is the source's checksum.
        QTest::newRow("source checksum") << 1 << false;
        QTest::newRow("result checksum") << 2 << false;
    }
    void disposeDuringAStep() {
        QFETCH(int, step);
        QFETCH(bool, backupLeft);
        QTemporaryDir dir;
        const QString path = plainSong(dir.path(), "song.m4a");
        const QString sum = md5OfAudio(path);
        if (backupLeft)
            QVERIFY(QFile::copy(path, path + ".tagbak"));
        const QString hung = dir.filePath("hung");
        // The stub writes its shell PID and then execs sleep, which keeps that PID, so the file
        // names the very process that must die.
        const QString stub =
            stubFfmpeg(dir.filePath("calls"), step, "echo $$ > '" + hung.toUtf8() + "'; exec sleep 60");

        // Held by pointer so it can be deleted after dispose, once the hang is confirmed.
        auto* service = new MetadataWriterService(stub);
        bool answered = false;
        // answered becomes true only if writeTags completes; dispose must abandon the pending
        // write rather than answer it.
        auto write = [&]() -> QCoro::Task<> {
            co_await service->writeTags(path, fullEdit(), std::nullopt, false);
            answered = true;
        };
        auto task = write();
        // Waits until the stub has reached the hanging step.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hung) && QFileInfo(hung).size() > 0, 10000);
        const qint64 pid = MediaTree::readBytes(hung).trimmed().toLongLong();
        QElapsedTimer timer;
        timer.start();
        // dispose must stop the worker within five seconds even though ffmpeg would sleep for
        // sixty.
        service->dispose();
        QVERIFY(timer.elapsed() < 5000);
        // A short wait lets a late answer arrive, should one be sent.
        QTest::qWait(50);
        QVERIFY(!answered);
        // kill with signal 0 only probes; a nonzero result means the process no longer exists.
        QVERIFY2(::kill(pid_t(pid), 0) != 0, "the hung FFmpeg was killed");
        delete service;

        // The file's audio is intact after the abandoned write.
        QCOMPARE(md5OfAudio(path), sum);
        QFile::remove(hung);
        QFile::remove(dir.filePath("calls"));
        // The temporary copy is not left behind; a .tagbak from the recovery row may be, and the
        // next write must settle it.
        QVERIFY2(!filesIn(dir.path()).contains("song.m4a.tagtmp"), qPrintable(filesIn(dir.path()).join(' ')));

        TagFileWriter writer;
        // A normal write afterwards succeeds and leaves only the file.
        QCOMPARE(writer.write({realFfmpeg(), path, fullEdit(), {}, false}).status, WriteStatus::ok);
        QCOMPARE(md5OfAudio(path), sum);
        QCOMPARE(filesIn(dir.path()), QStringList{"song.m4a"});
    }

    // The writer's process killed outright at several moments of a write that
    // takes a while (ten minutes of silence: a small file whose audio checks
    // run for more than half a second each): the path holds the original or
    // the whole new file, nothing beside it is taken for media by an import,
    // and no FFmpeg of the writer goes on running.
    void killedWrite_data() {
        QTest::addColumn<QString>(
            "moment"); // "check N" (the N-th audio check runs), "copy" or a share of the write
        QTest::newRow("during the source's audio check") << "check 1";
        QTest::newRow("once the edited copy is beside the file") << "copy";
        QTest::newRow("during the edited copy's audio check") << "check 2";
        // Fractions of _writeMs, the duration measured for a whole write.
        QTest::newRow("at a third of the write") << "0.3";
        QTest::newRow("at two thirds of the write") << "0.7";
        // The moment after both audio checks have run, while none is running.
        QTest::newRow("after the audio checks, while the copy takes the file's place") << "swap";
    }
    void killedWrite() {
        QFETCH(QString, moment);
        // Built once for all rows. A 600 s silent FLAC titled "Before" is made, then a complete
        // write in a child yields the expected new bytes and the time one write takes.
        if (_killSource.isEmpty()) {
            _killSource = _work.filePath("silence.flac");
            QVERIFY(MediaFixtures::runFfmpeg({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "600",
                                              "-metadata", "title=Before", "-c:a", "flac", _killSource}));
            // A whole write in the child, for the new file and the time it takes.
            QTemporaryDir dir;
            const QString path = dir.filePath("song.flac");
            QVERIFY(QFile::copy(_killSource, path));
            QProcess child;
            QElapsedTimer timer;
            timer.start();
            // The test binary re-runs itself in --write-child mode, see main.
            child.start(QCoreApplication::applicationFilePath(), {"--write-child", path, realFfmpeg()});
            QVERIFY(child.waitForFinished(120000));
            _writeMs = timer.elapsed();
            QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("written ok"));
            _killResult = MediaTree::readBytes(path);
            QCOMPARE(parseTrackMeta(path)->title, std::optional<QString>("Killed Edit"));
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("song.flac");
        // Each row starts from a fresh copy in its own folder.
        QVERIFY(QFile::copy(_killSource, path));
        const QByteArray original = MediaTree::readBytes(path);

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--write-child", path, realFfmpeg()});
        QVERIFY(child.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        // PIDs of every ffmpeg child seen so far; a check counts once however many polls see it.
        QSet<qint64> checks;
        bool reached = false;
        while (!reached && child.state() == QProcess::Running && timer.elapsed() < 120000) {
            if (moment.startsWith("check") || moment == "swap") {
                const QList<qint64> running = ffmpegChildrenOf(child.processId());
                for (qint64 pid : running)
                    checks.insert(pid);
                // "check 2" is reached once two distinct ffmpeg children have appeared. "swap" is
                // reached once at least two have appeared and none is running at this poll.
                reached = moment == "swap" ? checks.size() >= 2 && running.isEmpty()
                                           : checks.size() >= moment.section(' ', 1).toInt();
            } else if (moment == "copy") {
                // The copy is beside the file as soon as the folder holds more than one entry.
                reached = filesIn(dir.path()).size() > 1;
            } else {
                // With a _writeMs of 2000, for example, "0.3" kills at 600 ms and "0.7" at 1400
                // ms.
                reached = timer.elapsed() >= qint64(moment.toDouble() * double(_writeMs));
            }
            // Polls every half millisecond so short moments are not missed.
            if (!reached)
                QThread::usleep(500);
        }
        // The last steps take milliseconds: the write may end before the kill.
        QVERIFY2(reached || moment == "swap",
                 qPrintable("the write ended before the moment: " + child.readAllStandardOutput()));
        ::kill(pid_t(child.processId()), SIGKILL);
        // SIGKILL gives the writer no chance to clean up, which is the case under test.
        QVERIFY(child.waitForFinished(10000));
        // For swap the child may already have exited normally, so a crash exit is expected only at
        // the other moments.
        if (moment != "swap")
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // FFmpeg dies with the writer at once; an orphan would go on with its
        // check for more than half a second.
        QElapsedTimer gone;
        gone.start();
        // Allows 250 ms for the processes to vanish; an ffmpeg working on this folder's file has
        // its path in its command line.
        while (!processesNaming(dir.path()).isEmpty() && gone.elapsed() < 250)
            QThread::msleep(2);
        QVERIFY2(processesNaming(dir.path()).isEmpty(), "an FFmpeg of the killed writer is still running");

        const QByteArray now = MediaTree::readBytes(path);
        // The file must be byte for byte one of the two, never a mix or a partial copy.
        QVERIFY2(now == original || now == _killResult,
                 qPrintable(QStringLiteral("the file is neither the original nor the new one (%1 bytes)")
                                .arg(now.size())));
        // An import scan of the folder, which also holds the database, must find only the song; a
        // leftover taken for media would show up here.
        AppDatabase db(dir.filePath("library.sqlite"));
        LibraryService library(&db);
        QCOMPARE(QCoro::waitFor(library.scanMediaFiles(dir.path())), QStringList{path});
    }

private:
    // This and the two fields below are filled by the first killedWrite row and reused by the
    // others.
    QString _killSource;
    // Bytes of the file after a complete write.
    QByteArray _killResult;
    // Duration of that complete write in milliseconds, the base for the fractional moments.
    qint64 _writeMs = 0;

private slots:
    void serviceAnswersInOrderAndDbOnlyFormats() {
        QTemporaryDir dir;
        const QString a = plainSong(dir.path(), "a.mp3"), b = plainSong(dir.path(), "b.flac");
        MetadataWriterService service(realFfmpeg());
        QList<QString> order;
        // Each write appends "path=status" when its answer arrives, so order lists the answers as
        // they came.
        auto write = [&](QString path, QString title) -> QCoro::Task<> {
            TagMap tags;
            tags.append({QStringLiteral("title"), QVariant(title)});
            const WriteResult r = co_await service.writeTags(path, tags, std::nullopt, false);
            order << path + "=" + Sonavell::Enums::valueName(r.status);
        };
        auto t1 = write(a, QStringLiteral("A"));
        auto t2 = write(b, QStringLiteral("B"));
        // c.txt has no writable extension and was never created.
        auto t3 = write(dir.filePath("c.txt"), QStringLiteral("C"));
        // Waits up to 20 s for all three answers.
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 20000);
        // The unwritable format answers at once; the worker's answers keep their order.
        QCOMPARE(order, (QList<QString>{dir.filePath("c.txt") + "=dbOnly", a + "=ok", b + "=ok"}));
        QCOMPARE(parseTrackMeta(a)->title, std::optional<QString>("A"));
        QCOMPARE(parseTrackMeta(b)->title, std::optional<QString>("B"));

        // A service with no ffmpeg at all answers dbOnly and leaves the file as it was.
        MetadataWriterService none(std::nullopt);
        std::optional<WriteResult> noFfmpeg;
        auto withoutFfmpeg = [&]() -> QCoro::Task<> {
            TagMap tags;
            tags.append({QStringLiteral("title"), QVariant(QStringLiteral("X"))});
            noFfmpeg = co_await none.writeTags(a, tags, std::nullopt, false);
        };
        auto t4 = withoutFfmpeg();
        QTRY_VERIFY(noFfmpeg.has_value());
        QCOMPARE(noFfmpeg->status, WriteStatus::dbOnly);
        // The title is still the "A" written above.
        QCOMPARE(parseTrackMeta(a)->title, std::optional<QString>("A"));
    }

    void extensions_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("writable");
        // extOf keeps the dot and lowercases. ".aif" is writable like ".aiff", while ".aac",
        // ".mkv" and names without a dot are not.
        QTest::newRow("lower") << "/m/a.flac"
                               << ".flac" << true;
        QTest::newRow("upper") << "/m/song.MP3"
                               << ".mp3" << true;
        QTest::newRow("aif") << "/m/x.AIF"
                             << ".aif" << true;
        QTest::newRow("raw aac has nowhere to keep tags") << "/m/x.aac"
                                                          << ".aac" << false;
        QTest::newRow("no dot") << "/m/README"
                                << "" << false;
        // Only the last dot counts, so "a.mp3.bak" is ".bak".
        QTest::newRow("last dot counts") << "/m/a.mp3.bak"
                                         << ".bak" << false;
        QTest::newRow("video") << "/m/v.mkv"
                               << ".mkv" << false;
    }
    void extensions() {
        QFETCH(QString, path);
        QFETCH(QString, ext);
        QFETCH(bool, writable);
        QCOMPARE(MetadataWriterService::extOf(path), ext);
        QCOMPARE(MetadataWriterService::isWritableExtension(ext), writable);
        // canWriteFile agrees with the extension check on the same path.
        QCOMPARE(MetadataWriterService::canWriteFile(path), writable);
    }

private:
    // Call number `step` (counted in `counter`) runs `behaviour`; the others
    // run the real FFmpeg.
    QString stubFfmpeg(const QString& counter, int step, const QByteArray& behaviour) {
        // The script reads the call count from counter, using 0 when the file is missing, adds one
        // and writes it back. On the chosen call it runs behaviour first; unless behaviour exits
        // or replaces the shell, it falls through to exec the real ffmpeg with the same arguments.
        // For example, step 2 with "exit 1" runs ffmpeg on call 1, exits with 1 on call 2, and
        // runs ffmpeg again from call 3.
        const QByteArray script = "#!/bin/sh\n"
                                  "n=$(cat '" +
                                  counter.toUtf8() +
                                  "' 2>/dev/null || echo 0)\n"
                                  "n=$((n + 1)); echo $n > '" +
                                  counter.toUtf8() +
                                  "'\n"
                                  "if [ $n -eq " +
                                  QByteArray::number(step) + " ]; then " + behaviour +
                                  "; fi\n"
                                  "exec '" +
                                  realFfmpeg().toUtf8() + "' \"$@\"\n";
        // Returns the path of the written script, which the writer is then given as its ffmpeg.
        return TestEnv::writeStub(QStringLiteral("ffmpeg-step"), script);
    }
};

int main(int argc, char** argv) {
    // Exactly three arguments after the program name, starting with --write-child, select the
    // child mode used by killedWrite; any other command line runs the tests.
    if (argc == 4 && qstrcmp(argv[1], "--write-child") == 0) {
        // Both modes create a QCoreApplication before any Qt event-driven work starts.
        QCoreApplication app(argc, argv);
        return runWriteChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestMetadataWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_metadata_writer.moc"
