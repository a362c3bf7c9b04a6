#include "await_task.h"
#include "fake_audio_player.h"
#include "services/audio_service.h"
#include "services/playback_controller.h"

#include <QtTest>

using Sonavell::AudioPlayerState;
using Sonavell::RepeatMode;

namespace {

struct Rig {
    AudioService audio;
    PlaybackController controller;
    FakeTrackQueue queue;
    QList<FakeAudioPlayer*> players;

    explicit Rig(bool withController = true) {
        audio.setPlayerFactory([this](QObject* parent) {
            auto* p = new FakeAudioPlayer(parent);
            players << p;
            return p;
        });
        audio.setTrackQueue(&queue);
        if (withController) {
            controller.setServices(&audio, nullptr, &queue);
            audio.setPlaybackController(&controller);
        }
    }
    FakeAudioPlayer* active() const { return static_cast<FakeAudioPlayer*>(audio.activePlayer()); }
    void setRepeat(RepeatMode mode) {
        while (audio.repeatMode() != mode)
            audio.cycleRepeat();
    }
};

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestAudioEngineRules : public QObject {
    Q_OBJECT
private slots:
    void init() { QSettings().clear(); }

    // Driver discovery reads the players' log 300 ms after asking for the
    // list: a running engine then offers the drivers, one destroyed in
    // between is left alone.
    void driverDiscoveryOnTheFirstPlayers() {
        const QString path = QStringLiteral("/m/a.wav");
        {
            Rig rig;
            rig.queue.tracks = {FakeTrackQueue::track(path)};
            TestAsync::await(rig.audio.play(path));
            emit rig.players.first()->logLine(QStringLiteral("Available audio outputs:"));
            emit rig.players.first()->logLine(QStringLiteral("  null   Null audio output"));
            QTRY_COMPARE_WITH_TIMEOUT(rig.audio.availableDrivers(), QStringList{QStringLiteral("null")}, 2000);
        }
        {
            Rig rig;
            rig.queue.tracks = {FakeTrackQueue::track(path)};
            TestAsync::await(rig.audio.play(path));
            emit rig.players.first()->logLine(QStringLiteral("Available audio outputs:"));
            emit rig.players.first()->logLine(QStringLiteral("  null   Null audio output"));
        }
        // Under the sanitizers a write to the destroyed engine stops here.
        QTest::qWait(500);
    }

    // A completion counts only within 2 s of the known end, or while the
    // duration is unknown. With an empty queue a natural end stops.
    void completionTiming_data() {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("ends");
        QTest::newRow("3 s before the end is ignored") << qint64(10000000) << qint64(7000000) << false;
        QTest::newRow("1.5 s before the end advances") << qint64(10000000) << qint64(8500000) << true;
        QTest::newRow("exactly 2 s before the end advances") << qint64(10000000) << qint64(8000000) << true;
        QTest::newRow("unknown duration advances") << qint64(0) << qint64(500000) << true;
    }
    void completionTiming() {
        QFETCH(qint64, duration);
        QFETCH(qint64, position);
        QFETCH(bool, ends);
        Rig rig;
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
        if (duration > 0)
            rig.active()->reportDuration(duration);
        rig.active()->reportPosition(position);
        rig.active()->reportCompleted();
        settle();
        QCOMPARE(rig.audio.state() == AudioPlayerState::stopped, ends);
        QCOMPARE(rig.audio.currentPath().has_value(), !ends);
    }

    // A completion that arrives while a play is still opening belongs to the
    // track being replaced and must not skip the new one.
    void completionDuringPlayIsDropped() {
        Rig rig;
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/b.wav")};
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        rig.active()->holdOpen = true;
        auto pending = rig.audio.play(QStringLiteral("/m/b.wav"));
        QVERIFY(rig.audio.isBusy());
        rig.active()->reportCompleted();
        settle();
        rig.active()->holdOpen = false;
        rig.active()->release();
        TestAsync::await(std::move(pending));
        settle();
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/b.wav")));
        QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
    }

    // The ending track's completion during a crossfade start that then fails
    // is acted on once the engine is no longer busy: playback does not stall.
    void completionDuringFailedCrossfadeAdvances() {
        Rig rig;
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/b.wav")};
        rig.audio.setCrossfadeEnabled(true);
        rig.audio.setCrossfadeDuration(3);
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        FakeAudioPlayer* outgoing = rig.active();
        auto* incoming = static_cast<FakeAudioPlayer*>(rig.audio.inactivePlayer());
        incoming->holdOpen = true;
        incoming->failOpen = true;
        outgoing->reportDuration(10000000);
        outgoing->reportPosition(8000000); // inside the window: the fade starts
        QVERIFY(rig.audio.isCrossfading());
        outgoing->reportCompleted();
        settle();
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/a.wav")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^AudioService._startCrossfade aborted: ")));
        incoming->holdOpen = false;
        // The natural end then plays the next entry on the still active player.
        incoming->release();
        QTRY_COMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/b.wav")));
    }

    // The controller over repeat mode x position in the queue x operation.
    void controllerTable_data() {
        QTest::addColumn<int>("repeat");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("op");
        QTest::addColumn<double>("positionSeconds");
        QTest::addColumn<QString>("expected"); // path, "stopped" or "seek 0"
        QTest::addColumn<int>("newLoads");
        const int off = int(RepeatMode::off), one = int(RepeatMode::one), all = int(RepeatMode::all);
        QTest::newRow("next middle") << off << "b" << "next" << 0.0 << "c" << 1;
        QTest::newRow("next last, off") << off << "c" << "next" << 0.0 << "c" << 0;
        QTest::newRow("next last, all") << all << "c" << "next" << 0.0 << "a" << 1;
        QTest::newRow("next, one replays") << one << "b" << "next" << 0.0 << "b" << 1;
        QTest::newRow("next, not in queue") << all << "x" << "next" << 0.0 << "x" << 0;
        QTest::newRow("end middle") << off << "a" << "end" << 0.0 << "b" << 1;
        QTest::newRow("end last, off") << off << "c" << "end" << 0.0 << "stopped" << 0;
        QTest::newRow("end last, all") << all << "c" << "end" << 0.0 << "a" << 1;
        QTest::newRow("end, one replays") << one << "c" << "end" << 0.0 << "c" << 1;
        QTest::newRow("end, not in queue, off") << off << "x" << "end" << 0.0 << "stopped" << 0;
        QTest::newRow("end, not in queue, all") << all << "x" << "end" << 0.0 << "a" << 1;
        QTest::newRow("previous middle") << off << "b" << "previous" << 1.9 << "a" << 1;
        QTest::newRow("previous first, off") << off << "a" << "previous" << 0.0 << "a" << 0;
        QTest::newRow("previous first, all") << all << "a" << "previous" << 0.0 << "c" << 1;
        QTest::newRow("previous at 2.5 s restarts") << off << "b" << "previous" << 2.5 << "seek 0" << 0;
    }
    void controllerTable() {
        QFETCH(int, repeat);
        QFETCH(QString, start);
        QFETCH(QString, op);
        QFETCH(double, positionSeconds);
        QFETCH(QString, expected);
        QFETCH(int, newLoads);
        Rig rig;
        for (const char* p : {"a", "b", "c"})
            rig.queue.tracks << FakeTrackQueue::track(QStringLiteral("/m/%1.wav").arg(QLatin1String(p)));
        rig.queue.library << FakeTrackQueue::track(QStringLiteral("/m/x.wav"));
        rig.setRepeat(RepeatMode(repeat));
        const QString startPath = QStringLiteral("/m/%1.wav").arg(start);
        TestAsync::await(rig.controller.play(startPath));
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(startPath));
        rig.active()->reportDuration(100000000);
        rig.active()->reportPosition(qint64(positionSeconds * 1e6));
        const qint64 generation = rig.audio.loadGeneration();
        rig.active()->log.clear();
        if (op == QLatin1String("next"))
            rig.controller.next();
        else if (op == QLatin1String("previous"))
            rig.controller.previous();
        else
            rig.controller.onNaturalEnd();
        settle();
        if (expected == QLatin1String("stopped")) {
            QCOMPARE(rig.audio.state(), AudioPlayerState::stopped);
            QVERIFY(!rig.audio.currentPath());
        } else if (expected == QLatin1String("seek 0")) {
            QVERIFY2(rig.active()->log.contains(QStringLiteral("seek 0")), qPrintable(rig.active()->log.join(',')));
            QCOMPARE(rig.audio.currentPath(), std::optional<QString>(startPath));
        } else {
            QCOMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/%1.wav").arg(expected)));
        }
        QCOMPARE(rig.audio.loadGeneration() - generation, qint64(newLoads));
    }

    void unknownPathPlaysNothing() {
        Rig rig;
        TestAsync::await(rig.controller.play(QStringLiteral("/m/nowhere.wav")));
        QVERIFY(rig.players.isEmpty());
        QVERIFY(!rig.audio.currentPath());
    }

    void replayKeepsDurationNewPathResetsIt() {
        Rig rig;
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        rig.active()->reportDuration(5000000);
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        QCOMPARE(rig.audio.duration(), qint64(5000000));
        TestAsync::await(rig.audio.play(QStringLiteral("/m/b.wav")));
        QCOMPARE(rig.audio.duration(), qint64(0));
    }

    void volumeAndMute() {
        Rig rig;
        rig.audio.setVolume(0.8);
        rig.audio.setVolume(0);
        QVERIFY(rig.audio.muted());
        QCOMPARE(rig.audio.volumeBeforeMute(), 0.5); // setVolume never changes it
        rig.audio.toggleMute();
        QVERIFY(!rig.audio.muted());
        QCOMPARE(rig.audio.volume(), 0.5);
        rig.audio.setVolume(1.7);
        QCOMPARE(rig.audio.volume(), 1.0);
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        rig.audio.toggleMute();
        settle();
        QCOMPARE(rig.active()->volumes.last(), 0.0);
    }

    void cycleRepeatGoesOffAllOne() {
        Rig rig;
        QCOMPARE(rig.audio.repeatMode(), RepeatMode::off);
        rig.audio.cycleRepeat();
        QCOMPARE(rig.audio.repeatMode(), RepeatMode::all);
        rig.audio.cycleRepeat();
        QCOMPARE(rig.audio.repeatMode(), RepeatMode::one);
        rig.audio.cycleRepeat();
        QCOMPARE(rig.audio.repeatMode(), RepeatMode::off);
    }

    // stop while a play is still opening: no crash, idle, nothing left playing.
    void stopDuringPlay() {
        Rig rig;
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        rig.active()->holdOpen = true;
        QPointer<FakeAudioPlayer> first = rig.active();
        auto pending = rig.audio.play(QStringLiteral("/m/b.wav"));
        TestAsync::await(rig.audio.stop());
        QCOMPARE(rig.audio.state(), AudioPlayerState::idle);
        QVERIFY(!rig.audio.activePlayer());
        if (first)
            first->release();
        TestAsync::await(std::move(pending));
        settle();
        QCOMPARE(rig.audio.state(), AudioPlayerState::idle);
        QVERIFY(!rig.audio.currentPath());
        QVERIFY(!rig.audio.isBusy());
    }

    void seekRules() {
        Rig rig;
        rig.audio.seek(1000000); // no players: ignored
        QCOMPARE(rig.audio.position(), qint64(0));
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        rig.active()->reportDuration(10000000);
        rig.audio.seek(4000000);
        settle();
        QVERIFY(rig.active()->log.contains(QStringLiteral("seek 4000000")));
        QCOMPARE(rig.audio.position(), qint64(4000000));
        // Inside the crossfade window on the last entry with repeat off:
        // paused at duration - window.
        rig.audio.setCrossfadeEnabled(true);
        rig.audio.seek(9000000);
        settle();
        QCOMPARE(rig.audio.state(), AudioPlayerState::paused);
        QCOMPARE(rig.audio.position(), qint64(7000000));
    }

    void initShowsStoppedAfterEndOfQueue() {
        {
            Rig rig;
            TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
            rig.audio.enterEndOfQueueState();
        }
        Rig again;
        TestAsync::await(again.audio.init());
        QCOMPARE(again.audio.state(), AudioPlayerState::stopped);
        QVERIFY(!again.audio.currentPath());
    }
};

QTEST_GUILESS_MAIN(TestAudioEngineRules)
#include "test_audio_engine_rules.moc"
