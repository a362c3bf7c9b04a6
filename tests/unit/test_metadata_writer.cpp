// The tag writer on real files made by ffmpeg at test time: every writable
// format, tags and covers, and what is left on disk when a write is cut off.

#include "media_fixtures.h"
#include "tags/metadata_writer_service.h"
#include "tags/tag_file_writer.h"
#include "test_env.h"

#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using Sonavell::WriteStatus;

Q_DECLARE_METATYPE(WriteStatus)

namespace {

QString realFfmpeg() {
    static const QString path = QStandardPaths::findExecutable("ffmpeg", {"/usr/bin", "/usr/local/bin"});
    return path;
}

// A one-second tone in `extension`'s format with old tags; optionally with a
// cover picture.
QString makeSong(const QString& dir, const QString& name, bool withPicture = false) {
    const QString path = dir + "/" + name;
    const QString ext = MetadataWriterService::extOf(path);
    QStringList args{"-y", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=1"};
    if (ext == ".opus")
        args << "-c:a"
             << "libopus";
    args << "-metadata"
         << "title=Old Title"
         << "-metadata"
         << "artist=Old Artist"
         << "-metadata"
         << "genre=Old Genre";
    args << "-f"
         << (ext == ".aac"          ? "adts"
             : ext == ".aiff"       ? "aiff"
             : ext.mid(1) == "m4a"  ? "ipod"
             : ext.mid(1) == "opus" ? "opus"
             : ext.mid(1) == "wma"  ? "asf"
                                    : ext.mid(1))
         << path;
    if (!MediaFixtures::runFfmpeg(args))
        return {};
    if (withPicture) {
        const QString cover = dir + "/fixture-cover.png";
        MediaFixtures::runFfmpeg(
            {"-y", "-v", "error", "-f", "lavfi", "-i", "color=c=green:s=32x32", "-frames:v", "1", cover});
        if (ext == ".ogg" || ext == ".opus") {
            QFile f(cover);
            f.open(QIODevice::ReadOnly);
            TagLib::FLAC::Picture* picture = new TagLib::FLAC::Picture();
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            picture->setMimeType("image/png");
            const QByteArray bytes = f.readAll();
            picture->setData(TagLib::ByteVector(bytes.constData(), unsigned(bytes.size())));
            std::unique_ptr<TagLib::File> file;
            TagLib::Ogg::XiphComment* comment;
            if (ext == ".opus") {
                auto* opus = new TagLib::Ogg::Opus::File(QFile::encodeName(path).constData());
                comment = opus->tag();
                file.reset(opus);
            } else {
                auto* vorbis = new TagLib::Ogg::Vorbis::File(QFile::encodeName(path).constData());
                comment = vorbis->tag();
                file.reset(vorbis);
            }
            comment->addPicture(picture);
            file->save();
        } else {
            const QString with = path + ".pic" + ext;
            MediaFixtures::runFfmpeg({"-y", "-v", "error", "-i", path, "-i", cover, "-map", "0:a", "-map",
                                      "1:v", "-c", "copy", "-disposition:v:0", "attached_pic", with});
            QFile::remove(path);
            QFile::rename(with, path);
        }
        QFile::remove(cover);
    }
    return path;
}

QByteArray coverBytes(const QString& dir) {
    const QString cover = dir + "/new-cover.jpg";
    MediaFixtures::runFfmpeg(
        {"-y", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=48x48", "-frames:v", "1", cover});
    QFile f(cover);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    f.close();
    QFile::remove(cover);
    return bytes;
}

QString md5OfAudio(const QString& path) {
    QProcess p;
    p.start(realFfmpeg(), TagFileWriter::checksumArguments(path));
    p.waitForFinished(30000);
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}

struct ReadTags {
    QString title, artist, album, genre, composer, comment;
    int year = 0, track = 0;
    int pictures = -1; // -1: the format has no pictures here
};

// An independent read with TagLib: what the player's import would see.
ReadTags readTags(const QString& path) {
    ReadTags t;
    TagLib::FileRef ref(QFile::encodeName(path).constData());
    if (ref.isNull() || !ref.tag())
        return t;
    auto s = [](const TagLib::String& v) { return QString::fromStdString(v.to8Bit(true)); };
    const auto props = ref.file()->properties();
    auto first = [&](const char* key) {
        return props.contains(key) && !props[key].isEmpty() ? s(props[key].front()) : QString();
    };
    t.title = first("TITLE");
    t.artist = first("ARTIST");
    t.album = first("ALBUM");
    t.genre = first("GENRE");
    t.comment = first("COMMENT").isEmpty() ? first("DESCRIPTION") : first("COMMENT");
    t.composer = first("COMPOSER");
    t.year = first("DATE").left(4).toInt();
    t.track = first("TRACKNUMBER").section('/', 0, 0).toInt();
    const QString ext = MetadataWriterService::extOf(path);
    const QByteArray name = QFile::encodeName(path);
    if (ext == ".mp3") {
        TagLib::MPEG::File f(name.constData());
        t.pictures = f.ID3v2Tag() ? int(f.ID3v2Tag()->frameListMap()["APIC"].size()) : 0;
    } else if (ext == ".flac") {
        TagLib::FLAC::File f(name.constData());
        t.pictures = int(f.pictureList().size());
    } else if (ext == ".m4a") {
        TagLib::MP4::File f(name.constData());
        t.pictures = f.tag()->contains("covr") ? int(f.tag()->item("covr").toCoverArtList().size()) : 0;
    } else if (ext == ".ogg") {
        TagLib::Ogg::Vorbis::File f(name.constData());
        t.pictures = int(f.tag()->pictureList().size());
    } else if (ext == ".opus") {
        TagLib::Ogg::Opus::File f(name.constData());
        t.pictures = int(f.tag()->pictureList().size());
    }
    return t;
}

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

QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

} // namespace

class TestMetadataWriter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(!realFfmpeg().isEmpty(), "ffmpeg is needed"); }

    void formats_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<bool>("pictureBefore");
        QTest::addColumn<WriteStatus>("status");
        QTest::addColumn<QString>("notKept");
        QTest::addColumn<bool>("tagsRead");
        QTest::addColumn<int>("pictures");
        // name, cover edit, fixture carries a picture, status, fields the format drops, tags readable,
        // pictures after
        QTest::newRow("mp3 tags") << "song.mp3" << false << false << WriteStatus::ok << "" << true << 0;
        QTest::newRow("mp3 cover") << "song.mp3" << true << false << WriteStatus::ok << "" << true << 1;
        QTest::newRow("flac tags") << "song.flac" << false << false << WriteStatus::ok << "" << true << 0;
        QTest::newRow("flac tags keep picture")
            << "song.flac" << false << true << WriteStatus::ok << "" << true << 1;
        QTest::newRow("flac cover") << "song.flac" << true << false << WriteStatus::ok << "" << true << 1;
        QTest::newRow("m4a tags") << "song.m4a" << false << false << WriteStatus::ok << "" << true << 0;
        QTest::newRow("m4a cover") << "song.m4a" << true << false << WriteStatus::ok << "" << true << 1;
        QTest::newRow("ogg tags") << "song.ogg" << false << false << WriteStatus::ok << "" << true << 0;
        QTest::newRow("ogg tags keep picture")
            << "song.ogg" << false << true << WriteStatus::ok << "" << true << 1;
        QTest::newRow("ogg cover") << "song.ogg" << true << false << WriteStatus::ok << "" << true << 1;
        QTest::newRow("ogg cover replaces picture")
            << "song.ogg" << true << true << WriteStatus::ok << "" << true << 1;
        QTest::newRow("opus tags") << "song.opus" << false << false << WriteStatus::ok << "" << true << 0;
        QTest::newRow("opus tags keep picture")
            << "song.opus" << false << true << WriteStatus::ok << "" << true << 1;
        QTest::newRow("opus cover") << "song.opus" << true << false << WriteStatus::ok << "" << true << 1;
        QTest::newRow("wav tags") << "song.wav" << false << false << WriteStatus::partial
                                  << "discNumber, composer" << true << -1;
        QTest::newRow("wav cover") << "song.wav" << true << false << WriteStatus::ok << "" << false << -1;
        QTest::newRow("aiff tags") << "song.aiff" << false << false << WriteStatus::partial
                                   << "title, artist, album, year, trackNumber, discNumber, composer, comment"
                                   << false << -1;
        QTest::newRow("aiff cover") << "song.aiff" << true << false << WriteStatus::ok << "" << false << -1;
        QTest::newRow("aac tags") << "song.aac" << false << false << WriteStatus::partial
                                  << "title, artist, album, year, trackNumber, discNumber, composer, comment"
                                  << false << -1;
        QTest::newRow("aac cover") << "song.aac" << true << false << WriteStatus::ok << "" << false << -1;
        QTest::newRow("wma tags") << "song.wma" << false << false << WriteStatus::partial << "year, comment"
                                  << true << -1;
        QTest::newRow("wma cover") << "song.wma" << true << false << WriteStatus::ok << "" << false << -1;
        QTest::newRow("upper-case extension")
            << "song.MP3" << false << false << WriteStatus::ok << "" << true << 0;
    }
    void formats() {
        QFETCH(QString, name);
        QFETCH(bool, cover);
        QFETCH(bool, pictureBefore);
        QFETCH(WriteStatus, status);
        QFETCH(QString, notKept);
        QFETCH(bool, tagsRead);
        QFETCH(int, pictures);
        QTemporaryDir dir;
        const QString path = makeSong(dir.path(), name, pictureBefore);
        QVERIFY(!path.isEmpty());
        const QString sumBefore = md5OfAudio(path);
        QVERIFY(!sumBefore.isEmpty());

        TagFileWriter writer;
        TagWriteRequest request{realFfmpeg(), path, cover ? TagMap{} : fullEdit(), std::nullopt, cover};
        if (cover)
            request.artwork = coverBytes(dir.path());
        const WriteResult result = writer.write(request);
        QCOMPARE(result.status, status);
        if (status == WriteStatus::partial)
            QCOMPARE(result.message.value_or(QString()), "not kept by the file format: " + notKept);

        QCOMPARE(md5OfAudio(path), sumBefore);
        QCOMPARE(filesIn(dir.path()), QStringList{name});
        const ReadTags tags = readTags(path);
        if (!cover && tagsRead) {
            QCOMPARE(tags.title, QString("Neue Straße"));
            QCOMPARE(tags.artist, QString("Simon & Garfunkel"));
            QCOMPARE(tags.album, QString("Bridge"));
            QCOMPARE(tags.genre, QString());
            if (!notKept.contains("year"))
                QCOMPARE(tags.year, 1970);
            QCOMPARE(tags.track, 3);
            if (!notKept.contains("comment"))
                QCOMPARE(tags.comment, QString("a + b"));
            if (!notKept.contains("composer"))
                QCOMPARE(tags.composer, QString("Paul Simon"));
        }
        if (cover && tagsRead) {
            // A cover-only edit leaves the tags alone.
            QCOMPARE(tags.title, QString("Old Title"));
        }
        if (pictures >= 0)
            QCOMPARE(tags.pictures, pictures);
    }

    void removingThePicture_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("mp3") << "song.mp3";
        QTest::newRow("flac") << "song.flac";
        QTest::newRow("ogg") << "song.ogg";
    }
    void removingThePicture() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = makeSong(dir.path(), name, true);
        QCOMPARE(readTags(path).pictures, 1);
        TagFileWriter writer;
        const WriteResult result = writer.write({realFfmpeg(), path, {}, std::nullopt, true});
        QCOMPARE(result.status, WriteStatus::ok);
        QCOMPARE(readTags(path).pictures, 0);
        QCOMPARE(readTags(path).title, QString("Old Title"));
    }

    void missingUnwritableAndUnusable() {
        QTemporaryDir dir;
        TagFileWriter writer;
        QCOMPARE(writer.write({realFfmpeg(), dir.filePath("gone.mp3"), fullEdit(), {}, false}).status,
                 WriteStatus::missing);
        const QString path = makeSong(dir.path(), "song.mp3");
        // No FFmpeg: the source checksum cannot be computed, nothing is written.
        QCOMPARE(writer.write({dir.filePath("no-such-ffmpeg"), path, fullEdit(), {}, false}).status,
                 WriteStatus::dbOnly);
        QCOMPARE(readTags(path).title, QString("Old Title"));
        if (geteuid() != 0) {
            QFile::setPermissions(path, QFile::ReadOwner);
            QCOMPARE(writer.write({realFfmpeg(), path, fullEdit(), {}, false}).status, WriteStatus::readOnly);
        }
    }

    void symbolicLinkIsWrittenThrough() {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("music"));
        const QString target = makeSong(dir.filePath("music"), "song.flac");
        const QString link = dir.filePath("link.flac");
        QVERIFY(QFile::link(target, link));
        TagFileWriter writer;
        QCOMPARE(writer.write({realFfmpeg(), link, fullEdit(), {}, false}).status, WriteStatus::ok);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readTags(target).title, QString("Neue Straße"));
        QCOMPARE(filesIn(dir.filePath("music")), QStringList{"song.flac"});
    }

    void permissionsAreKept() {
        QTemporaryDir dir;
        const QString path = makeSong(dir.path(), "song.mp3");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        TagFileWriter writer;
        QCOMPARE(writer.write({realFfmpeg(), path, fullEdit(), {}, false}).status, WriteStatus::ok);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0640));
    }

    // Leftovers of a write cut off while swapping, settled by the next write.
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
        const QString path = makeSong(dir.path(), "song.flac");
        const QString sum = md5OfAudio(path);
        QVERIFY(QFile::copy(path, path + ".tagbak"));
        if (atPath == "none") {
            QVERIFY(QFile::remove(path));
        } else if (atPath == "truncated") {
            QFile f(path);
            QVERIFY(f.resize(f.size() / 2));
        }
        QFile(path + ".tagtmp.flac").open(QIODevice::WriteOnly);
        QFile(path + ".covertmp").open(QIODevice::WriteOnly);

        TagFileWriter writer;
        QCOMPARE(writer.write({realFfmpeg(), path, fullEdit(), {}, false}).status, WriteStatus::ok);
        QCOMPARE(md5OfAudio(path), sum);
        QCOMPARE(readTags(path).title, QString("Neue Straße"));
        QCOMPARE(filesIn(dir.path()), QStringList{"song.flac"});
    }

    // A stub FFmpeg stands in for one step: it fails, lies or hangs there and
    // hands every other call to the real program.
    void stubbedSteps_data() {
        QTest::addColumn<int>("step"); // 1 source checksum, 2 rewrite, 3 result checksum
        QTest::addColumn<QByteArray>("behaviour");
        QTest::addColumn<WriteStatus>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("rewrite fails")
            << 2 << QByteArray("echo ' boom ' >&2; exit 1") << WriteStatus::failed << "ffmpeg exit 1: boom";
        QTest::newRow("result audio differs")
            << 3 << QByteArray("echo MD5=0000; exit 0") << WriteStatus::failed
            << "audio integrity check failed (corruption prevented)";
        QTest::newRow("source checksum fails") << 1 << QByteArray("exit 1") << WriteStatus::dbOnly << "";
        QTest::newRow("rewrite hangs past its time-out")
            << 2 << QByteArray("exec sleep 30") << WriteStatus::failed << "ffmpeg exit -1: timed out";
        QTest::newRow("source checksum hangs past its time-out")
            << 1 << QByteArray("exec sleep 30") << WriteStatus::dbOnly << "";
    }
    void stubbedSteps() {
        QFETCH(int, step);
        QFETCH(QByteArray, behaviour);
        QFETCH(WriteStatus, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = makeSong(dir.path(), "song.mp3");
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const QString stub = stubFfmpeg(dir.filePath("calls"), step, behaviour);
        // Long enough for the real program's steps on a busy machine, short
        // enough that a hung step is given up well inside the bound below.
        TagFileWriter writer({}, TagWriteTimeouts{3000, 3000});
        QElapsedTimer timer;
        timer.start();
        const WriteResult result = writer.write({stub, path, fullEdit(), {}, false});
        QCOMPARE(result.status, status);
        QCOMPARE(result.message.value_or(QString()), message);
        QVERIFY(timer.elapsed() < 10000);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before); // untouched
        QCOMPARE(filesIn(dir.path()), (QStringList{"calls", "song.mp3"}));
    }

    // The worker stopped while FFmpeg hangs at each step: the path still holds
    // a complete file, and the next write succeeds.
    void disposeDuringAStep_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("backupLeft");
        QTest::newRow("recovery checksum") << 1 << true;
        QTest::newRow("source checksum") << 1 << false;
        QTest::newRow("rewrite") << 2 << false;
        QTest::newRow("result checksum") << 3 << false;
    }
    void disposeDuringAStep() {
        QFETCH(int, step);
        QFETCH(bool, backupLeft);
        QTemporaryDir dir;
        const QString path = makeSong(dir.path(), "song.m4a");
        const QString sum = md5OfAudio(path);
        if (backupLeft)
            QVERIFY(QFile::copy(path, path + ".tagbak"));
        const QString hung = dir.filePath("hung");
        const QString stub =
            stubFfmpeg(dir.filePath("calls"), step, "echo $$ > '" + hung.toUtf8() + "'; exec sleep 60");

        auto* service = new MetadataWriterService(stub);
        bool answered = false;
        auto write = [&]() -> QCoro::Task<> {
            co_await service->writeTags(path, fullEdit(), std::nullopt, false);
            answered = true;
        };
        auto task = write();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hung) && QFileInfo(hung).size() > 0, 10000);
        QFile pidFile(hung);
        pidFile.open(QIODevice::ReadOnly);
        const qint64 pid = pidFile.readAll().trimmed().toLongLong();
        QElapsedTimer timer;
        timer.start();
        service->dispose();
        QVERIFY(timer.elapsed() < 5000);
        QTest::qWait(50);
        QVERIFY(!answered);
        QVERIFY2(::kill(pid_t(pid), 0) != 0, "the hung FFmpeg was killed");
        delete service;

        QCOMPARE(md5OfAudio(path), sum);
        QFile::remove(hung);
        QFile::remove(dir.filePath("calls"));
        const QStringList left = filesIn(dir.path());
        QVERIFY2(!left.contains("song.m4a.tagtmp.m4a") && !left.contains("song.m4a.covertmp"),
                 qPrintable(left.join(' ')));

        TagFileWriter writer;
        QCOMPARE(writer.write({realFfmpeg(), path, fullEdit(), {}, false}).status, WriteStatus::ok);
        QCOMPARE(md5OfAudio(path), sum);
        QCOMPARE(filesIn(dir.path()), QStringList{"song.m4a"});
    }

    void serviceAnswersInOrderAndDbOnlyFormats() {
        QTemporaryDir dir;
        const QString a = makeSong(dir.path(), "a.mp3"), b = makeSong(dir.path(), "b.flac");
        MetadataWriterService service(realFfmpeg());
        QList<QString> order;
        auto write = [&](QString path, QString title) -> QCoro::Task<> {
            TagMap tags;
            tags.append({QStringLiteral("title"), QVariant(title)});
            const WriteResult r = co_await service.writeTags(path, tags, std::nullopt, false);
            order << path + "=" + Sonavell::Enums::valueName(r.status);
        };
        auto t1 = write(a, QStringLiteral("A"));
        auto t2 = write(b, QStringLiteral("B"));
        auto t3 = write(dir.filePath("c.txt"), QStringLiteral("C"));
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 20000);
        // The unwritable format answers at once; the worker's answers keep their order.
        QCOMPARE(order, (QList<QString>{dir.filePath("c.txt") + "=dbOnly", a + "=ok", b + "=ok"}));
        QCOMPARE(readTags(a).title, QString("A"));
        QCOMPARE(readTags(b).title, QString("B"));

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
        QCOMPARE(readTags(a).title, QString("A"));
    }

    void extensions_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("writable");
        QTest::newRow("lower") << "/m/a.flac"
                               << ".flac" << true;
        QTest::newRow("upper") << "/m/song.MP3"
                               << ".mp3" << true;
        QTest::newRow("aif") << "/m/x.AIF"
                             << ".aif" << true;
        QTest::newRow("no dot") << "/m/README"
                                << "" << false;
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
        QCOMPARE(MetadataWriterService::canWriteFile(path), writable);
    }

    void rewriteArguments_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<bool>("removePicture");
        QTest::addColumn<TagMap>("tags");
        QTest::addColumn<QStringList>("middle"); // between "-i S" and the output
        const QString c = "/m/s.covertmp";
        QTest::newRow("mp3 artwork only")
            << ".mp3" << true << false << TagMap{} << QStringList{"-i",
                                                                  c,
                                                                  "-map",
                                                                  "0:a?",
                                                                  "-map",
                                                                  "1:v",
                                                                  "-c",
                                                                  "copy",
                                                                  "-disposition:v:0",
                                                                  "attached_pic",
                                                                  "-id3v2_version",
                                                                  "3"};
        QTest::newRow("flac clears the genre")
            << ".flac" << false << false << TagMap{{"genre", QVariant()}}
            << QStringList{"-map", "0", "-c", "copy", "-metadata", "genre="};
        QTest::newRow("wav cover not passed")
            << ".wav" << true << false << TagMap{{"year", 1999}}
            << QStringList{"-map", "0", "-c", "copy", "-metadata", "date=1999"};
        QTest::newRow("m4a picture removed, tags in order")
            << ".m4a" << false << true << TagMap{{"trackNumber", 4}, {"discNumber", 1}}
            << QStringList{"-map",    "0:a?",      "-c",     "copy",      "-metadata",
                           "track=4", "-metadata", "disc=1", "-movflags", "+faststart"};
        QTest::newRow("opus tags go to the audio stream")
            << ".opus" << true << false << TagMap{{"title", QString("T")}}
            << QStringList{"-map", "0:a", "-c", "copy", "-metadata:s:a:0", "title=T"};
    }
    void rewriteArguments() {
        QFETCH(QString, ext);
        QFETCH(bool, cover);
        QFETCH(bool, removePicture);
        QFETCH(TagMap, tags);
        QFETCH(QStringList, middle);
        const QStringList args = TagFileWriter::rewriteArguments(
            "/m/s" + ext, "/m/s" + ext + ".tagtmp" + ext,
            cover ? std::optional<QString>("/m/s.covertmp") : std::nullopt, removePicture, tags, ext);
        QCOMPARE(args.mid(0, 5), (QStringList{"-y", "-v", "error", "-i", "/m/s" + ext}));
        QCOMPARE(args.mid(5, args.size() - 6), middle);
        QCOMPARE(args.last(), "/m/s" + ext + ".tagtmp" + ext);
    }

private:
    // Call number `step` (counted in `counter`) runs `behaviour`; the others
    // run the real FFmpeg.
    QString stubFfmpeg(const QString& counter, int step, const QByteArray& behaviour) {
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
        return TestEnv::writeStub(QStringLiteral("ffmpeg-step"), script);
    }
};

QTEST_GUILESS_MAIN(TestMetadataWriter)
#include "test_metadata_writer.moc"
