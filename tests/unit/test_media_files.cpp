// The file and link rules decide what an import takes in, whether a track is
// opened as video, and which resolver a link goes to; a wrong answer loses or
// misfiles tracks.
#include "utils/media_files.h"

#include <QTest>
#include <QUrl>

// Each _data function fills a table whose rows its same-named test reads, and that test checks
// every listed MediaFiles function against the row's columns, so one row pins down several rules
// at once.
class TestMediaFiles : public QObject {
    Q_OBJECT
private slots:
    void paths_data();
    void paths();
    void folderName_data();
    void folderName();
    void dialogSetIsPartOfTheAudioSet();
    void links_data();
    void links();
};

// Extensions are read only from the last path segment, after its last dot, and come back
// lower-cased ("Song.FLAC" gives "flac"), while baseName keeps the segment as written. Both '/'
// and '\' end a segment.
void TestMediaFiles::paths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("audio");

    QTest::newRow("audio") << "/music/track.mp3"
                           << "mp3"
                           << "track.mp3" << true << false << true;
    QTest::newRow("capitals") << "/music/Song.FLAC"
                              << "flac"
                              << "Song.FLAC" << true << false << true;
    // The dot in the folder "x.y" lies before the last separator, so only "FLAC" from the file's
    // own name is taken.
    QTest::newRow("dotted folder, typed file") << "/x.y/z.FLAC"
                                               << "flac"
                                               << "z.FLAC" << true << false << true;
    // A dot that sits only in a folder name gives no extension, so the file "track" is neither
    // audio nor video.
    QTest::newRow("dotted folder, untyped file") << "/music/a.b/track"
                                                 << ""
                                                 << "track" << false << false << false;
    // The folder "a.mp3" does not lend its type to the file below it: only "track" is examined.
    QTest::newRow("folder named like a type") << "/music/a.mp3/track"
                                              << ""
                                              << "track" << false << false << false;
    // Backslashes split the path, so "Album.1" stays a folder, and "Aif" is lower-cased to "aif"
    // and classed as audio.
    QTest::newRow("windows path") << "C:\\Music\\Album.1\\x.Aif"
                                  << "aif"
                                  << "x.Aif" << true << false << true;
    // With both separators mixed, the last one of either kind starts the base name, giving
    // "e.ogg".
    QTest::newRow("mixed separators") << "C:\\m/x\\e.ogg"
                                      << "ogg"
                                      << "e.ogg" << true << false << true;
    QTest::newRow("video") << "/clips/clip.M2TS"
                           << "m2ts"
                           << "clip.M2TS" << true << true << false;
    // The class is chosen by extension, not by container family: "ogv" is video while "oga" in the
    // next row is audio.
    QTest::newRow("ogv is video") << "/v/x.ogv"
                                  << "ogv"
                                  << "x.ogv" << true << true << false;
    QTest::newRow("oga is audio") << "/v/x.oga"
                                  << "oga"
                                  << "x.oga" << true << false << true;
    // A leading dot is not treated as hiding the name: ".flac" still has the extension "flac" and
    // is supported.
    QTest::newRow("hidden file named after a type") << "/music/.flac"
                                                    << "flac"
                                                    << ".flac" << true << false << true;
    QTest::newRow("hidden file with a type") << "/music/.take.mkv"
                                             << "mkv"
                                             << ".take.mkv" << true << true << false;
    QTest::newRow("hidden folder") << "/home/me/.config/player"
                                   << ""
                                   << "player" << false << false << false;
    // Only the text after the last dot counts, so "b.mp4.part" has the type "part" and is not
    // supported even though "mp4" appears in the name.
    QTest::newRow("last dot counts") << "/a/b.mp4.part"
                                     << "part"
                                     << "b.mp4.part" << false << false << false;
    // A name that ends in a dot has an empty extension and is not supported.
    QTest::newRow("trailing dot") << "/music/song."
                                  << ""
                                  << "song." << false << false << false;
    QTest::newRow("unsupported type") << "/docs/readme.txt"
                                      << "txt"
                                      << "readme.txt" << false << false << false;
    // Text without a dot is a type name itself, so type lists pass the same test.
    QTest::newRow("bare type") << "mp3"
                               << ""
                               << "mp3" << true << false << true;
    // A bare type is matched without regard to case, so "MKV" is video even though extension()
    // itself reports nothing for it.
    QTest::newRow("bare type in capitals") << "MKV"
                                           << ""
                                           << "MKV" << true << true << false;
    // Once a separator is present, the last segment is not taken as a bare type name, so a file
    // called "mp3" is not supported.
    QTest::newRow("file named like a type") << "/music/mp3"
                                            << ""
                                            << "mp3" << false << false << false;
    // A path that ends in a separator has an empty base name and no type.
    QTest::newRow("folder path") << "/music/"
                                 << ""
                                 << "" << false << false << false;
    QTest::newRow("empty") << ""
                           << ""
                           << "" << false << false << false;
}

// Across all rows, supported is true exactly when one of video or audio is, and never both, so
// isSupportedFile agrees with the two class checks.
void TestMediaFiles::paths() {
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QFETCH(QString, baseName);
    QFETCH(bool, supported);
    QFETCH(bool, video);
    QFETCH(bool, audio);
    QCOMPARE(MediaFiles::extension(path), extension);
    QCOMPARE(MediaFiles::baseName(path), baseName);
    QCOMPARE(MediaFiles::isSupportedFile(path), supported);
    QCOMPARE(MediaFiles::isVideoFile(path), video);
    QCOMPARE(MediaFiles::isAudioFile(path), audio);
}

// Trailing separators, even doubled ones, are dropped before the last segment is taken as the
// folder's name; a dot in that name is kept.
void TestMediaFiles::folderName_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "/music/Rock"
                           << "Rock";
    QTest::newRow("trailing slash") << "/music/Rock/"
                                    << "Rock";
    QTest::newRow("trailing backslashes") << "C:\\Music\\Jazz\\\\"
                                          << "Jazz";
    QTest::newRow("dotted") << "/music/Vol.2/"
                            << "Vol.2";
    // Dropping the trailing backslash leaves "C:", which has no separator, so the whole remaining
    // text is the name.
    QTest::newRow("drive root") << "C:\\"
                                << "C:";
    // Dropping the only slash leaves empty text, so the root folder has an empty name.
    QTest::newRow("root") << "/"
                          << "";
    QTest::newRow("bare") << "Rock"
                          << "Rock";
}

void TestMediaFiles::folderName() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QCOMPARE(MediaFiles::folderName(folder), name);
}

// The dialog only narrows the set: whatever it offers must import.
void TestMediaFiles::dialogSetIsPartOfTheAudioSet() {
    // Without this check an empty dialog list would pass the loop below without testing anything.
    QVERIFY(!MediaFiles::dialogAudioExtensions().isEmpty());
    for (const QString& e : MediaFiles::dialogAudioExtensions())
        QVERIFY2(MediaFiles::audioExtensions().contains(e), qPrintable(e));
}

// stream, youtube, playlist, soundcloud and chunking are judged on the raw text, while http is
// judged on a QUrl parsed in strict mode, so a row can pass one check and fail another.
void TestMediaFiles::links_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("http");
    QTest::addColumn<QString>("videoId");
    QTest::addColumn<QString>("playlistId");
    QTest::addColumn<bool>("playlist");
    QTest::addColumn<bool>("soundcloud");
    QTest::addColumn<bool>("chunked");

    const QString id = QStringLiteral("dQw4w9WgXcQ");
    const QString list = QStringLiteral("PLabcdefghij0123");
    QTest::newRow("http") << "http://radio.example.net:8000/live.mp3" << true << true << ""
                          << "" << false << false << false;
    QTest::newRow("https") << "https://example.com/a.flac" << true << true << ""
                           << "" << false << false << false;
    // Stored text is compared as written; the parsed address is not.
    QTest::newRow("http in capitals") << "HTTP://radio.example.net/x" << false << true << ""
                                      << "" << false << false << false;
    // The text starts with "http", so it counts as a stream, but the parsed address has no host,
    // so isHttpUrl is false.
    QTest::newRow("http without a host") << "http:///live" << true << false << ""
                                         << "" << false << false << false;
    // The unclosed bracket makes the strict parse fail, so isHttpUrl is false, yet the text test
    // still calls it a stream.
    QTest::newRow("unparsable") << "http://[::1" << true << false << ""
                                << "" << false << false << false;
    QTest::newRow("file") << "file:///home/me/a.flac" << false << false << ""
                          << "" << false << false << false;
    QTest::newRow("ftp") << "ftp://files.example.net/a.mp3" << false << false << ""
                         << "" << false << false << false;
    QTest::newRow("rtmp") << "rtmp://live.example.net/app/s" << false << false << ""
                          << "" << false << false << false;
    // Without a scheme a host-like address is neither a stream nor http.
    QTest::newRow("no scheme") << "radio.example.net/live" << false << false << ""
                               << "" << false << false << false;
    QTest::newRow("local path") << "/home/me/Music/a.flac" << false << false << ""
                                << "" << false << false << false;
    QTest::newRow("empty") << "" << false << false << ""
                           << "" << false << false << false;

    QTest::newRow("youtube watch") << "https://www.youtube.com/watch?v=" + id << true << true << id << ""
                                   << false << false << false;
    // A video id is found even without a scheme, so youtube detection does not depend on the
    // stream or http checks.
    QTest::newRow("youtube short, no scheme")
        << "youtu.be/" + id << false << false << id << "" << false << false << false;
    QTest::newRow("youtube shorts") << "https://m.youtube.com/shorts/" + id << true << true << id << ""
                                    << false << false << false;
    // A watch link that also names a list yields both ids, but it is not classed as a playlist
    // link while a video id is present.
    QTest::newRow("youtube video in a playlist") << "https://www.youtube.com/watch?v=" + id + "&list=" + list
                                                 << true << true << id << list << false << false << false;
    QTest::newRow("youtube playlist") << "https://www.youtube.com/playlist?list=" + list << true << true << ""
                                      << list << true << false << false;
    // A youtube host under a scheme other than http or https yields no video id.
    QTest::newRow("youtube over ftp") << "ftp://youtube.com/watch?v=" + id << false << false << ""
                                      << "" << false << false << false;
    // The host must be youtube.com itself or one of its subdomains: "notyoutube.com" and the next
    // row's "youtube.com.example.net" are both rejected.
    QTest::newRow("youtube look-alike") << "https://notyoutube.com/watch?v=" + id << true << true << ""
                                        << "" << false << false << false;
    QTest::newRow("youtube name as a subdomain")
        << "https://youtube.com.example.net/watch?v=" + id << true << true << ""
        << "" << false << false << false;
    // A playlist path and list parameter give no playlist id unless the host is youtube.
    QTest::newRow("playlist on a foreign host")
        << "https://example.com/playlist?list=" + list << true << true << ""
        << "" << false << false << false;
    // Only this media-server host asks for chunked http; it is not treated as a youtube link.
    QTest::newRow("youtube media server")
        << "https://rr3---sn-a.googlevideo.com/videoplayback?expire=1" << true << true << ""
        << "" << false << false << true;

    // The soundcloud host is compared without regard to case, and only the bare name and the www
    // form are accepted: the m. host in the next rows is not.
    QTest::newRow("soundcloud") << "https://soundcloud.com/artist/track" << true << true << ""
                                << "" << false << true << false;
    QTest::newRow("soundcloud www, capitals") << "https://WWW.SoundCloud.com/a/b" << true << true << ""
                                              << "" << false << true << false;
    QTest::newRow("soundcloud mobile host") << "https://m.soundcloud.com/a/b" << true << true << ""
                                            << "" << false << false << false;
    QTest::newRow("soundcloud look-alike") << "https://mysoundcloud.com/a/b" << true << true << ""
                                           << "" << false << false << false;
    QTest::newRow("soundcloud name as a subdomain")
        << "https://soundcloud.com.example.net/a/b" << true << true << ""
        << "" << false << false << false;
}

// isYoutubeUrl has no column of its own: the check expects it to be true exactly when the row's
// video id is non-empty.
void TestMediaFiles::links() {
    QFETCH(QString, link);
    QFETCH(bool, stream);
    QFETCH(bool, http);
    QFETCH(QString, videoId);
    QFETCH(QString, playlistId);
    QFETCH(bool, playlist);
    QFETCH(bool, soundcloud);
    QFETCH(bool, chunked);
    QCOMPARE(MediaFiles::isStreamUrl(link), stream);
    // StrictMode makes a malformed address parse as invalid instead of being repaired, which the
    // "unparsable" row relies on.
    QCOMPARE(MediaFiles::isHttpUrl(QUrl(link, QUrl::StrictMode)), http);
    QCOMPARE(MediaFiles::youtubeVideoId(link), videoId);
    QCOMPARE(MediaFiles::isYoutubeUrl(link), !videoId.isEmpty());
    QCOMPARE(MediaFiles::youtubePlaylistId(link), playlistId);
    QCOMPARE(MediaFiles::isYoutubePlaylistUrl(link), playlist);
    QCOMPARE(MediaFiles::isSoundcloudUrl(link), soundcloud);
    QCOMPARE(MediaFiles::needsHttpChunking(link), chunked);
}

QTEST_GUILESS_MAIN(TestMediaFiles)
#include "test_media_files.moc"
