#include "await_task.h"
#include "fake_audio_player.h"
#include "fake_http_server.h"
#include "media_fixtures.h"
#include "player/mpv_audio_player.h"
#include "playback/audio_service.h"
#include "state/persistence_service.h"
#include "state/toast_service.h"
#include "playback/playback_controller.h"

#include <QtTest>

using namespace MediaFixtures;
using Sonavell::AudioPlayerState;
using Sonavell::RepeatMode;

namespace {
// A real player that records the volumes it is given.
class RecordingPlayer : public MpvAudioPlayer {
public:
    using MpvAudioPlayer::MpvAudioPlayer;
    QList<double> volumes;
    QCoro::Task<> setVolume(double v) override {
        volumes << v;
        return MpvAudioPlayer::setVolume(v);
    }
};

// The engine on real libmpv players with the null output (real time).
struct RealRig {
    AudioService audio;
    PlaybackController controller;
    FakeTrackQueue queue;
    QList<RecordingPlayer*> players;
    RealRig() {
        audio.setPlayerFactory([this](QObject* parent) {
            auto* p = new RecordingPlayer({{QStringLiteral("ao"), QStringLiteral("null")}}, parent);
            players << p;
            return p;
        });
        audio.setTrackQueue(&queue);
        controller.setServices(&audio, nullptr, &queue);
        audio.setPlaybackController(&controller);
    }
    ~RealRig() { TestAsync::await(audio.stop()); }
};
} // namespace

class TestAudioPlayback : public QObject {
    Q_OBJECT
private slots:
    void init() { QSettings().clear(); }

    void queuePlaysToEndOfQueue() {
        const QString a = sine(Format::wav, 3.0, 440);
        const QString b = sine(Format::wav, 3.0, 660);
        {
            RealRig rig;
            rig.queue.tracks = {FakeTrackQueue::track(a), FakeTrackQueue::track(b)};
            QStringList played;
            connect(&rig.audio, &AudioService::playbackChanged, &rig.audio, [&] {
                const QString p = rig.audio.currentPathText();
                if (!p.isEmpty() && (played.isEmpty() || played.last() != p))
                    played << p;
            });
            TestAsync::await(rig.controller.play(a));
            QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
            QTRY_COMPARE_WITH_TIMEOUT(rig.audio.state(), AudioPlayerState::stopped, 12000);
            QCOMPARE(played, (QStringList{a, b}));
            QVERIFY(!rig.audio.currentPath());
            PersistenceService settings;
            QVERIFY(settings.loadPlayerStopped());
            QVERIFY(!settings.loadLastPath());
            QCOMPARE(rig.queue.counted, (QStringList{a, b}));
        }
        AudioService restarted;
        TestAsync::await(restarted.init());
        QCOMPARE(restarted.state(), AudioPlayerState::stopped);
        QVERIFY(!restarted.currentPath());
    }

    // A seek while nothing plays after an open that failed loads the file
    // paused at the target: the real player sits at 2 s and does not play.
    void seekAfterFailedOpenLandsPaused() {
        const QString late = dir() + "/arrives-late.wav";
        QFile::remove(late);
        RealRig rig;
        rig.queue.tracks = {FakeTrackQueue::track(late)};
        TestAsync::await(rig.audio.play(late));
        QCOMPARE(rig.audio.state(), AudioPlayerState::idle);
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(late));
        QVERIFY(QFile::copy(sine(Format::wav, 5.0, 440), late));

        rig.audio.seek(2000000);
        QCOMPARE(rig.audio.position(), qint64(2000000)); // shown at once
        QTRY_VERIFY_WITH_TIMEOUT(!rig.audio.isBusy(), 5000);
        QCOMPARE(rig.audio.state(), AudioPlayerState::paused);
        // Once loaded, the shown time follows the player's own report, which
        // lands on the sample nearest the target (1.999977 s for 2 s).
        QVERIFY2(std::abs(rig.audio.position() - 2000000) <= 50000, qPrintable(QString::number(rig.audio.position())));
        AudioPlayer* player = rig.audio.activePlayer();
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->position() - 2000000) <= 50000, 2000);
        QTest::qWait(400);
        QVERIFY(!player->isPlaying());
        QVERIFY2(std::abs(player->position() - 2000000) <= 50000, qPrintable(QString::number(player->position())));
        QFile::remove(late);
    }

    void repeatModes_data() {
        QTest::addColumn<int>("repeat");
        QTest::addColumn<int>("expectedIndex");
        QTest::newRow("one replays the track") << int(RepeatMode::one) << 1;
        QTest::newRow("all wraps to the first") << int(RepeatMode::all) << 0;
    }
    void repeatModes() {
        QFETCH(int, repeat);
        QFETCH(int, expectedIndex);
        const QStringList paths{sine(Format::wav, 1.5, 300), sine(Format::flac, 1.5, 500)};
        RealRig rig;
        rig.queue.tracks = {FakeTrackQueue::track(paths[0]), FakeTrackQueue::track(paths[1])};
        while (rig.audio.repeatMode() != RepeatMode(repeat))
            rig.audio.cycleRepeat();
        TestAsync::await(rig.controller.play(paths[1]));
        const qint64 generation = rig.audio.loadGeneration();
        QTRY_VERIFY_WITH_TIMEOUT(rig.audio.loadGeneration() > generation, 8000);
        QCOMPARE(rig.audio.currentPathText(), paths[expectedIndex]);
        QTRY_COMPARE_WITH_TIMEOUT(rig.audio.state(), AudioPlayerState::playing, 3000);
    }

    void previousRestartsOrGoesBack_data() {
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("2.5 s restarts") << 2500 << true;
        QTest::newRow("1.9 s goes back") << 1900 << false;
    }
    void previousRestartsOrGoesBack() {
        QFETCH(int, waitMs);
        QFETCH(bool, restarts);
        const QString first = sine(Format::wav, 6.0, 400);
        const QString second = sine(Format::wav, 6.0, 800);
        RealRig rig;
        rig.queue.tracks = {FakeTrackQueue::track(first), FakeTrackQueue::track(second)};
        TestAsync::await(rig.controller.play(second));
        QTRY_VERIFY_WITH_TIMEOUT(rig.audio.position() >= qint64(waitMs) * 1000, 8000);
        rig.controller.previous();
        if (restarts) {
            QCOMPARE(rig.audio.currentPathText(), second);
            QTRY_VERIFY(rig.audio.position() < 1000000);
        } else {
            QTRY_COMPARE(rig.audio.currentPathText(), first);
        }
    }

    // Two 5-s tracks, 2-s crossfade: the gains of the fade's 30 volume steps
    // (libmpv multiplies the signal by the cube of volume / 100) follow
    // (1-t)^2 and sqrt(t), the outgoing player is stopped, the second track
    // ends in the end-of-queue state. Muted, both stay at 0.
    void crossfadeVolumes_data() {
        QTest::addColumn<bool>("muted");
        QTest::addColumn<double>("seconds");
        QTest::newRow("2 s") << false << 2.0;
        QTest::newRow("2 s muted") << true << 2.0;
        QTest::newRow("10 s into 5-s tracks") << false << 10.0;
    }
    void crossfadeVolumes() {
        QFETCH(bool, muted);
        QFETCH(double, seconds);
        const QString a = sine(Format::wav, 5.0, 350);
        const QString b = sine(Format::wav, 5.0, 550);
        RealRig rig;
        rig.queue.tracks = {FakeTrackQueue::track(a), FakeTrackQueue::track(b)};
        rig.audio.setVolume(0.8);
        rig.audio.setCrossfadeEnabled(true);
        rig.audio.setCrossfadeDuration(seconds);
        if (muted)
            rig.audio.toggleMute();
        const qint64 generation = (TestAsync::await(rig.controller.play(a)), rig.audio.loadGeneration());
        QCOMPARE(rig.players.size(), 2);
        RecordingPlayer* outgoing = rig.players[0];
        RecordingPlayer* incoming = rig.players[1];
        QTRY_COMPARE_WITH_TIMEOUT(rig.audio.currentPathText(), b, 6000);
        QCOMPARE(rig.audio.loadGeneration(), generation); // a crossfade is not a new load
        QTRY_VERIFY_WITH_TIMEOUT(!rig.audio.isCrossfading(), 12000);
        // The incoming player got 0 first, then one volume per step.
        QVERIFY(incoming->volumes.size() >= 31);
        const QList<double> in = incoming->volumes.mid(incoming->volumes.size() - 30);
        const QList<double> out = outgoing->volumes.mid(outgoing->volumes.size() - 30);
        const auto gain = [](double volume) { return std::pow(volume / 100.0, 3); };
        const double start = gain(muted ? 0.0 : 80.0);
        for (int i = 0; i < 30; ++i) {
            const double t = (i + 1) / 30.0;
            QVERIFY2(qAbs(gain(out[i]) - (1 - t) * (1 - t) * start) < 1e-9,
                     qPrintable(QString::number(out[i])));
            QVERIFY2(qAbs(gain(in[i]) - start * std::sqrt(t)) < 1e-9, qPrintable(QString::number(in[i])));
        }
        QTRY_VERIFY(!outgoing->isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(rig.audio.state(), AudioPlayerState::stopped, 12000);
    }

    // A stream whose server accepts and never answers: after the watchdog the
    // engine is paused with streamFailed set, and the pending open was
    // stopped so nothing starts playing later.
    void streamWatchdog() {
        FakeHttpServer server;
        server.stall("GET", QStringLiteral("/live"));
        const QString url = server.url(QStringLiteral("/live")).toString();
        RealRig rig;
        rig.audio.setStreamWatchdogMs(800);
        rig.audio.setStreamResolver([](QString u) -> QCoro::Task<ResolvedStream> { co_return ResolvedStream{u, {}}; });
        rig.queue.tracks = {FakeTrackQueue::track(url)};
        fireAndForget(rig.audio.play(url), QStringLiteral("test.play"));
        QTRY_VERIFY(rig.audio.streamConnecting());
        QVERIFY(rig.audio.isTransportBuffering());
        QTRY_VERIFY_WITH_TIMEOUT(rig.audio.streamFailed(), 3000);
        QVERIFY(!rig.audio.streamConnecting());
        QCOMPARE(rig.audio.state(), AudioPlayerState::paused);
        QTest::qWait(500);
        QCOMPARE(rig.audio.state(), AudioPlayerState::paused);
        QVERIFY(rig.audio.streamFailed());
    }

    // An output that cannot open (the ALSA driver on a device that does not
    // exist): the user is told which output failed, and the engine shows
    // nothing playing and nothing paused; play tries again and tells again.
    void outputThatCannotOpenIsTold() {
        const QString a = sine(Format::wav, 3.0, 440);
        AudioService audio;
        audio.setPlayerFactory([](QObject* parent) { return new MpvAudioPlayer({}, parent); });
        FakeTrackQueue queue;
        queue.tracks = {FakeTrackQueue::track(a)};
        audio.setTrackQueue(&queue);
        audio.output()->setDriver(QStringLiteral("alsa"));
        audio.output()->setDeviceName(QStringLiteral("alsa/sonavell-no-such-device"));
        ToastService* toasts = ToastService::instance();
        QSignalSpy shown(toasts, &ToastService::messageChanged);
        const QString told = QStringLiteral("Could not open the audio output \"alsa\" (device \"alsa/sonavell-no-such-device\").");

        TestAsync::await(audio.play(a));
        QTRY_COMPARE_WITH_TIMEOUT(toasts->message(), std::optional<QString>(told), 5000);
        QTest::qWait(500);
        QCOMPARE(audio.state(), AudioPlayerState::idle);
        QCOMPARE(audio.position(), qint64(0));
        QCOMPARE(audio.currentPath(), std::optional<QString>(a));

        const qsizetype before = shown.size();
        audio.playOrPause();
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= before + 2, 5000); // through "no message" to the text again
        QCOMPARE(toasts->message(), std::optional<QString>(told));
        QTest::qWait(300);
        QCOMPARE(audio.state(), AudioPlayerState::idle);
        TestAsync::await(audio.stop());
    }
};

QTEST_GUILESS_MAIN(TestAudioPlayback)
#include "test_audio_playback.moc"
