/*
 * Checks NowPlaying::describe, which maps an Input describing player state to a View, through
 * table rows. Each row gives an input and the expected visibility, title and badge, and describe()
 * also requires the stopped flag to be set exactly when the badge is STOPPED. track builds a
 * metadata map and playing builds a playing-state Input from a path, found metadata and a stream
 * kind. Later rows set the remaining Input fields by hand: stream failure and connecting,
 * remembered metadata, edit reload, state and video.
 */
#include "modules/main/mediabar/now_playing.h"

#include <QtTest>

using Sonavell::AudioPlayerState;
using Sonavell::StreamKind;
using Input = NowPlaying::Input;
using View = NowPlaying::View;

namespace {

// Keys not passed in are still present as empty strings, so the map always carries all five keys.
QVariantMap track(const QString& path, const QString& title = {}, const QString& artist = {}) {
    return {{"path", path}, {"title", title}, {"artist", artist}, {"album", QString()}, {"artworkUrl", QString()}};
}

// kind defaults to none, the case for local files.
Input playing(const QString& path, const QVariantMap& found, StreamKind kind = StreamKind::none) {
    Input in;
    in.path = path;
    in.state = AudioPlayerState::playing;
    in.found = found;
    in.kind = kind;
    return in;
}

} // namespace

// Registers Input with the meta-type system so QTest can hold it in a data column.
Q_DECLARE_METATYPE(Input)

// The info bar's rules, one row per case: badges of files and streams, the
// stream-state titles, the stopped state, video, and the remembered track.
class TestNowPlaying : public QObject {
    Q_OBJECT

private slots:
    void describe_data() {
        QTest::addColumn<Input>("in");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("badge");

        const QString yt = "https://www.youtube.com/watch?v=aaaaaaaaaaa";
        const QString sc = "https://soundcloud.com/artist/song";
        const QString radio = "http://radio.example.org/live";

        // The badge is the upper-cased extension of the file name, e.g. song.flac gives FLAC. With
        // no title the last path component is used, and a dot in a folder name gives no badge.
        QTest::newRow("flac") << playing("/m/a/song.flac", track("/m/a/song.flac", "Song")) << true << "Song"
                              << "FLAC";
        QTest::newRow("no dot: no badge, title from the path")
            << playing("/m/a/song", track("/m/a/song")) << true << "song" << "";
        QTest::newRow("dotted folder, file without extension")
            << playing("/m/v1.2/song", track("/m/v1.2/song", "S")) << true << "S" << "";
        // Backslashes also separate components: the title is tune.mp3 and the badge MP3, despite
        // the dot in a.b.
        QTest::newRow("backslash path") << playing("C:\\m\\a.b\\tune.mp3", track("C:\\m\\a.b\\tune.mp3")) << true
                                        << "tune.mp3" << "MP3";
        // Each stream kind maps to its own badge, with youtubeLive giving "YOUTUBE/LIVE".
        QTest::newRow("youtube live") << playing(yt, track(yt, "Live"), StreamKind::youtubeLive) << true << "Live"
                                      << "YOUTUBE/LIVE";
        QTest::newRow("youtube") << playing(yt, track(yt, "Clip"), StreamKind::youtube) << true << "Clip"
                                 << "YOUTUBE";
        QTest::newRow("soundcloud") << playing(sc, track(sc, "Sc"), StreamKind::soundcloud) << true << "Sc"
                                    << "SOUNDCLOUD";
        QTest::newRow("radio") << playing(radio, track(radio, "R"), StreamKind::radio) << true << "R" << "RADIO";
        QTest::newRow("plain stream") << playing(radio, track(radio, "R"), StreamKind::stream) << true << "R"
                                      << "STREAM";

        // Failure outranks connecting: with both set the title is "Stream unavailable", and with
        // connecting alone it is "Retrieving stream…". Both keep the kind's badge.
        Input failed = playing(radio, track(radio, "R"), StreamKind::radio);
        failed.streamFailed = true;
        failed.streamConnecting = true;
        QTest::newRow("failed stream keeps its badge") << failed << true << "Stream unavailable" << "RADIO";
        Input connecting = playing(radio, track(radio, "R"), StreamKind::stream);
        connecting.streamConnecting = true;
        QTest::newRow("connecting") << connecting << true << "Retrieving stream…" << "STREAM";

        // With empty found metadata the remembered track is used. Its badge comes from the path
        // rather than the kind, so youtubeLive still yields YOUTUBE, and the failed flag does not
        // replace the title. A radio URL gives STREAM, not RADIO.
        Input rememberedYt = playing(yt, {}, StreamKind::youtubeLive);
        rememberedYt.remembered = track(yt, "Clip");
        rememberedYt.streamFailed = true;
        QTest::newRow("remembered youtube ignores kind and stream state")
            << rememberedYt << true << "Clip" << "YOUTUBE";
        Input rememberedRadio = playing(radio, {}, StreamKind::radio);
        rememberedRadio.remembered = track(radio, "R");
        QTest::newRow("remembered radio is a stream") << rememberedRadio << true << "R" << "STREAM";

        // Remembered metadata applies only to the same path, or to an empty path during an edit
        // reload; otherwise nothing is shown.
        Input other = playing("/m/b.flac", {});
        other.remembered = track("/m/a.flac", "A");
        QTest::newRow("no stand-in for another path") << other << false << "" << "";
        Input reload = playing(QString(), {});
        reload.editReload = true;
        reload.remembered = track("/m/a.flac", "A");
        QTest::newRow("stand-in during an edit reload") << reload << true << "A" << "FLAC";
        Input noPath = playing(QString(), {});
        noPath.remembered = track("/m/a.flac", "A");
        QTest::newRow("no stand-in for no path outside a reload") << noPath << false << "" << "";

        // Stopped clears the title and shows STOPPED; active video hides the bar entirely.
        Input stopped = playing("/m/a.flac", track("/m/a.flac", "A"));
        stopped.state = AudioPlayerState::stopped;
        QTest::newRow("stopped") << stopped << true << "" << "STOPPED";
        Input video = playing("/m/a.flac", track("/m/a.flac", "A"));
        video.videoActive = true;
        QTest::newRow("video hides it") << video << false << "" << "";
        // An idle player with a matching remembered track still shows it.
        Input idle = playing("/m/a.flac", {});
        idle.state = AudioPlayerState::idle;
        idle.remembered = track("/m/a.flac", "A");
        QTest::newRow("idle at start-up shows the remembered track") << idle << true << "A" << "FLAC";
    }
    void describe() {
        QFETCH(Input, in);
        QFETCH(bool, shown);
        QFETCH(QString, title);
        QFETCH(QString, badge);
        const View view = NowPlaying::describe(in);
        QCOMPARE(view.shown, shown);
        QCOMPARE(view.title, title);
        QCOMPARE(view.badge, badge);
        // The stopped flag must agree with the badge, so the two can never disagree in a row.
        QCOMPARE(view.stopped, badge == "STOPPED");
    }

    // An empty artist stays empty rather than being filled from elsewhere, while a set album
    // passes through unchanged.
    void emptyArtistAndAlbumStayEmpty() {
        QVariantMap found = track("/m/a.flac", "A", "");
        found["album"] = "Album";
        const View view = NowPlaying::describe(playing("/m/a.flac", found));
        QVERIFY(view.artist.isEmpty());
        QCOMPARE(view.album, QString("Album"));
    }
};

QTEST_GUILESS_MAIN(TestNowPlaying)
#include "test_now_playing.moc"
