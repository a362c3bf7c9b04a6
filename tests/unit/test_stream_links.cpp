// The link tests decide which resolver a link goes to and which address a
// stream track is stored under; a wrong answer duplicates or loses tracks.
#include "await_task.h"
#include "streams/stream_resolver_service.h"

#include <QTest>

#include <qcoro/qcorotask.h>

// Table-driven checks of the static link classifiers and canonicalUrl, plus the title fetchMeta
// builds for a plain link; each `_data` slot adds rows and its partner runs once per row.
class TestStreamLinks : public QObject {
    Q_OBJECT
private slots:
    void classifies_data();
    void classifies();
    void titleFromUrl_data();
    void titleFromUrl();
};

// Each row gives a link, then the expected answers of isStreamUrl, isYoutubeUrl,
// isYoutubePlaylistUrl and isSoundcloudUrl, then the form canonicalUrl must produce.
void TestStreamLinks::classifies_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("youtube");
    QTest::addColumn<bool>("playlist");
    QTest::addColumn<bool>("soundcloud");
    QTest::addColumn<QString>("canonical"); // empty: unchanged

    // Every recognised video link in these rows must reduce to this one address, so the rows show
    // the scheme, the host variant, the path form and extra query items such as t, si, feature and
    // list all being dropped.
    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    QTest::newRow("watch link") << watch << true << true << false << false << watch;
    QTest::newRow("watch link over http") << "http://youtube.com/watch?v=dQw4w9WgXcQ&t=42" << true << true << false
                                          << false << watch;
    QTest::newRow("short link") << "https://youtu.be/dQw4w9WgXcQ?si=abc" << true << true << false << false << watch;
    QTest::newRow("embed link") << "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ" << true << true << false
                                << false << watch;
    QTest::newRow("shorts link") << "https://m.youtube.com/shorts/dQw4w9WgXcQ" << true << true << false << false
                                 << watch;
    QTest::newRow("music link") << "https://music.youtube.com/watch?v=dQw4w9WgXcQ&feature=share" << true << true
                                << false << false << watch;
    // The stream check is case-sensitive on the scheme while YouTube recognition is not: this link
    // is not a stream yet is still recognised and canonicalised. The scheme-less short link below
    // behaves the same way.
    QTest::newRow("upper-case scheme") << "HTTPS://www.youtube.com/watch?v=dQw4w9WgXcQ" << false << true << false
                                       << false << watch;
    QTest::newRow("upper-case host") << "https://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ" << true << true << false
                                     << false << watch;
    QTest::newRow("no scheme") << "youtu.be/dQw4w9WgXcQ" << false << true << false << false << watch;
    // A playlist link that also names a video counts as a video, not a playlist, and its list item
    // is dropped from the canonical form.
    QTest::newRow("playlist with a video") << "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PLabcdefghij0123"
                                           << true << true << false << false << watch;
    // Only a playlist address with no video id counts as a playlist; the video check answers false
    // and the link stays unchanged.
    QTest::newRow("playlist without a video") << "https://www.youtube.com/playlist?list=PLabcdefghij0123" << true
                                              << false << true << false << QString();
    // An id one character shorter than the accepted one, or one with a dot in it, is not
    // recognised: the link is just an ordinary stream and is left as given.
    QTest::newRow("id too short") << "https://www.youtube.com/watch?v=dQw4w9WgXc" << true << false << false << false
                                  << QString();
    QTest::newRow("id with a bad character") << "https://www.youtube.com/watch?v=dQw4w9WgX.Q" << true << false
                                             << false << false << QString();
    QTest::newRow("channel page") << "https://www.youtube.com/@someone" << true << false << false << false
                                  << QString();
    // Hosts are matched by whole domain labels, so a host that merely contains the name, or
    // carries it as the leading labels of another domain, is not recognised.
    QTest::newRow("host merely containing the name") << "https://notyoutube.com/watch?v=dQw4w9WgXcQ" << true << false
                                                     << false << false << QString();
    QTest::newRow("name as a subdomain elsewhere") << "https://youtube.com.example.net/watch?v=dQw4w9WgXcQ" << true
                                                   << false << false << false << QString();
    QTest::newRow("playlist on a foreign host") << "https://example.com/playlist?list=PLabcdefghij0123" << true
                                                << false << false << false << QString();
    QTest::newRow("soundcloud") << "https://soundcloud.com/artist/track" << true << false << false << true
                                << QString();
    QTest::newRow("soundcloud with www") << "https://www.soundcloud.com/artist/track" << true << false << false
                                         << true << QString();
    QTest::newRow("soundcloud upper-case host") << "https://SoundCloud.com/artist/track" << true << false << false
                                                << true << QString();
    // Only the bare and www hosts, in any letter case, count as SoundCloud; the mobile host does
    // not, and substring or leading-label matches fail as they do for YouTube.
    QTest::newRow("soundcloud mobile host") << "https://m.soundcloud.com/artist/track" << true << false << false
                                            << false << QString();
    QTest::newRow("host merely containing soundcloud") << "https://mysoundcloud.com/a/b" << true << false << false
                                                       << false << QString();
    QTest::newRow("soundcloud name elsewhere") << "https://soundcloud.com.example.net/a/b" << true << false << false
                                               << false << QString();
    QTest::newRow("radio") << "http://radio.example.net:8000/live.mp3" << true << false << false << false
                           << QString();
    // A local path and a file URL match nothing. An upper-case HTTP scheme fails the stream check
    // just as the upper-case HTTPS row does.
    QTest::newRow("local file") << "/home/me/Music/a.flac" << false << false << false << false << QString();
    QTest::newRow("file url") << "file:///home/me/a.flac" << false << false << false << false << QString();
    QTest::newRow("upper-case http") << "HTTP://radio.example.net/x" << false << false << false << false
                                     << QString();
    QTest::newRow("empty") << "" << false << false << false << false << QString();
    // A link that does not parse still passes isStreamUrl, but it matches no service and
    // canonicalUrl returns it unchanged.
    QTest::newRow("unparsable") << "http://[::1" << true << false << false << false << QString();
}

// Every classifier runs on every row, so each row also proves that the classifiers it does not
// target answer false.
void TestStreamLinks::classifies() {
    QFETCH(QString, link);
    QFETCH(bool, stream);
    QFETCH(bool, youtube);
    QFETCH(bool, playlist);
    QFETCH(bool, soundcloud);
    QFETCH(QString, canonical);
    QCOMPARE(StreamResolverService::isStreamUrl(link), stream);
    QCOMPARE(StreamResolverService::isYoutubeUrl(link), youtube);
    QCOMPARE(StreamResolverService::isYoutubePlaylistUrl(link), playlist);
    QCOMPARE(StreamResolverService::isSoundcloudUrl(link), soundcloud);
    QCOMPARE(StreamResolverService::canonicalUrl(link), canonical.isEmpty() ? link : canonical);
}

// Plain links need no network for their metadata: the title comes from the
// address itself.
void TestStreamLinks::titleFromUrl_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("title");
    // The last path segment becomes the title.
    QTest::newRow("last segment") << "http://radio.example.net/streams/jazz.mp3" << "jazz.mp3";
    // A trailing slash is ignored, so the last non-empty segment is used.
    QTest::newRow("trailing slash") << "https://radio.example.net/streams/jazz/" << "jazz";
    // Percent escapes are decoded, so %20 becomes a space.
    QTest::newRow("decoded") << "https://example.net/My%20Station" << "My Station";
    // With no path, or only "/" with a port and a query, the host alone is the title.
    QTest::newRow("no path") << "https://radio.example.net" << "radio.example.net";
    QTest::newRow("root path with query") << "http://radio.example.net:8000/?sid=1" << "radio.example.net";
    // An unparsable link comes back whole as its own title.
    QTest::newRow("unparsable") << "http://[::1" << "http://[::1";
}

// A default-constructed resolver with no server set up answers these rows. Apart from the title,
// artist, duration and artwork must all stay empty.
void TestStreamLinks::titleFromUrl() {
    QFETCH(QString, link);
    QFETCH(QString, title);
    StreamResolverService resolver;
    // TestAsync::await runs the task to its end and yields its result.
    const StreamMeta meta = TestAsync::await(resolver.fetchMeta(link));
    QCOMPARE(meta.title, title);
    QVERIFY(!meta.artist);
    QVERIFY(!meta.durationSec);
    QVERIFY(!meta.artwork);
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application, and the moc include is required
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestStreamLinks)
#include "test_stream_links.moc"
