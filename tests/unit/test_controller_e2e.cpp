// The playback controller over the real engines: audio and video players on
// libmpv with the null audio output, the video drawn through its render
// context under Xvfb, wired as the program wires them. A queue that mixes
// audio and video hands over from one engine to the other at each natural
// end, and the engine that is not playing has given up its players.
#include "await_task.h"
#include "fake_audio_player.h"
#include "leak_check.h"
#include "media_fixtures.h"
#include "player/mpv_audio_player.h"
#include "player/mpv_video_player.h"
#include "playback/audio_service.h"
#include "playback/playback_controller.h"
#include "playback/playback_wiring.h"
#include "playback/video_service.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTest>

using namespace MediaFixtures;
using Sonavell::AudioPlayerState;

namespace {

struct Rig {
    FakeTrackQueue queue;
    AudioService audio;
    VideoService video;
    PlaybackController controller;
    PlaybackWiring wiring{&audio, &video, &controller, &queue};
    int audioPlayersAlive = 0;
    int videoPlayersAlive = 0;
    // Set when both engines reported playing at the same moment.
    bool overlapped = false;

    Rig() {
        audio.setPlayerFactory([this](QObject* parent) {
            auto* p = new MpvAudioPlayer({{QStringLiteral("ao"), QStringLiteral("null")}}, parent);
            ++audioPlayersAlive;
            QObject::connect(p, &QObject::destroyed, [this] { --audioPlayersAlive; });
            return static_cast<AudioPlayer*>(p);
        });
        video.setPlayerFactory([this] {
            auto* p = new MpvVideoPlayer(QList<QPair<QString, QString>>{
                {QStringLiteral("ao"), QStringLiteral("null")}, {QStringLiteral("gpu-hwdec-interop"), QStringLiteral("no")}});
            ++videoPlayersAlive;
            QObject::connect(p, &QObject::destroyed, [this] { --videoPlayersAlive; });
            return static_cast<VideoPlayer*>(p);
        });
        auto check = [this] {
            if (video.playing() && audio.state() == AudioPlayerState::playing)
                overlapped = true;
        };
        QObject::connect(&audio, &AudioService::playbackChanged, &audio, check);
        QObject::connect(&video, &VideoService::playingChanged, &video, check);
    }
    ~Rig() {
        TestAsync::await(controller.stop());
        TestAsync::await(video.stop());
        TestAsync::await(audio.stop());
    }
};

} // namespace

class TestControllerE2e : public QObject {
    Q_OBJECT
private slots:
    void init() { QSettings().clear(); }
    void audioVideoAudio();
    void videoEndsTheQueue();
};

void TestControllerE2e::audioVideoAudio() {
    const QString first = sine(Format::wav, 1.5, 440);
    const QString clip = videoClip(VideoFormat::mp4, 2.0);
    const QString third = sine(Format::wav, 1.5, 660);
    QVERIFY(!first.isEmpty() && !clip.isEmpty() && !third.isEmpty());
    {
        Rig rig;
        rig.queue.tracks = {FakeTrackQueue::track(first), FakeTrackQueue::track(clip, true),
                            FakeTrackQueue::track(third)};

        TestAsync::await(rig.controller.play(first));
        QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
        QCOMPARE(rig.audio.currentPathText(), first);
        QCOMPARE(rig.audioPlayersAlive, 2);
        QVERIFY(!rig.video.active());

        // The audio ends: the video plays and the audio engine has stopped
        // and disposed both its players.
        QTRY_VERIFY_WITH_TIMEOUT(rig.video.active() && rig.video.playing(), 8000);
        QCOMPARE(rig.video.currentPathText(), clip);
        QCOMPARE(rig.controller.currentPath(), std::optional<QString>(clip));
        QCOMPARE(rig.audio.state(), AudioPlayerState::idle);
        QVERIFY(!rig.audio.currentPath());
        QVERIFY(!rig.audio.activePlayer());
        QVERIFY(!rig.audio.inactivePlayer());
        QTRY_COMPARE_WITH_TIMEOUT(rig.audioPlayersAlive, 0, 5000);
        QCOMPARE(rig.videoPlayersAlive, 1);
        QTRY_VERIFY_WITH_TIMEOUT(rig.video.position() > 300, 5000);

        // The video ends: the video service lets its player go and the audio
        // engine plays the third entry on new players.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.video.active(), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.audio.currentPathText(), third, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.audio.state(), AudioPlayerState::playing, 5000);
        QVERIFY(!rig.video.player());
        QVERIFY(!rig.video.output());
        QCOMPARE(rig.controller.currentPath(), std::optional<QString>(third));
        QTRY_COMPARE_WITH_TIMEOUT(rig.videoPlayersAlive, 0, 5000);
        QCOMPARE(rig.audioPlayersAlive, 2);
        QTRY_VERIFY_WITH_TIMEOUT(rig.audio.position() > 300000, 5000);

        // The last entry ends the queue.
        QTRY_COMPARE_WITH_TIMEOUT(rig.audio.state(), AudioPlayerState::stopped, 8000);
        QVERIFY(!rig.video.active());
        QVERIFY(!rig.overlapped);
        QCOMPARE(rig.queue.counted, (QStringList{first, third}));
    }
}

void TestControllerE2e::videoEndsTheQueue() {
    // A video as the last entry: once it ends the audio engine shows the
    // end of the queue without making players; the video stays loaded,
    // stopped at its end, until something else plays.
    const QString first = sine(Format::wav, 1.0, 440);
    const QString clip = videoClip(VideoFormat::mp4, 2.0);
    Rig rig;
    rig.queue.tracks = {FakeTrackQueue::track(first), FakeTrackQueue::track(clip, true)};
    TestAsync::await(rig.controller.play(clip));
    QVERIFY(rig.video.active());
    QTRY_VERIFY_WITH_TIMEOUT(rig.video.playing(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.audio.state(), AudioPlayerState::stopped, 8000);
    QVERIFY(!rig.audio.currentPath());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.video.playing(), 2000);
    QCOMPARE(rig.audioPlayersAlive, 0);

    // Play from the stopped state starts the queue over on the audio engine
    // and lets the video go.
    rig.audio.playOrPause();
    QTRY_COMPARE_WITH_TIMEOUT(rig.audio.state(), AudioPlayerState::playing, 5000);
    QCOMPARE(rig.audio.currentPathText(), first);
    QVERIFY(!rig.video.active());
    QTRY_COMPARE_WITH_TIMEOUT(rig.videoPlayersAlive, 0, 5000);
}

int main(int argc, char* argv[]) {
    VideoOutputController::prepareApplication();
    QGuiApplication app(argc, argv);
    TestControllerE2e test;
    const int failed = QTest::qExec(&test, argc, argv);
    TestLeaks::checkNow();
    return failed;
}
#include "test_controller_e2e.moc"
