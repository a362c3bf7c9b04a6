#include "await_task.h"
#include "fake_audio_player.h"
#include "media_fixtures.h"
#include "playback/media_session_bridge.h"
#include "player/mpv_audio_player.h"
#include "platform/linux/mpris_service.h"
#include "platform/platform_factories.h"
#include "playback/audio_service.h"
#include "playback/playback_controller.h"
#include "mpris_client.h"
#include "state/persistence_service.h"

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
    FakeRig() {
        audio.setSystemControlsFactory(&platform::createSystemMediaControls);
        audio.setPlayerFactory([](QObject* parent) { return new FakeAudioPlayer(parent); });
        audio.setTrackQueue(&queue);
        controller.setServices(&audio, nullptr, &queue);
        audio.setPlaybackController(&controller);
    }
};
} // namespace

// The system media controls over a private session bus of our own.
class TestMpris : public QObject {
    Q_OBJECT
    MprisClient _mpris;

    QVariant playerProperty(const char* name) { return _mpris.playerProperty(name); }
    void call(const char* method) { QVERIFY2(_mpris.call(method), method); }
    QVariantMap metadata() { return _mpris.metadata(); }
    QString title() { return metadata().value(QStringLiteral("xesam:title")).toString(); }

    // A cover an earlier run left behind.
    static QString staleCover() {
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/media-session/cover-1-1.png";
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(QFileInfo(staleCover()).absolutePath()));
        QFile stale(staleCover());
        QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write("\x89PNG") == 4);
        stale.close();
        QVERIFY(_mpris.startBus());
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
        audio.setCrossfadeDuration(1);
        FakeAudioPlayer* outgoing = static_cast<FakeAudioPlayer*>(audio.activePlayer());
        outgoing->reportDuration(10000000);
        outgoing->reportPosition(9500000);
        QTRY_COMPARE(audio.currentPathText(), QStringLiteral("/m/three.wav"));
        QTRY_COMPARE(title(), QStringLiteral("three.wav"));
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
        QVERIFY(_mpris.watchChanges());
        const auto lastAnnounced = [this] {
            for (qsizetype i = _mpris.changes.size() - 1; i >= 0; --i)
                if (_mpris.changes[i].contains(QStringLiteral("Volume")))
                    return _mpris.changes[i].value(QStringLiteral("Volume")).toDouble();
            return -1.0;
        };

        audio.setVolume(0.4);
        QTRY_COMPARE(lastAnnounced(), 0.4);
        QCOMPARE(playerProperty("Volume").toDouble(), 0.4);
        audio.toggleMute();
        QTRY_COMPARE(lastAnnounced(), 0.0);
        audio.toggleMute();
        QTRY_COMPARE(lastAnnounced(), 0.4);

        QVERIFY(_mpris.setPlayerProperty("Volume", 0.7));
        QTRY_COMPARE(audio.volume(), 0.7);
        auto* active = static_cast<FakeAudioPlayer*>(audio.activePlayer());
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
        QVERIFY(MediaFixtures::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-i", dir + "/mpris-cover.png",
                                          "-map", "0:a", "-map", "1", "-c:a", "libmp3lame", "-c:v", "copy",
                                          "-id3v2_version", "3", "-disposition:v", "attached_pic", "-metadata",
                                          "artist=Ada Lovelace", withCover}));
        const QString without = MediaFixtures::sine(MediaFixtures::Format::wav, 1.0);

        AudioService audio;
        audio.setSystemControlsFactory(&platform::createSystemMediaControls);
        PlaybackController controller;
        FakeTrackQueue queue;
        // Real players: the artist and path come from libmpv's own view of the file.
        audio.setPlayerFactory([](QObject* parent) {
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
        const QString coverFile = QUrl(m.value(QStringLiteral("mpris:artUrl")).toString()).toLocalFile();
        QFile cover(coverFile);
        QVERIFY(cover.open(QIODevice::ReadOnly));
        QCOMPARE(cover.readAll(), pngBytes);
        cover.close();

        call("Next");
        QTRY_COMPARE(title(), QFileInfo(without).fileName());
        QTest::qWait(200); // a late cover would show up now
        QVERIFY(!metadata().contains(QStringLiteral("mpris:artUrl")));
        QVERIFY(!QFile::exists(coverFile));
        TestAsync::await(audio.stop());
    }
};

QTEST_GUILESS_MAIN(TestMpris)
#include "test_mpris.moc"
