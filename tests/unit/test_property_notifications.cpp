// The properties screens bind to: each notifies once per real change, not
// when the same value is set again, and not on position ticks. The engines
// run on recording players, wired to each other as in the program.
#include "await_task.h"
#include "fake_audio_player.h"
#include "fake_video_player.h"
#include "playback/audio_service.h"
#include "playback/playback_controller.h"
#include "playback/playback_wiring.h"
#include "playback/video_service.h"

#include <QMetaProperty>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Wires the audio and video services, the playback controller and a fake queue together, with
// factories that hand out fake players and keep hold of them so tests can emit player signals
// directly.
struct Rig {
    AudioService audio;
    VideoService video;
    PlaybackController controller;
    FakeTrackQueue queue;
    // The service disposes of a player it is done with; a guarded pointer
    // keeps the position reports off a player that is gone.
    QPointer<FakeVideoPlayer> videoPlayer;
    QList<FakeAudioPlayer*> audioPlayers;
    std::optional<QString> pickedSubtitle;
    std::unique_ptr<PlaybackWiring> wiring;

    Rig() {
        // Every audio player made is kept, so tick reaches each one.
        audio.setPlayerFactory([this](QObject* parent) {
            auto* p = new FakeAudioPlayer(parent);
            audioPlayers << p;
            return p;
        });
        // Only the latest video player is tracked; the QPointer goes null once the service deletes
        // it.
        video.setPlayerFactory([this]() -> VideoPlayer* {
            videoPlayer = new FakeVideoPlayer;
            return videoPlayer.data();
        });
        // Answers with pickedSubtitle as it is when called, so a step sets it before browsing.
        video.setSubtitlePicker([this](QStringList) -> QCoro::Task<std::optional<QString>> { co_return pickedSubtitle; });
        queue.tracks = {FakeTrackQueue::track(QStringLiteral("/m/a.wav")),
                        FakeTrackQueue::track(QStringLiteral("/m/b.wav")),
                        FakeTrackQueue::track(QStringLiteral("/v/a.mkv"), true)};
        wiring = std::make_unique<PlaybackWiring>(&audio, &video, &controller, &queue);
    }
    ~Rig() { wiring.reset(); }

    // Any name other than "video" maps to the controller.
    QObject* object(const QString& name) {
        if (name == QLatin1String("video"))
            return &video;
        return &controller;
    }
    // Position reports of both engines, in steps that differ each time.
    void tick() {
        // Static, so it keeps rising across rigs and rows: 350, 600, 850 and on, never repeating a
        // value. Audio players get the same value times 1000.
        static qint64 ms = 100;
        ms += 250;
        if (videoPlayer)
            emit videoPlayer->positionChanged(ms);
        for (FakeAudioPlayer* p : std::as_const(audioPlayers))
            p->reportPosition(ms * 1000);
    }
};

// Wraps an action so it can be a QTest data column; Q_DECLARE_METATYPE below registers it.
struct Step {
    std::function<void(Rig&)> run;
};

// A track info with only an id and a language; the second field is empty and the flag false.
PlayerTrackInfo track(const QString& id, const char* language) {
    return PlayerTrackInfo{id, std::nullopt, QString::fromUtf8(language), false};
}

// The map shape the video service's track lists are compared in: no title, not external and not
// loaded.
QVariantMap entry(const QString& id, const QString& language = {}) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), QString()},
            {QStringLiteral("language"), language},
            {QStringLiteral("external"), false},
            {QStringLiteral("loaded"), false}};
}

} // namespace

Q_DECLARE_METATYPE(Step)

class TestPropertyNotifications : public QObject {
    Q_OBJECT
private slots:
    // Clears stored settings before each row so none changes a rig's starting values.
    void init() { QSettings().clear(); }

    void notifiesOncePerChange_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<Step>("setup");
        QTest::addColumn<Step>("change"); // run twice: the second time sets the same value
        QTest::addColumn<QVariant>("expected");

        const Step nothing{[](Rig&) {}};
        const Step playVideo{[](Rig& r) { TestAsync::await(r.video.playSingle(QStringLiteral("/v/a.mkv"))); }};

        QTest::newRow("video active") << "video" << QByteArray("active") << nothing << playVideo << QVariant(true);
        QTest::newRow("video currentPath")
            << "video" << QByteArray("currentPath") << nothing << playVideo << QVariant(QStringLiteral("/v/a.mkv"));
        QTest::newRow("video duration")
            << "video" << QByteArray("duration") << playVideo
            << Step{[](Rig& r) { emit r.videoPlayer->durationChanged(2000); }} << QVariant(qint64(2000));
        QTest::newRow("video playing") << "video" << QByteArray("playing") << playVideo
                                       << Step{[](Rig& r) { emit r.videoPlayer->playingChanged(true); }}
                                       << QVariant(true);
        QTest::newRow("video position")
            << "video" << QByteArray("position") << playVideo
            << Step{[](Rig& r) { emit r.videoPlayer->positionChanged(1500); }} << QVariant(qint64(1500));
        {
            PlayerTrackList lists;
            lists.audio << track(QStringLiteral("1"), "ger");
            // Expects "auto" and "no" entries ahead of the player's one reported track.
            QTest::newRow("video audioTracks")
                << "video" << QByteArray("audioTracks") << playVideo
                << Step{[lists](Rig& r) { emit r.videoPlayer->tracksChanged(lists); }}
                << QVariant(QVariantList{entry(QStringLiteral("auto")), entry(QStringLiteral("no")),
                                         entry(QStringLiteral("1"), QStringLiteral("ger"))});
        }
        {
            PlayerTrackSelection selection;
            selection.subtitle = track(QStringLiteral("2"), "eng");
            QTest::newRow("video subtitleTrackId")
                << "video" << QByteArray("subtitleTrackId") << playVideo
                << Step{[selection](Rig& r) { emit r.videoPlayer->trackChanged(selection); }}
                << QVariant(QStringLiteral("2"));
        }
        // Browsing runs the picker, which returns pickedSubtitle; the property then holds it as a
        // file URI.
        QTest::newRow("video externalSubtitleUri")
            << "video" << QByteArray("externalSubtitleUri") << playVideo << Step{[](Rig& r) {
                   r.pickedSubtitle = QStringLiteral("/v/a.srt");
                   r.video.browseExternalSubtitle();
               }} << QVariant(QStringLiteral("file:////v/a.srt"));
        // The engine's level, changed by the engine's own route.
        QTest::newRow("video volume from the engine")
            << "video" << QByteArray("volume") << playVideo << Step{[](Rig& r) { r.audio.setVolume(0.4); }}
            << QVariant(0.4);
        // A level of 0 set on the engine shows as muted on the video service.
        QTest::newRow("video muted from the engine")
            << "video" << QByteArray("muted") << playVideo << Step{[](Rig& r) { r.audio.setVolume(0.0); }}
            << QVariant(true);
        QTest::newRow("video volume from the video view")
            << "video" << QByteArray("volume") << playVideo << Step{[](Rig& r) { r.video.setVolume(0.3); }}
            << QVariant(0.3);

        QTest::newRow("controller currentPath, audio")
            << "controller" << QByteArray("currentPath") << nothing
            << Step{[](Rig& r) { TestAsync::await(r.audio.play(QStringLiteral("/m/a.wav"))); }}
            << QVariant(QStringLiteral("/m/a.wav"));
        QTest::newRow("controller currentPath, next audio track")
            << "controller" << QByteArray("currentPath")
            << Step{[](Rig& r) { TestAsync::await(r.audio.play(QStringLiteral("/m/a.wav"))); }}
            << Step{[](Rig& r) { TestAsync::await(r.audio.play(QStringLiteral("/m/b.wav"))); }}
            << QVariant(QStringLiteral("/m/b.wav"));
        // The controller's path moves from the audio track to the video when the controller plays
        // it.
        QTest::newRow("controller currentPath, video after audio")
            << "controller" << QByteArray("currentPath")
            << Step{[](Rig& r) { TestAsync::await(r.audio.play(QStringLiteral("/m/a.wav"))); }}
            << Step{[](Rig& r) { TestAsync::await(r.controller.play(QStringLiteral("/v/a.mkv"))); }}
            << QVariant(QStringLiteral("/v/a.mkv"));
        // Stopping empties the path, so the setup's playVideo is what makes the value differ at
        // the start.
        QTest::newRow("controller currentPath, video stopped")
            << "controller" << QByteArray("currentPath") << playVideo
            << Step{[](Rig& r) { TestAsync::await(r.controller.stop()); }} << QVariant(QString());
    }

    // Looks the property up by name through the meta-object and spies on its notify signal. The
    // change must alter the value with exactly one notification, repeating it must add none, and
    // two position ticks must add none either.
    void notifiesOncePerChange() {
        QFETCH(QString, object);
        QFETCH(QByteArray, property);
        QFETCH(Step, setup);
        QFETCH(Step, change);
        QFETCH(QVariant, expected);

        Rig rig;
        setup.run(rig);
        QObject* target = rig.object(object);
        const QMetaObject* meta = target->metaObject();
        const QMetaProperty prop = meta->property(meta->indexOfProperty(property.constData()));
        QVERIFY2(prop.isValid() && prop.hasNotifySignal(), property.constData());
        QSignalSpy notified(target, prop.notifySignal());
        // Makes sure the first change really alters the value, so one notification is owed.
        QVERIFY(target->property(property.constData()) != expected);

        change.run(rig);
        // Lets queued connections between the wired services deliver before checking.
        QCoreApplication::processEvents();
        QCOMPARE(target->property(property.constData()), expected);
        QCOMPARE(notified.size(), 1);

        change.run(rig);
        QCoreApplication::processEvents();
        QCOMPARE(target->property(property.constData()), expected);
        QCOMPARE(notified.size(), 1);

        // For position the ticks would themselves be changes, so this check is skipped.
        if (property != "position") {
            rig.tick();
            rig.tick();
            QCOMPARE(notified.size(), 1);
        }
    }

    // Volume and mute have a signal each: a mute leaves the level's bindings
    // alone only if the level itself did not move.
    void volumeAndMuteNotifySeparately() {
        Rig rig;
        rig.video.setVolume(0.5);
        QSignalSpy volume(&rig.video, &VideoService::volumeChanged);
        QSignalSpy muted(&rig.video, &VideoService::mutedChanged);
        rig.wiring.reset(); // the service keeps its own level without the engine
        // Drops signals from the wiring teardown so only the toggle is counted.
        volume.clear();
        muted.clear();
        // With the level at 0.5, muting must emit mutedChanged alone and leave volumeChanged
        // silent.
        rig.video.toggleMute();
        QCOMPARE(muted.size(), 1);
        QCOMPARE(volume.size(), 0);
        QVERIFY(rig.video.isMuted());
    }
};

QTEST_GUILESS_MAIN(TestPropertyNotifications)
#include "test_property_notifications.moc"
