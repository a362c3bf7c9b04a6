/*
 * Tests the system media controls as an MPRIS client on a private session bus sees them. FakeRig
 * joins an audio service with recording fake players to a controller over a fixed queue;
 * SessionRig builds the program's PlaybackWiring over a seeded SQLite library with fake audio and
 * video players. Each test drives playback through the engine or through calls on the bus, then
 * reads back properties, metadata and the change and seek announcements MprisClient has recorded.
 * The bus and client live for the whole run, so tests clear the recorded announcements before the
 * step they judge.
 */
#include "await_task.h"
#include "fake_audio_player.h"
#include "fake_video_player.h"
#include "media_fixtures.h"
#include "mpris_client.h"
#include "playback/audio_service.h"
#include "playback/media_session_bridge.h"
#include "playback/playback_controller.h"
#include "playback/playback_wiring.h"
#include "playback/video_service.h"
#include "platform/linux/mpris_service.h"
#include "platform/platform_factories.h"
#include "player/mpv_audio_player.h"
#include "seeded_library.h"
#include "state/persistence_service.h"

#include <QBuffer>
#include <QImage>
#include <QStandardPaths>
#include <QtTest>

using Sonavell::AudioPlayerState;

namespace {
// The engine on recording players with the system media controls, and a
// controller over a fixed queue.
struct FakeRig {
    AudioService audio;
    PlaybackController controller;
    FakeTrackQueue queue;
    // The service and controller point at each other, and the controller gets no video service.
    // The factory makes a new fake player on every call, owned by the parent the service passes;
    // the rig keeps none of them.
    FakeRig() {
        audio.setSystemControlsFactory(&platform::createSystemMediaControls);
        audio.setPlayerFactory([](QObject* parent) { return new FakeAudioPlayer(parent); });
        audio.setTrackQueue(&queue);
        controller.setServices(&audio, nullptr, &queue);
        audio.setPlaybackController(&controller);
    }
};

// The program's wiring over a library on disk, with recording players: what
// the system media controls show is read from the bus only.
struct SessionRig {
    SeededLibrary library;
    AudioService audio;
    VideoService video;
    PlaybackController controller;
    // Declared last, so it is destroyed first, while the controller, services and library it was
    // built over still exist.
    std::unique_ptr<PlaybackWiring> wiring;
    // Every audio player the factory makes, in order; QPointer entries turn null once a player is
    // deleted. videoPlayer holds the latest video player the same way.
    QList<QPointer<FakeAudioPlayer>> players;
    QPointer<FakeVideoPlayer> videoPlayer;

    // Amber has a full row and a cover, blue a row without any field, the
    // clip is a video row and the radio a stream row with a title only.
    // The queue is Amber, then blue.
    bool open() {
        // The cover's bytes go into the SQL as a hex blob literal, so the PNG is stored byte for
        // byte and can be compared with cover() later.
        QByteArray sql = "INSERT INTO tracks (path, title, artist, album, artwork, is_video, is_ad_hoc) VALUES "
                         "('/m/amber.wav', 'Amber', 'Cello Artist', 'Cello Album', X'" +
                         cover().toHex() +
                         "', 0, 0), ('/m/blue.wav', NULL, NULL, NULL, NULL, 0, 0), "
                         "('/m/clip.mkv', 'clip.mkv', NULL, NULL, NULL, 1, 0), "
                         "('https://radio.example/live', 'Night Radio', NULL, NULL, NULL, 0, 0);"
                         "INSERT INTO queue_entries (track_path, position) VALUES ('/m/amber.wav', 0), "
                         "('/m/blue.wav', 1);";
        // On failure the caller's QVERIFY on open() stops the test before any service is used.
        if (!library.open(QStringLiteral("mpris-rows.sqlite"), sql.constData()))
            return false;
        audio.setSystemControlsFactory(&platform::createSystemMediaControls);
        audio.setPlayerFactory([this](QObject* parent) {
            auto* p = new FakeAudioPlayer(parent);
            players << p;
            return p;
        });
        // Hands back any URL as the stream to play at once, with its second field empty, so the
        // radio row plays without resolving anything.
        audio.setStreamResolver([](QString url) -> QCoro::Task<ResolvedStream> { co_return ResolvedStream{url, {}}; });
        // The new player is kept so tests can emit its signals and read its calls; the cast
        // returns it as the base type the factory must give.
        video.setPlayerFactory([this] {
            videoPlayer = new FakeVideoPlayer;
            return static_cast<VideoPlayer*>(videoPlayer.data());
        });
        wiring = std::make_unique<PlaybackWiring>(&audio, &video, &controller, library.service.get());
        return true;
    }
    // An unchecked cast, sound only because every audio player here comes from the fake factory;
    // it is null before anything plays, hence the check before use in statusAndMetadataRules.
    FakeAudioPlayer* active() const { return static_cast<FakeAudioPlayer*>(audio.activePlayer()); }
    // Blocks until the controller's play task has finished.
    void play(const QString& path) { TestAsync::await(controller.play(path)); }

    // Amber's cover: its top left is red, the rest blue.
    static QByteArray cover() {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(qRgb(20, 40, 200));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                picture.setPixel(x, y, qRgb(220, 30, 30));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The same call gives the same bytes each time, which lets the audio scene compare the
        // controls' cover file with it.
        picture.save(&buffer, "PNG");
        return bytes;
    }
};

// Each track the rig knows, as the controls must show it: every field of an
// announcement belongs to one of them.
struct Shown {
    // An empty artist means no xesam:artist entry at all; an empty album means the album must read
    // empty; art says whether mpris:artUrl must be present.
    QString artist, album;
    bool art = false;
};
// Keyed by the title the controls show: rows with no title show their file name, and the radio's
// artist is the one its stream reports, not a row field.
const QHash<QString, Shown>& knownTracks() {
    static const QHash<QString, Shown> tracks{
        {QStringLiteral("Amber"), {QStringLiteral("Cello Artist"), QStringLiteral("Cello Album"), true}},
        {QStringLiteral("blue.wav"), {}},
        {QStringLiteral("clip.mkv"), {}},
        {QStringLiteral("Night Radio"), {QStringLiteral("DJ Echo"), {}, false}},
    };
    return tracks;
}

// Empty when the metadata is the "no track" form or all of one known track.
QString inconsistency(const QVariantMap& m) {
    const QString id = m.value(QStringLiteral("mpris:trackid")).toString();
    // The no-track form is the id alone: with a title beside it, for example, this reports "no
    // track, yet 2 fields".
    if (id == MprisClient::noTrack())
        return m.size() == 1 ? QString() : QStringLiteral("no track, yet %1 fields").arg(m.size());
    // Any other id must be an object path outside /org/mpris, the namespace the MPRIS
    // specification reserves.
    if (!id.startsWith(QLatin1Char('/')) || id.startsWith(QLatin1String("/org/mpris")))
        return QStringLiteral("track id %1").arg(id);
    const QString title = m.value(QStringLiteral("xesam:title")).toString();
    const auto it = knownTracks().constFind(title);
    if (it == knownTracks().cend())
        return QStringLiteral("unknown title \"%1\"").arg(title);
    const QStringList artists = m.value(QStringLiteral("xesam:artist")).toStringList();
    // The artist list must be exactly the known one, so a new title beside the last track's artist
    // fails here.
    if (artists != (it->artist.isEmpty() ? QStringList{} : QStringList{it->artist}))
        return QStringLiteral("%1 with artist %2").arg(title, artists.join(u','));
    if (m.value(QStringLiteral("xesam:album")).toString() != it->album)
        return QStringLiteral("%1 with album %2").arg(title, m.value(QStringLiteral("xesam:album")).toString());
    // Presence of a cover must match both ways: blue.wav with Amber's leftover cover fails, as
    // does Amber without one.
    if (m.contains(QStringLiteral("mpris:artUrl")) != it->art)
        return QStringLiteral("%1 %2 a cover").arg(title, it->art ? "without" : "with");
    return {};
}

// The situations statusAndMetadataRules sets up, each ending in one change it then judges.
enum class Scene { audio, trackChange, stream, video, crossfade, stop, endOfQueue, seekPastEnd };
// The ways seeksAreAnnounced starts a seek, or does something that must not count as one.
enum class SeekBy { mprisSeek, mprisSeekBeforeStart, setPosition, staleSetPosition, setPositionPastEnd, progressBar,
                    restart, tick, videoSeek };
} // namespace

// Needed for QTest::addColumn and QFETCH to carry the enums through the data tables.
Q_DECLARE_METATYPE(Scene)
Q_DECLARE_METATYPE(SeekBy)

// The system media controls over a private session bus of our own.
class TestMpris : public QObject {
    Q_OBJECT
    MprisClient _mpris;

    QVariant playerProperty(const char* name) { return _mpris.playerProperty(name); }
    void call(const char* method) { QVERIFY2(_mpris.call(method), method); }
    QVariantMap metadata() { return _mpris.metadata(); }
    // Reads empty when the metadata has no title.
    QString title() { return metadata().value(QStringLiteral("xesam:title")).toString(); }

    // A cover an earlier run left behind.
    static QString staleCover() {
        // Planted by initTestCase; artistAndCoverFollowTheFile expects the first cover written in
        // the run to have removed it, which holds because QtTest runs the slots in their declared
        // order.
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/media-session/cover-1-1.png";
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(QFileInfo(staleCover()).absolutePath()));
        QFile stale(staleCover());
        // Only the file's existence matters; four bytes are written and checked so a failed write
        // stops the run here.
        QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write("\x89PNG") == 4);
        stale.close();
        // Every later test talks to the controls through this bus, and watching starts before any
        // of them so no announcement goes unrecorded.
        QVERIFY(_mpris.startBus());
        QVERIFY(_mpris.watchChanges());
    }

    void nextPlayPauseAndTitleAcrossCrossfade() {
        FakeRig rig;
        AudioService& audio = rig.audio;
        PlaybackController& controller = rig.controller;
        FakeTrackQueue& queue = rig.queue;
        queue.tracks = {FakeTrackQueue::track(QStringLiteral("/m/one.wav")), FakeTrackQueue::track(QStringLiteral("/m/two.wav")),
                        FakeTrackQueue::track(QStringLiteral("/m/three.wav"))};
        TestAsync::await(controller.play(QStringLiteral("/m/one.wav")));
        QTRY_COMPARE(title(), QStringLiteral("one.wav"));
        QCOMPARE(playerProperty("PlaybackStatus").toString(), QStringLiteral("Playing"));

        call("PlayPause");
        QTRY_COMPARE(audio.state(), AudioPlayerState::paused);
        QCOMPARE(playerProperty("PlaybackStatus").toString(), QStringLiteral("Paused"));
        call("PlayPause");
        QTRY_COMPARE(audio.state(), AudioPlayerState::playing);

        call("Next");
        QTRY_COMPARE(audio.currentPathText(), QStringLiteral("/m/two.wav"));
        QTRY_COMPARE(title(), QStringLiteral("two.wav"));

        // A crossfade moves the session to the incoming player.
        audio.setCrossfadeEnabled(true);
        // With 0.5 s left of a 10 s track, inside the crossfade just enabled, the engine moves on
        // to three.wav without a further call.
        audio.setCrossfadeDuration(1);
        FakeAudioPlayer* outgoing = static_cast<FakeAudioPlayer*>(audio.activePlayer());
        outgoing->reportDuration(10000000);
        outgoing->reportPosition(9500000);
        QTRY_COMPARE(audio.currentPathText(), QStringLiteral("/m/three.wav"));
        QTRY_COMPARE(title(), QStringLiteral("three.wav"));
        // The media session follows the active player and is left with none after stop.
        QCOMPARE(audio.mediaSession()->player(), audio.activePlayer());
        QVERIFY(audio.activePlayer() != outgoing);
        QTRY_VERIFY(!audio.isCrossfading());
        TestAsync::await(audio.stop());
        QVERIFY(!audio.mediaSession()->player());
    }

    // The system's volume is the program's: it follows the engine (0 while
    // muted), announces every change, and a volume set from outside moves
    // the player and is stored as the slider's would be.
    void volumeFollowsTheEngineBothWays() {
        FakeRig rig;
        AudioService& audio = rig.audio;
        rig.queue.tracks = {FakeTrackQueue::track(QStringLiteral("/m/one.wav"))};
        TestAsync::await(audio.play(QStringLiteral("/m/one.wav")));
        QTRY_COMPARE(playerProperty("Volume").toDouble(), 0.5);
        // Scans the recorded changes newest first and returns the last Volume announced, or -1
        // when none was.
        const auto lastAnnounced = [this] {
            for (qsizetype i = _mpris.changes.size() - 1; i >= 0; --i)
                if (_mpris.changes[i].contains(QStringLiteral("Volume")))
                    return _mpris.changes[i].value(QStringLiteral("Volume")).toDouble();
            return -1.0;
        };

        audio.setVolume(0.4);
        QTRY_COMPARE(lastAnnounced(), 0.4);
        QCOMPARE(playerProperty("Volume").toDouble(), 0.4);
        // Muting announces 0 and unmuting the volume from before, 0.4.
        audio.toggleMute();
        QTRY_COMPARE(lastAnnounced(), 0.0);
        audio.toggleMute();
        QTRY_COMPARE(lastAnnounced(), 0.4);

        QVERIFY(_mpris.setPlayerProperty("Volume", 0.7));
        QTRY_COMPARE(audio.volume(), 0.7);
        auto* active = static_cast<FakeAudioPlayer*>(audio.activePlayer());
        // The fake logs the volume the player was given, on a 0 to 100 scale: 0.7 from the bus
        // becomes 70.
        QCOMPARE(active->volumes.last(), 70.0);
        QCOMPARE(PersistenceService().loadVolume(), 0.7);
        QTRY_COMPARE(lastAnnounced(), 0.7);
        // Out of range from a careless client: held to the slider's ends.
        QVERIFY(_mpris.setPlayerProperty("Volume", 1.8));
        QTRY_COMPARE(audio.volume(), 1.0);
        TestAsync::await(audio.stop());
    }

    // The system shows the playing file's own artist and embedded cover; a
    // file without one shows none, and the old picture is removed.
    void artistAndCoverFollowTheFile() {
        const QString dir = MediaFixtures::dir();
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(qRgb(200, 40, 90));
        QVERIFY(picture.save(dir + "/mpris-cover.png"));
        QFile png(dir + "/mpris-cover.png");
        QVERIFY(png.open(QIODevice::ReadOnly));
        const QByteArray pngBytes = png.readAll();
        const QString withCover = dir + "/mpris-with-cover.mp3";
        // An MP3 from a one-second sine, with the PNG copied unchanged into an attached picture
        // and an artist tag, so the cover the controls write can be compared with the original
        // bytes.
        QVERIFY(MediaFixtures::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-i", dir + "/mpris-cover.png",
                                          "-map", "0:a", "-map", "1", "-c:a", "libmp3lame", "-c:v", "copy",
                                          "-id3v2_version", "3", "-disposition:v", "attached_pic", "-metadata",
                                          "artist=Ada Lovelace", withCover}));
        // A WAV with neither artist nor picture, played second.
        const QString without = MediaFixtures::sine(MediaFixtures::Format::wav, 1.0);

        AudioService audio;
        audio.setSystemControlsFactory(&platform::createSystemMediaControls);
        PlaybackController controller;
        FakeTrackQueue queue;
        // Real players: the artist and path come from libmpv's own view of the file.
        audio.setPlayerFactory([](QObject* parent) {
            // libmpv with the null audio output: the files are really decoded, but no sound is
            // played.
            return new MpvAudioPlayer({{QStringLiteral("ao"), QStringLiteral("null")}}, parent);
        });
        audio.setTrackQueue(&queue);
        controller.setServices(&audio, nullptr, &queue);
        audio.setPlaybackController(&controller);
        queue.tracks = {FakeTrackQueue::track(withCover), FakeTrackQueue::track(without)};
        TestAsync::await(controller.play(withCover));

        QTRY_VERIFY(!metadata().value(QStringLiteral("mpris:artUrl")).toString().isEmpty());
        QVERIFY(!QFile::exists(staleCover())); // swept by the first cover of the run
        const QVariantMap m = metadata();
        QCOMPARE(m.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Ada Lovelace")});
        // artUrl is a file URL; the file behind it must hold exactly the embedded PNG.
        const QString coverFile = QUrl(m.value(QStringLiteral("mpris:artUrl")).toString()).toLocalFile();
        QFile cover(coverFile);
        QVERIFY(cover.open(QIODevice::ReadOnly));
        QCOMPARE(cover.readAll(), pngBytes);
        cover.close();

        call("Next");
        QTRY_COMPARE(title(), QFileInfo(without).fileName());
        QTest::qWait(200); // a late cover would show up now
        // The file without a picture shows no cover, and the one written for the first file is
        // deleted.
        QVERIFY(!metadata().contains(QStringLiteral("mpris:artUrl")));
        QVERIFY(!QFile::exists(coverFile));
        TestAsync::await(audio.stop());
    }

    // What the controls announce about the media, read as a client reads
    // it: the status and the metadata after each kind of change, and every
    // announcement on the way there. Each announcement holds the fields of
    // one track (never the new title beside the last one's artist or
    // cover), a load announces its fields once (and again when its length
    // becomes known), and the status changes only with the state shown.
    void statusAndMetadataRules_data() {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title"); // empty: the "no track" form
        QTest::addColumn<qint64>("lengthUs");
        // Each PlaybackStatus announced after the change, in order, so a pause in between would
        // show here.
        QTest::addColumn<QStringList>("statuses"); // announced after the change, in order
        const QStringList none;
        const QStringList playing{QStringLiteral("Playing")};
        QTest::newRow("audio: the row's fields and cover")
            << Scene::audio << "Playing" << "Amber" << 30'000'000LL << playing;
        QTest::newRow("next track: a new track, one at a time")
            << Scene::trackChange << "Playing" << "blue.wav" << 20'000'000LL << none;
        QTest::newRow("stream: the row's title, the stream's artist")
            << Scene::stream << "Playing" << "Night Radio" << 0LL << playing;
        // The row's status is Paused, since the scene ends with the fake video player reporting a
        // pause after PlayPause.
        QTest::newRow("video: the media while loaded; play/pause toggles it")
            << Scene::video << "Paused" << "clip.mkv" << 5'000'000LL << QStringList{"Playing", "Paused"};
        QTest::newRow("crossfade: no gap between the tracks")
            << Scene::crossfade << "Playing" << "blue.wav" << 20'000'000LL << none;
        QTest::newRow("stop: no track, said once") << Scene::stop << "Stopped" << "" << 0LL << QStringList{"Stopped"};
        QTest::newRow("end of the queue: no track")
            << Scene::endOfQueue << "Stopped" << "" << 0LL << QStringList{"Stopped"};
        QTest::newRow("seek past the end: the next track, no pause")
            << Scene::seekPastEnd << "Playing" << "blue.wav" << 20'000'000LL << none;
    }
    void statusAndMetadataRules() {
        QFETCH(Scene, scene);
        QFETCH(QString, status);
        QFETCH(QString, title);
        QFETCH(qint64, lengthUs);
        QFETCH(QStringList, statuses);
        SessionRig rig;
        QVERIFY(rig.open());
        const QString amber = QStringLiteral("/m/amber.wav"), blue = QStringLiteral("/m/blue.wav");

        // These scenes start with Amber playing; endOfQueue starts with blue, the queue's last
        // entry, so its completion ends the queue.
        const bool fromAmber = scene == Scene::trackChange || scene == Scene::crossfade || scene == Scene::stop ||
                               scene == Scene::seekPastEnd;
        if (fromAmber || scene == Scene::endOfQueue) {
            const bool last = scene == Scene::endOfQueue;
            rig.play(last ? blue : amber);
            rig.active()->reportDuration(last ? 10'000'000 : 30'000'000);
            // Waiting for the length makes sure the setup's own announcements are all in before
            // they are cleared.
            QTRY_VERIFY_WITH_TIMEOUT(_mpris.metadata().contains(QStringLiteral("mpris:length")), 5000);
        }
        // The track id before the change, to check that a new track gets a new id.
        const QString before = _mpris.trackId();
        _mpris.changes.clear();

        switch (scene) {
        case Scene::audio:
            rig.play(amber);
            rig.active()->reportDuration(30'000'000);
            break;
        case Scene::trackChange:
            call("Next");
            break;
        case Scene::stream: {
            rig.play(QStringLiteral("https://radio.example/live"));
            // The fake stream reports a title and an artist of its own; the row's title, Night
            // Radio, must stay shown beside the stream's artist.
            FakeAudioPlayer* p = rig.active();
            p->title = QStringLiteral("live");
            p->artist = QStringLiteral("DJ Echo");
            emit p->mediaTitleChanged(p->title);
            emit p->mediaInfoChanged();
            p->reportPosition(1'000'000);
            break;
        }
        case Scene::video: {
            // The fake's signals stand in for a real player's reports: a 5 s length, then playing,
            // then the pause that follows the toggle PlayPause must reach.
            rig.play(QStringLiteral("/m/clip.mkv"));
            QVERIFY(rig.videoPlayer);
            emit rig.videoPlayer->durationChanged(5000);
            emit rig.videoPlayer->playingChanged(true);
            QTRY_COMPARE_WITH_TIMEOUT(playerProperty("PlaybackStatus").toString(), QStringLiteral("Playing"), 5000);
            // What a keyboard's play/pause key sends.
            call("PlayPause");
            QTRY_VERIFY_WITH_TIMEOUT(rig.videoPlayer->calls.contains(QStringLiteral("toggle")), 5000);
            emit rig.videoPlayer->pausedChanged(true);
            emit rig.videoPlayer->playingChanged(false);
            break;
        }
        case Scene::crossfade:
            rig.audio.setCrossfadeEnabled(true);
            rig.audio.setCrossfadeDuration(1);
            // 29.5 s into Amber's 30 s, inside the 1 s crossfade, so blue starts while Amber
            // fades.
            rig.active()->reportPosition(29'500'000);
            break;
        case Scene::stop:
            call("Stop");
            break;
        case Scene::endOfQueue:
            rig.active()->reportPosition(9'900'000);
            rig.active()->reportCompleted();
            break;
        // From 10 s a seek of +60 s passes Amber's 30 s end; the next track must play with no
        // Paused in between.
        case Scene::seekPastEnd:
            rig.active()->reportPosition(10'000'000);
            QVERIFY(_mpris.seek(60'000'000));
            break;
        }
        // Each scene that ends on blue waits for its player to open blue, then reports the 20 s
        // length the row expects.
        if (title == QLatin1String("blue.wav")) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.active() && rig.active()->opened == blue, 5000);
            rig.active()->reportDuration(20'000'000);
        }

        // Empty for the no-track form; a missing title reads "(none)", so it can never match an
        // expected empty title.
        const auto shownTitle = [this] {
            const QVariantMap m = _mpris.metadata();
            return m.value(QStringLiteral("mpris:trackid")) == MprisClient::noTrack()
                       ? QString()
                       : m.value(QStringLiteral("xesam:title"), QStringLiteral("(none)")).toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(shownTitle(), title, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(playerProperty("PlaybackStatus").toString(), status, 5000);
        if (lengthUs > 0)
            QTRY_COMPARE_WITH_TIMEOUT(_mpris.metadata().value(QStringLiteral("mpris:length")).toLongLong(), lengthUs,
                                      5000);
        QTest::qWait(150); // anything still on its way arrives now

        const QVariantMap shown = _mpris.metadata();
        QVERIFY2(inconsistency(shown).isEmpty(), qPrintable(inconsistency(shown)));
        // With no track the position reads 0; otherwise a new track must not keep the id the last
        // one had.
        if (title.isEmpty())
            QCOMPARE(playerProperty("Position").toLongLong(), 0LL);
        else if (!before.isEmpty() && before != MprisClient::noTrack())
            QVERIFY2(shown.value(QStringLiteral("mpris:trackid")).toString() != before, "the new track kept the id");

        // Goes through every announcement after the change: collects the statuses in order, checks
        // each metadata on its own, rejects a no-track form when a track is expected, and counts
        // announcements per track id.
        QStringList announcedStatuses;
        QHash<QString, int> announcementsPerTrack;
        for (const QVariantMap& change : std::as_const(_mpris.changes)) {
            if (change.contains(QStringLiteral("PlaybackStatus")))
                announcedStatuses << change.value(QStringLiteral("PlaybackStatus")).toString();
            if (!change.contains(QStringLiteral("Metadata")))
                continue;
            const QVariantMap m = change.value(QStringLiteral("Metadata")).toMap();
            QVERIFY2(inconsistency(m).isEmpty(), qPrintable(inconsistency(m)));
            const QString id = m.value(QStringLiteral("mpris:trackid")).toString();
            QVERIFY2(title.isEmpty() || id != MprisClient::noTrack(), "a gap with no track");
            ++announcementsPerTrack[id];
        }
        QCOMPARE(announcedStatuses, statuses);
        // A stream may tell what it plays later than its row; a file's
        // fields come at once, its length perhaps after them.
        if (scene != Scene::stream)
            for (auto it = announcementsPerTrack.cbegin(); it != announcementsPerTrack.cend(); ++it)
                QVERIFY2(it.value() <= 2,
                         qPrintable(QStringLiteral("%1 announced %2 times").arg(it.key()).arg(it.value())));

        // The cover file the controls wrote holds exactly Amber's PNG from the library row.
        if (scene == Scene::audio) {
            QFile art(QUrl(shown.value(QStringLiteral("mpris:artUrl")).toString()).toLocalFile());
            QVERIFY(art.open(QIODevice::ReadOnly));
            QCOMPARE(art.readAll(), SessionRig::cover());
        }
        // The fake audio factory records every player it makes, so an empty list means no audio
        // player was created.
        if (scene == Scene::video)
            QVERIFY2(rig.players.isEmpty(), "play/pause started the audio engine under the video");
    }

    // Every seek is announced once with the new position, however it was
    // started, and only a seek is: not ordinary progress, not a request the
    // controls must ignore (another track's, past the end).
    void seeksAreAnnounced_data() {
        QTest::addColumn<SeekBy>("by");
        QTest::addColumn<QList<qint64>>("seeks");
        // The player's own log of seeks: audio players take microseconds, the video player
        // milliseconds.
        QTest::addColumn<QStringList>("playerSeeks");
        using L = QList<qint64>;
        // From 10 s, +5 s gives 15 s.
        QTest::newRow("Seek by an offset") << SeekBy::mprisSeek << L{15'000'000} << QStringList{"seek 15000000"};
        // From 10 s, -20 s would be before the start, so the seek is to 0.
        QTest::newRow("Seek before the start") << SeekBy::mprisSeekBeforeStart << L{0} << QStringList{"seek 0"};
        QTest::newRow("SetPosition") << SeekBy::setPosition << L{12'000'000} << QStringList{"seek 12000000"};
        // The id is Amber's while blue plays, so the request is ignored.
        QTest::newRow("SetPosition naming the last track") << SeekBy::staleSetPosition << L{} << QStringList{};
        // 31 s is past Amber's 30 s length, so the request is ignored.
        QTest::newRow("SetPosition past the end") << SeekBy::setPositionPastEnd << L{} << QStringList{};
        QTest::newRow("progress bar") << SeekBy::progressBar << L{20'000'000} << QStringList{"seek 20000000"};
        QTest::newRow("Previous restarts the track") << SeekBy::restart << L{0} << QStringList{"seek 0"};
        QTest::newRow("ordinary progress") << SeekBy::tick << L{} << QStringList{};
        // A 3000 ms seek: the player logs it in milliseconds, the announcement carries 3000000 µs.
        QTest::newRow("video seek key") << SeekBy::videoSeek << L{3'000'000} << QStringList{"seek 3000"};
    }
    void seeksAreAnnounced() {
        QFETCH(SeekBy, by);
        QFETCH(QList<qint64>, seeks);
        QFETCH(QStringList, playerSeeks);
        SessionRig rig;
        QVERIFY(rig.open());
        QStringList* log = nullptr;
        if (by == SeekBy::videoSeek) {
            rig.play(QStringLiteral("/m/clip.mkv"));
            emit rig.videoPlayer->durationChanged(8000);
            emit rig.videoPlayer->playingChanged(true);
            log = &rig.videoPlayer->calls;
        } else {
            rig.play(QStringLiteral("/m/amber.wav"));
            rig.active()->reportDuration(30'000'000);
            rig.active()->reportPosition(10'000'000);
            log = &rig.active()->log;
        }
        QTRY_VERIFY_WITH_TIMEOUT(_mpris.metadata().contains(QStringLiteral("mpris:length")), 5000);
        // Taken before staleSetPosition moves on to blue, so that scene then names the track
        // before.
        QString id = _mpris.trackId();
        if (by == SeekBy::staleSetPosition) {
            call("Next");
            QTRY_COMPARE_WITH_TIMEOUT(_mpris.metadata().value(QStringLiteral("xesam:title")).toString(),
                                      QStringLiteral("blue.wav"), 5000);
            rig.active()->reportDuration(20'000'000);
            QTRY_VERIFY_WITH_TIMEOUT(_mpris.metadata().contains(QStringLiteral("mpris:length")), 5000);
        }
        // Only player calls made after this point are compared.
        const qsizetype logged = log->size();
        _mpris.seeks.clear();

        switch (by) {
        case SeekBy::mprisSeek:
            QVERIFY(_mpris.seek(5'000'000));
            break;
        case SeekBy::mprisSeekBeforeStart:
            QVERIFY(_mpris.seek(-20'000'000));
            break;
        case SeekBy::setPosition:
        case SeekBy::staleSetPosition:
            QVERIFY(_mpris.setPosition(id, 12'000'000));
            break;
        case SeekBy::setPositionPastEnd:
            QVERIFY(_mpris.setPosition(id, 31'000'000));
            break;
        case SeekBy::progressBar:
            // Through the service, as the progress bar seeks: 20000 ms, announced as 20000000 µs.
            rig.audio.seekMs(20000);
            break;
        case SeekBy::restart:
            // At 10 s into Amber, Previous restarts the track rather than going back, asking the
            // player for a seek to 0.
            rig.controller.previous();
            break;
        case SeekBy::tick:
            // Playback reaching 11 s on its own must not be announced as a seek.
            rig.active()->reportPosition(11'000'000);
            break;
        case SeekBy::videoSeek:
            rig.video.seek(3000);
            break;
        }
        if (!seeks.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(_mpris.seeks, seeks, 5000);
        QTest::qWait(150); // a second announcement would arrive now
        QCOMPARE(_mpris.seeks, seeks);
        QStringList seeksAsked;
        // Picks out the seek requests the player received during the step.
        for (qsizetype i = logged; i < log->size(); ++i)
            if (log->at(i).startsWith(QLatin1String("seek ")))
                seeksAsked << log->at(i);
        QCOMPARE(seeksAsked, playerSeeks);
        // A client that reads the position after the announcement reads the
        // new one (the video's follows its player's next report).
        if (!seeks.isEmpty() && by != SeekBy::videoSeek)
            QCOMPARE(_mpris.positionUs(), seeks.last());
    }
};

QTEST_GUILESS_MAIN(TestMpris)
#include "test_mpris.moc"
