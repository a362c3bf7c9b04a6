// Entries that cannot be played, on the engines wired as the program wires
// them: what the screens and the system's media controls are shown, what
// Next, Previous and Play do from there, and where a natural advance goes.
#include "await_task.h"
#include "fake_audio_player.h"
#include "fake_video_player.h"
#include "playback/audio_service.h"
#include "playback/media_session_bridge.h"
#include "playback/playback_controller.h"
#include "playback/playback_wiring.h"
#include "playback/video_service.h"
#include "state/toast_service.h"

#include <QtTest>

#include <memory>

using Sonavell::AudioPlayerState;
using Sonavell::RepeatMode;

Q_DECLARE_METATYPE(RepeatMode)

namespace {

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The engines wired as the program wires them, over a queue of letters:
// a, b, c play; x and y are audio files that do not open; v is a video
// that plays, w one that does not open.
struct WiredRig {
    AudioService audio;
    VideoService video;
    PlaybackController controller;
    FakeTrackQueue queue;
    // The engines dispose of their players as they go.
    QList<QPointer<FakeAudioPlayer>> players;
    QPointer<FakeVideoPlayer> videoPlayer;
    QStringList failing;  // letters whose open fails from now on
    QStringList toasts;
    std::unique_ptr<PlaybackWiring> wiring;

    static QString pathOf(const QString& letter) {
        const bool video = letter == QLatin1String("v") || letter == QLatin1String("w");
        return QStringLiteral("/m/%1.%2").arg(letter, QLatin1String(video ? "mp4" : "wav"));
    }
    static QString letterOf(const QString& path) { return path.section(QLatin1Char('/'), -1).left(1); }

    explicit WiredRig(const QString& letters) {
        failing = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("w")};
        audio.setPlayerFactory([this](QObject* parent) {
            auto* p = new FakeAudioPlayer(parent);
            players << p;
            _applyFailures();
            return p;
        });
        video.setPlayerFactory([this] {
            videoPlayer = new FakeVideoPlayer;
            _applyFailures();
            return videoPlayer;
        });
        for (const QString& l : letters.split(QLatin1Char(' ')))
            queue.tracks << FakeTrackQueue::track(pathOf(l), l == QLatin1String("v") || l == QLatin1String("w"));
        wiring = std::make_unique<PlaybackWiring>(&audio, &video, &controller, static_cast<TrackQueue*>(&queue));
        QObject::connect(ToastService::instance(), &ToastService::messageChanged, &audio, [this] {
            if (const std::optional<QString> m = ToastService::instance()->message())
                toasts << *m;
        });
    }
    ~WiredRig() {
        QObject::disconnect(ToastService::instance(), nullptr, &audio, nullptr);
        wiring.reset();
    }
    void fail(const QStringList& letters) {
        failing += letters;
        _applyFailures();
    }
    FakeAudioPlayer* active() const { return static_cast<FakeAudioPlayer*>(audio.activePlayer()); }
    // The current entry and what the screens show of it: "playing",
    // "idle", "stopped" ... or "video" while the video engine has it.
    QString current() const {
        const QString path = controller.currentPathText();
        return path.isEmpty() ? QStringLiteral("-") : letterOf(path);
    }
    QString state() const {
        if (video.active())
            return QStringLiteral("video");
        return QString::fromLatin1(QMetaEnum::fromType<AudioPlayerState>().valueToKey(int(audio.state())));
    }
    // The entry plays out by itself.
    void end() {
        if (video.active())
            emit videoPlayer->completedChanged(true);
        else
            active()->reportCompleted();
    }
    void setRepeat(RepeatMode mode) {
        while (audio.repeatMode() != mode)
            audio.cycleRepeat();
    }

private:
    void _applyFailures() {
        QStringList uris, videoUris;
        for (const QString& l : std::as_const(failing)) {
            uris << pathOf(l);
            videoUris << VideoService::pathToUri(pathOf(l));
        }
        for (FakeAudioPlayer* p : std::as_const(players))
            if (p)
                p->failUris = uris;
        if (videoPlayer)
            videoPlayer->failUris = videoUris;
    }
};

} // namespace

class TestPlaybackFailures : public QObject {
    Q_OBJECT
private slots:
    void init() { QSettings().clear(); }

    // Entries that cannot be played, reached by the user (Next) or by the
    // end of the entry before (a natural advance). The user's choice stays
    // current, shown as not playing and named in a toast; a natural advance
    // goes on past it. Then Play, Next or Previous is pressed.
    void unplayableEntries_data() {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<RepeatMode>("repeat");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("failLater"); // entries that fail once the start plays
        QTest::addColumn<QString>("op");           // "next" or "end"
        QTest::addColumn<QString>("after");        // "<entry> <state>"
        QTest::addColumn<QStringList>("toasted");  // the entries named in toasts
        QTest::addColumn<QString>("then");         // "play", "next", "previous" or ""
        QTest::addColumn<QString>("afterThen");
        const RepeatMode off = RepeatMode::off, all = RepeatMode::all, one = RepeatMode::one;
        const QStringList none;
        QTest::newRow("next onto an audio file that does not open")
            << "a x b" << off << "a" << none << "next" << "x idle" << QStringList{"x"} << "next" << "b playing";
        QTest::newRow("play on it tries it again")
            << "a x b" << off << "a" << none << "next" << "x idle" << QStringList{"x"} << "play" << "x idle";
        QTest::newRow("previous from it")
            << "a x b" << off << "a" << none << "next" << "x idle" << QStringList{"x"} << "previous" << "a playing";
        QTest::newRow("next onto a video that does not open")
            << "a w b" << off << "a" << none << "next" << "w idle" << QStringList{"w"} << "next" << "b playing";
        QTest::newRow("play on the video tries it again")
            << "a w b" << off << "a" << none << "next" << "w idle" << QStringList{"w"} << "play" << "w idle";
        QTest::newRow("natural end passes over an audio file")
            << "a x b" << off << "a" << none << "end" << "b playing" << QStringList{"x"} << "" << "";
        QTest::newRow("natural end passes over a video")
            << "a w b" << off << "a" << none << "end" << "b playing" << QStringList{"w"} << "" << "";
        QTest::newRow("natural end passes over several")
            << "a x w y b" << off << "a" << none << "end" << "b playing" << QStringList{"x", "w", "y"} << "" << "";
        QTest::newRow("the end of a video passes over")
            << "v x b" << off << "v" << none << "end" << "b playing" << QStringList{"x"} << "" << "";
        QTest::newRow("natural end onto a good video")
            << "a x v" << off << "a" << none << "end" << "v video" << QStringList{"x"} << "" << "";
        QTest::newRow("nothing good after it: the end of the queue")
            << "a x" << off << "a" << none << "end" << "- stopped" << QStringList{"x"} << "play" << "a playing";
        QTest::newRow("repeat all wraps past them")
            << "x a y" << all << "a" << none << "end" << "a playing" << QStringList{"y", "x"} << "" << "";
        QTest::newRow("repeat all, every entry fails: one round, then it stays")
            << "a x y" << all << "a" << QStringList{"a"} << "end" << "a idle" << QStringList{"x", "y", "a"}
            << "play" << "a idle";
        QTest::newRow("repeat one that fails goes on as without repeat")
            << "a x b" << one << "a" << QStringList{"a"} << "end" << "b playing" << QStringList{"a", "x"} << ""
            << "";
        QTest::newRow("a video as the last entry ends: stopped, play starts the queue")
            << "a v" << off << "v" << none << "end" << "- stopped" << none << "play" << "a playing";
        QTest::newRow("a video as the only entry ends: play plays it again")
            << "v" << off << "v" << none << "end" << "- stopped" << none << "play" << "v video";
    }
    void unplayableEntries() {
        QFETCH(QString, queue);
        QFETCH(RepeatMode, repeat);
        QFETCH(QString, start);
        QFETCH(QStringList, failLater);
        QFETCH(QString, op);
        QFETCH(QString, after);
        QFETCH(QStringList, toasted);
        QFETCH(QString, then);
        QFETCH(QString, afterThen);
        WiredRig rig(queue);
        rig.setRepeat(repeat);
        TestAsync::await(rig.controller.play(WiredRig::pathOf(start)));
        settle();
        QCOMPARE(rig.current() + QLatin1Char(' ') + rig.state(),
                 start + QLatin1String(start == QLatin1String("v") ? " video" : " playing"));
        rig.fail(failLater);
        // Every state the screens are shown from now on.
        QStringList shown;
        QObject::connect(&rig.audio, &AudioService::changed, &rig.audio,
                         [&] { shown << rig.current() + QLatin1Char(' ') + rig.state(); });
        if (op == QLatin1String("next"))
            rig.controller.next();
        else
            rig.end();
        const auto readsAs = [&rig](const QString& expected) {
            return QTest::qWaitFor([&] { return rig.current() + QLatin1Char(' ') + rig.state() == expected; }, 2000);
        };
        QVERIFY2(readsAs(after), qPrintable(rig.current() + QLatin1Char(' ') + rig.state()));
        settle();
        QCOMPARE(rig.current() + QLatin1Char(' ') + rig.state(), after);
        QStringList expectedToasts;
        for (const QString& l : std::as_const(toasted))
            expectedToasts << QStringLiteral("\"%1\" could not be played.").arg(WiredRig::pathOf(l).section('/', -1));
        QCOMPARE(rig.toasts, expectedToasts);
        // Once a file has failed to open it is not shown as playing again
        // (while it opens, the state from before holds, as between any
        // two tracks).
        for (const QString& l : std::as_const(toasted)) {
            const qsizetype failedAt = shown.indexOf(l + QLatin1String(" idle"));
            QVERIFY2(failedAt >= 0 || !shown.join(',').contains(l + QLatin1Char(' ')),
                     qPrintable(shown.join(QLatin1String(", "))));
            QVERIFY2(failedAt < 0 || shown.indexOf(l + QLatin1String(" playing"), failedAt) < 0,
                     qPrintable(shown.join(QLatin1String(", "))));
        }
        // The system's media controls say the same.
        if (!after.endsWith(QLatin1String(" playing")) && !after.endsWith(QLatin1String(" video")))
            QCOMPARE(rig.audio.mediaSession()->status(), MediaSessionBridge::Status::stopped);

        if (then.isEmpty())
            return;
        if (then == QLatin1String("play"))
            rig.audio.playOrPause();
        else if (then == QLatin1String("next"))
            rig.controller.next();
        else
            rig.controller.previous();
        settle();
        QVERIFY2(readsAs(afterThen), qPrintable(rig.current() + QLatin1Char(' ') + rig.state()));
        if (then == QLatin1String("play") && afterThen.endsWith(QLatin1String("idle")))
            QCOMPARE(rig.toasts.size(), expectedToasts.size() + 1); // tried again, and said so
    }

    // Play after a stream failed connects again (and shows that it does):
    // nothing of the failed attempt is resumed, whether the play button
    // asks or a resume (the system controls' play of a paused entry).
    void playAfterAFailedStreamConnectsAgain_data() {
        QTest::addColumn<bool>("resume");
        QTest::newRow("play button") << false;
        QTest::newRow("resume") << true;
    }
    void playAfterAFailedStreamConnectsAgain() {
        QFETCH(bool, resume);
        WiredRig rig(QStringLiteral("a"));
        const QString stream = QStringLiteral("http://127.0.0.1:9/radio.mp3");
        rig.queue.tracks << FakeTrackQueue::track(stream);
        rig.audio.setStreamWatchdogMs(200);
        TestAsync::await(rig.controller.play(WiredRig::pathOf(QStringLiteral("a"))));
        FakeAudioPlayer* p = rig.active();
        p->holdOpen = true;
        rig.controller.playPath(stream);
        QTRY_VERIFY(rig.audio.streamConnecting());
        QTRY_VERIFY_WITH_TIMEOUT(rig.audio.streamFailed(), 3000);
        QCOMPARE(rig.audio.state(), AudioPlayerState::paused);
        p->holdOpen = false;
        p->release();
        settle();
        QVERIFY(rig.audio.streamFailed());
        p->log.clear();
        p->holdOpen = true;

        if (resume)
            rig.audio.setPlaying(true);
        else
            rig.audio.playOrPause();
        QTRY_VERIFY(p->log.contains(QStringLiteral("open ") + stream));
        QVERIFY(rig.audio.streamConnecting());
        QVERIFY(!rig.audio.streamFailed());
        QVERIFY(rig.audio.state() != AudioPlayerState::playing);
        QVERIFY(rig.audio.mediaSession()->status() != MediaSessionBridge::Status::playing);
        p->holdOpen = false;
        p->release();
        QTRY_COMPARE(rig.audio.state(), AudioPlayerState::playing);
        QVERIFY(!rig.audio.streamConnecting());
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(stream));
    }
};

QTEST_GUILESS_MAIN(TestPlaybackFailures)
#include "test_playback_failures.moc"
