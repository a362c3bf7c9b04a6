/*
 * Drives AudioService and PlaybackController through FakeAudioPlayer objects and a FakeTrackQueue
 * to pin down the engine's rules: driver discovery, when a file's end advances or stops, how next,
 * previous and natural end walk the queue under each repeat mode, seeking near the crossfade
 * window, fade hand-overs, and reports that arrive for a file being replaced. Each test builds a
 * Rig, whose player factory records every player the service creates so the test can reach it.
 * Timing is steered by holding a player's open or play, releasing it, and pumping the event loop
 * with settle() or QTRY waits. Times given to the players and read back from the service are in
 * microseconds, as 30000000 for 30 s.
 */
#include "await_task.h"
#include "fake_audio_player.h"
#include "playback/media_session_bridge.h"
#include "playback/audio_service.h"
#include "playback/playback_controller.h"

#include <QtTest>

using Sonavell::AudioPlayerState;
using Sonavell::RepeatMode;

namespace {

// Wires one service, controller and queue together; the factory set here is replaced by tests that
// need players to fail their open.
struct Rig {
    AudioService audio;
    PlaybackController controller;
    FakeTrackQueue queue;
    // Raw pointers in creation order; the service can dispose a player, so tests that outlive a
    // stop read them through QPointer instead.
    QList<FakeAudioPlayer*> players;

    // The factory and queue are set before any play, since a play is what creates players; with
    // withController true the service and controller are registered with each other in both
    // directions.
    explicit Rig(bool withController = true) {
        audio.setPlayerFactory([this](QObject* parent) {
            auto* p = new FakeAudioPlayer(parent);
            players << p;
            return p;
        });
        audio.setTrackQueue(&queue);
        if (withController) {
            // The second slot is passed as null; only the audio service and the queue are wired
            // in.
            controller.setServices(&audio, nullptr, &queue);
            audio.setPlaybackController(&controller);
        }
    }
    // The cast holds because every factory in this file makes FakeAudioPlayer; it yields null when
    // the service has no active player, as after stop.
    FakeAudioPlayer* active() const { return static_cast<FakeAudioPlayer*>(audio.activePlayer()); }
    // Calls cycleRepeat until the mode matches; from off that takes zero, one or two calls, in the
    // order off, all, one that cycleRepeatGoesOffAllOne checks.
    void setRepeat(RepeatMode mode) {
        while (audio.repeatMode() != mode)
            audio.cycleRepeat();
    }
};

// Five passes so work queued by one pass can run in the next; a fixed count rather than a timed
// wait, so it only covers chains a few hops long.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// `first` plays at 27 s of 30 s; then `next` is asked for with its open
// held, so the player still has the first file while the next load began.
struct HeldHandover {
    // The player that held the first file and then got the open of the second.
    FakeAudioPlayer* player = nullptr;
    // The controller's play of the second path, still running; the caller must clear holdOpen,
    // release the player and await this.
    QCoro::Task<> pending;
};
HeldHandover startHeldHandover(Rig& rig, const QString& first, const QString& next) {
    TestAsync::await(rig.controller.play(first));
    FakeAudioPlayer* p = rig.active();
    // 30000000 and 27000000 put the first track 3 s before its end.
    p->reportDuration(30000000);
    p->reportPosition(27000000);
    // Set after the first play finished, so only the second open stalls inside the player.
    p->holdOpen = true;
    QCoro::Task<> pending = rig.controller.play(next);
    // qWaitFor keeps the event loop running so the play can reach the player's open; its result is
    // not checked here, the callers verify the log themselves.
    QTest::qWaitFor([&] { return p->log.contains(QStringLiteral("open ") + next); });
    return {p, std::move(pending)};
}

} // namespace

class TestAudioEngineRules : public QObject {
    Q_OBJECT
private slots:
    // Clears QSettings before each test so whatever an earlier test's service stored there cannot
    // change how this one starts.
    void init() { QSettings().clear(); }

    // Driver discovery reads the players' log 300 ms after asking for the
    // list: a running engine then offers the drivers, one destroyed in
    // between is left alone.
    void driverDiscoveryOnTheFirstPlayers() {
        const QString path = QStringLiteral("/m/a.wav");
        {
            // This Rig lives through the QTRY wait, so the delayed read finds both lines and fills
            // availableDrivers.
            Rig rig;
            rig.queue.tracks = {FakeTrackQueue::track(path)};
            TestAsync::await(rig.audio.play(path));
            emit rig.players.first()->logLine(QStringLiteral("Available audio outputs:"));
            emit rig.players.first()->logLine(QStringLiteral("  null   Null audio output"));
            // Waits up to 2000 ms, well past the 300-ms delay before the log is read.
            QTRY_COMPARE_WITH_TIMEOUT(rig.audio.output()->availableDrivers(),
                                      (QList<AudioOutputDevice>{{QStringLiteral("null"), QStringLiteral("Null audio output")}}),
                                      2000);
        }
        {
            // This Rig is destroyed at the closing brace, right after the lines are emitted and
            // before the delayed read is due.
            Rig rig;
            rig.queue.tracks = {FakeTrackQueue::track(path)};
            TestAsync::await(rig.audio.play(path));
            emit rig.players.first()->logLine(QStringLiteral("Available audio outputs:"));
            emit rig.players.first()->logLine(QStringLiteral("  null   Null audio output"));
        }
        // Under the sanitizers a write to the destroyed engine stops here.
        QTest::qWait(500);
    }

    // The end of the playing file counts wherever it comes: a file shorter
    // than its header says ends early. With an empty queue a natural end
    // stops.
    void completionTiming_data() {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("ends");
        // Every row expects the end to act, whether 3 s, 10 s, 1.5 s or exactly 2 s remain of a
        // 10-s file, or no duration was ever reported.
        QTest::newRow("3 s before the known end (a cut file)") << qint64(10000000) << qint64(7000000) << true;
        QTest::newRow("at the start of a 10-s file") << qint64(10000000) << qint64(0) << true;
        QTest::newRow("1.5 s before the end advances") << qint64(10000000) << qint64(8500000) << true;
        QTest::newRow("exactly 2 s before the end advances") << qint64(10000000) << qint64(8000000) << true;
        QTest::newRow("unknown duration advances") << qint64(0) << qint64(500000) << true;
    }
    void completionTiming() {
        QFETCH(qint64, duration);
        QFETCH(qint64, position);
        QFETCH(bool, ends);
        // The queue stays empty, so the natural end has nothing to advance to and must stop.
        Rig rig;
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
        // A zero duration is not reported at all, leaving the service's duration unknown.
        if (duration > 0)
            rig.active()->reportDuration(duration);
        rig.active()->reportPosition(position);
        rig.active()->reportCompleted();
        settle();
        // When the end acts the service is stopped and has dropped its current path; otherwise the
        // path must remain.
        QCOMPARE(rig.audio.state() == AudioPlayerState::stopped, ends);
        QCOMPARE(rig.audio.currentPath().has_value(), !ends);
    }

    // A completion that arrives while a play is still opening belongs to the
    // track being replaced and must not skip the new one.
    void completionDuringPlayIsDropped() {
        Rig rig;
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/b.wav")};
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        // Holding the open keeps the next play busy inside the player.
        rig.active()->holdOpen = true;
        auto pending = rig.audio.play(QStringLiteral("/m/b.wav"));
        QVERIFY(rig.audio.isBusy());
        // rig.active() is still the player that played a and is now holding b's open, so this
        // completion comes from the file being replaced.
        rig.active()->reportCompleted();
        settle();
        // holdOpen is cleared before release so the held open can finish.
        rig.active()->holdOpen = false;
        rig.active()->release();
        TestAsync::await(std::move(pending));
        settle();
        // Had the completion been taken as b's end, b being the last entry with repeat off, the
        // engine would have stopped.
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/b.wav")));
        QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
    }

    // The ending track's completion during a crossfade start that then fails
    // is acted on once the engine is no longer busy: playback does not stall.
    void completionDuringFailedCrossfadeAdvances() {
        Rig rig;
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/b.wav")};
        rig.audio.setCrossfadeEnabled(true);
        // A 3-s window on a 10-s track opens at 7 s.
        rig.audio.setCrossfadeDuration(3);
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        FakeAudioPlayer* outgoing = rig.active();
        // The fade loads the next entry on the player that is inactive now, which the first play
        // already created.
        auto* incoming = static_cast<FakeAudioPlayer*>(rig.audio.inactivePlayer());
        incoming->holdOpen = true;
        // The incoming open is held and set to fail, so the fade start aborts only once it is
        // released.
        incoming->failOpen = true;
        outgoing->reportDuration(10000000);
        // 10 s minus 8 s leaves 2 s, under the 3-s window.
        outgoing->reportPosition(8000000); // inside the window: the fade starts
        QVERIFY(rig.audio.isCrossfading());
        // The outgoing file ends while the fade start is still waiting on the incoming open.
        outgoing->reportCompleted();
        settle();
        // Nothing advanced yet: the completion waits while the engine is busy.
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/a.wav")));
        // Registered before the release that produces the debug line; QTest also fails the test if
        // the expected line never arrives.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^AudioService._startCrossfade aborted: ")));
        incoming->holdOpen = false;
        // The natural end then plays the next entry on the still active player.
        incoming->release();
        // QTRY keeps the event loop running until the kept completion advances to b.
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
        // Stored as int because the column type is int; controllerTable turns them back into
        // RepeatMode.
        const int off = int(RepeatMode::off), one = int(RepeatMode::one), all = int(RepeatMode::all);
        // The queue is a, b, c; x is only in the library. newLoads is how far loadGeneration
        // moves: 0 means the op loaded nothing, as next on the last entry with repeat off.
        QTest::newRow("next middle") << off << "b" << "next" << 0.0 << "c" << 1;
        QTest::newRow("next last, off") << off << "c" << "next" << 0.0 << "c" << 0;
        QTest::newRow("next last, all") << all << "c" << "next" << 0.0 << "a" << 1;
        QTest::newRow("next, one replays") << one << "b" << "next" << 0.0 << "b" << 1;
        // next on an entry outside the queue keeps it even with repeat all, while a natural end
        // there with repeat all wraps to a.
        QTest::newRow("next, not in queue") << all << "x" << "next" << 0.0 << "x" << 0;
        QTest::newRow("end middle") << off << "a" << "end" << 0.0 << "b" << 1;
        QTest::newRow("end last, off") << off << "c" << "end" << 0.0 << "stopped" << 0;
        QTest::newRow("end last, all") << all << "c" << "end" << 0.0 << "a" << 1;
        // Repeat one reloads the same entry on both next and natural end, counting one new load.
        QTest::newRow("end, one replays") << one << "c" << "end" << 0.0 << "c" << 1;
        QTest::newRow("end, not in queue, off") << off << "x" << "end" << 0.0 << "stopped" << 0;
        QTest::newRow("end, not in queue, all") << all << "x" << "end" << 0.0 << "a" << 1;
        // 1.9 s in, previous goes to the entry before; 2.5 s in it only seeks to 0 with no load,
        // so the threshold lies between the two.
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
        // x is reachable only through the library, which lets a track outside the queue be played.
        rig.queue.library << FakeTrackQueue::track(QStringLiteral("/m/x.wav"));
        rig.setRepeat(RepeatMode(repeat));
        const QString startPath = QStringLiteral("/m/%1.wav").arg(start);
        TestAsync::await(rig.controller.play(startPath));
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(startPath));
        // A 100-s duration keeps every row's position far from the end, so only the op moves the
        // track.
        rig.active()->reportDuration(100000000);
        // Seconds to microseconds: 1.9 becomes 1900000, 2.5 becomes 2500000.
        rig.active()->reportPosition(qint64(positionSeconds * 1e6));
        // Taken after the start's own load, so the final compare counts only the op's loads.
        const qint64 generation = rig.audio.loadGeneration();
        // Cleared so a seek 0 can only come from the op.
        rig.active()->log.clear();
        if (op == QLatin1String("next"))
            rig.controller.next();
        else if (op == QLatin1String("previous"))
            rig.controller.previous();
        else
            rig.controller.onNaturalEnd();
        // next, previous and onNaturalEnd are not awaited; the settled event loop lets their work
        // finish.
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
        // The path is in neither queue nor library, so the play returns without any player being
        // created.
        TestAsync::await(rig.controller.play(QStringLiteral("/m/nowhere.wav")));
        QVERIFY(rig.players.isEmpty());
        QVERIFY(!rig.audio.currentPath());
    }

    void replayKeepsDurationNewPathResetsIt() {
        Rig rig;
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        // 5000000 is 5 s.
        rig.active()->reportDuration(5000000);
        // Playing the same path again keeps the known duration.
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        QCOMPARE(rig.audio.duration(), qint64(5000000));
        TestAsync::await(rig.audio.play(QStringLiteral("/m/b.wav")));
        // A different path resets the duration to 0 until the new file reports its own.
        QCOMPARE(rig.audio.duration(), qint64(0));
    }

    void volumeAndMute() {
        Rig rig;
        // 0.8 then 0: a zero volume puts the service into the muted state.
        rig.audio.setVolume(0.8);
        rig.audio.setVolume(0);
        QVERIFY(rig.audio.muted());
        QCOMPARE(rig.audio.volumeBeforeMute(), 0.5); // setVolume never changes it
        rig.audio.toggleMute();
        QVERIFY(!rig.audio.muted());
        // Unmuting restores volumeBeforeMute, 0.5, not the 0.8 set before the mute.
        QCOMPARE(rig.audio.volume(), 0.5);
        // Values above 1 are clamped to 1.0.
        rig.audio.setVolume(1.7);
        QCOMPARE(rig.audio.volume(), 1.0);
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        rig.audio.toggleMute();
        settle();
        // Muting while a player exists reaches it as volume 0.0 once the event loop runs.
        QCOMPARE(rig.active()->volumes.last(), 0.0);
    }

    void cycleRepeatGoesOffAllOne() {
        Rig rig;
        // A fresh Rig starts with repeat off, as QSettings was cleared in init.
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
        // QPointer because stop may dispose this player; it then reads null.
        QPointer<FakeAudioPlayer> first = rig.active();
        auto pending = rig.audio.play(QStringLiteral("/m/b.wav"));
        // stop is awaited while the play of b is still held in the player's open.
        TestAsync::await(rig.audio.stop());
        QCOMPARE(rig.audio.state(), AudioPlayerState::idle);
        QVERIFY(!rig.audio.activePlayer());
        // Released only if the player survived, so the held open can finish and the pending play
        // can end.
        if (first)
            first->release();
        TestAsync::await(std::move(pending));
        settle();
        // The late-finishing play must not bring the engine back to life after the stop.
        QCOMPARE(rig.audio.state(), AudioPlayerState::idle);
        QVERIFY(!rig.audio.currentPath());
        QVERIFY(!rig.audio.isBusy());
    }

    // A pause that arrives while the start's last command is still under
    // way wins: the engine shows what the player does.
    void pauseDuringTheStartHolds() {
        Rig rig;
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        // holdPlay stalls the player's play command, so the start of b cannot finish.
        rig.active()->holdPlay = true;
        auto pending = rig.audio.play(QStringLiteral("/m/b.wav"));
        // Two play commands: one from the start of a, one from the start of b, now held.
        QTRY_VERIFY(rig.active()->log.count(QStringLiteral("play")) == 2);
        // The service already shows playing while the held play is under way.
        QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
        rig.audio.setPlaying(false);
        QCOMPARE(rig.audio.state(), AudioPlayerState::paused);
        rig.active()->holdPlay = false;
        rig.active()->release();
        TestAsync::await(std::move(pending));
        settle();
        // After the held play finishes the player is not playing, and the service still shows
        // paused.
        QVERIFY(!rig.active()->playing);
        QCOMPARE(rig.audio.state(), AudioPlayerState::paused);
        // Without a pause the start still ends playing.
        TestAsync::await(rig.audio.play(QStringLiteral("/m/c.wav")));
        QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
    }

    // Every branch of seek on a 10-s track with a 3-s crossfade window. Queue
    // entries are letters; "v" is a video, "s" a stream. The played entry is
    // marked with "*". "failed" starts from an open that failed (idle with a
    // current path), "stopped" from stop().
    void seekTable_data() {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<bool>("crossfade");
        // "unknown duration" starts playing but never reports a duration, so the window cannot be
        // placed.
        QTest::addColumn<QString>("start");     // "playing", "failed", "stopped", "unknown duration"
        QTest::addColumn<double>("targetSeconds");
        QTest::addColumn<QString>("commands");  // what the active player is told after the seek
        QTest::addColumn<QString>("path");      // current entry afterwards, "" for none
        QTest::addColumn<int>("state");
        QTest::addColumn<double>("positionSeconds");
        QTest::addColumn<bool>("streamPending");
        const int off = int(RepeatMode::off), one = int(RepeatMode::one), all = int(RepeatMode::all);
        const int playing = int(AudioPlayerState::playing), paused = int(AudioPlayerState::paused),
                  idle = int(AudioPlayerState::idle);
        // A plain seek reaches the player as seek with the target in microseconds.
        QTest::newRow("plain") << "*a b" << off << false << "playing" << 4.0 << "seek 4000000" << "a" << playing
                               << 4.0 << false;
        // With a 3-s window on a 10-s track the window starts at 7 s; 6.5 s is before it, so the
        // seek is plain.
        QTest::newRow("before the window") << "*a b" << off << true << "playing" << 6.5 << "seek 6500000" << "a"
                                           << playing << 6.5 << false;
        // Without crossfade 9 s is an ordinary seek.
        QTest::newRow("window without crossfade") << "*a b" << off << false << "playing" << 9.0 << "seek 9000000"
                                                  << "a" << playing << 9.0 << false;
        QTest::newRow("duration unknown") << "*a b" << off << true << "unknown duration" << 9.0 << "seek 9000000"
                                          << "a" << playing << 9.0 << false;
        // 7.0 is exactly 10 minus 3: the window start already counts, and the next entry is opened
        // instead of seeking.
        QTest::newRow("window start plays the next") << "*a b" << off << true << "playing" << 7.0 << "open b,play"
                                                     << "b" << playing << 0.0 << false;
        QTest::newRow("window plays the next") << "*a b" << off << true << "playing" << 9.0 << "open b,play" << "b"
                                               << playing << 0.0 << false;
        // With no next entry the target is pulled back to the window start, 7000000, and the
        // player is paused there.
        QTest::newRow("window, last entry") << "a *b" << off << true << "playing" << 9.0 << "seek 7000000,pause"
                                            << "b" << paused << 7.0 << false;
        // A video next is not faded into, so the seek is handled as if there were no next entry.
        QTest::newRow("window, next is a video") << "*a v" << off << true << "playing" << 9.0
                                                 << "seek 7000000,pause" << "a" << paused << 7.0 << false;
        // Repeat one makes the next entry the same one, which is reopened from 0.
        QTest::newRow("window, repeat one restarts") << "*a b" << one << true << "playing" << 9.0 << "open a,play"
                                                     << "a" << playing << 0.0 << false;
        // Repeat all wraps from the last entry b to a.
        QTest::newRow("window, repeat all wraps") << "a *b" << all << true << "playing" << 9.0 << "open a,play"
                                                  << "a" << playing << 0.0 << false;
        // The wrap target is a video, so the seek is pulled back to 7 s and paused as in the
        // last-entry row.
        QTest::newRow("window, repeat all wraps to a video") << "v *b" << all << true << "playing" << 9.0
                                                             << "seek 7000000,pause" << "b" << paused << 7.0 << false;
        // On a stream the seek is sent and streamSeekPending stays true.
        QTest::newRow("playing stream") << "*s" << off << false << "playing" << 4.0 << "seek 4000000" << "s"
                                        << playing << 4.0 << true;
        // After a failed open the path is reopened and then sought, ending paused at the target.
        QTest::newRow("after a failed open") << "*a b" << off << false << "failed" << 2.0 << "open a,seek 2000000"
                                             << "a" << paused << 2.0 << false;
        // The reopen seeks straight to 9 s; no window rule applies here.
        QTest::newRow("after a failed open, inside the window")
            << "*a b" << off << true << "failed" << 9.0 << "open a,seek 9000000" << "a" << paused << 9.0 << false;
        // After stop there is no active player, so nothing is told, no path remains and the
        // position is 0.
        QTest::newRow("after stop: no players") << "*a b" << off << false << "stopped" << 2.0 << "" << ""
                                                << idle << 0.0 << false;
    }
    void seekTable() {
        QFETCH(QString, queue);
        QFETCH(int, repeat);
        QFETCH(bool, crossfade);
        QFETCH(QString, start);
        QFETCH(double, targetSeconds);
        QFETCH(QString, commands);
        QFETCH(QString, path);
        QFETCH(int, state);
        QFETCH(double, positionSeconds);
        QFETCH(bool, streamPending);
        // s maps to a stream URL, v to an .mp4 file and any other letter to a .wav file.
        const auto pathOf = [](const QString& entry) {
            return entry == QLatin1String("s") ? QStringLiteral("https://radio.test/s")
                                               : QStringLiteral("/m/%1.%2").arg(entry, entry == QLatin1String("v") ? "mp4" : "wav");
        };
        Rig rig;
        // Returns the URL unchanged, so a stream opens without any lookup.
        rig.audio.setStreamResolver([](QString u) -> QCoro::Task<ResolvedStream> { co_return ResolvedStream{u, {}}; });
        QString current;
        // The entry marked with * loses its mark and becomes the one played first.
        for (QString entry : queue.split(QLatin1Char(' '))) {
            if (entry.startsWith(QLatin1Char('*')))
                current = entry = entry.mid(1);
            // The second argument marks the entry as a video.
            rig.queue.tracks << FakeTrackQueue::track(pathOf(entry), entry == QLatin1String("v"));
        }
        rig.setRepeat(RepeatMode(repeat));
        rig.audio.setCrossfadeEnabled(crossfade);
        // Captured by reference below, so clearing it after the first play stops later players
        // from failing.
        bool failFirstOpen = start == QLatin1String("failed");
        rig.audio.setPlayerFactory([&rig, &failFirstOpen](QObject* parent) {
            auto* p = new FakeAudioPlayer(parent);
            p->failOpen = failFirstOpen;
            rig.players << p;
            return p;
        });
        TestAsync::await(rig.audio.play(pathOf(current)));
        settle();
        // Players created so far stop failing too, so the seek's own open can succeed.
        for (FakeAudioPlayer* p : std::as_const(rig.players))
            p->failOpen = false;
        failFirstOpen = false;
        if (start == QLatin1String("stopped"))
            TestAsync::await(rig.audio.stop());
        else if (start == QLatin1String("playing"))
            rig.active()->reportDuration(10000000);
        // Cleared so the comparison sees only what the seek caused.
        for (FakeAudioPlayer* p : std::as_const(rig.players))
            p->log.clear();

        rig.audio.seek(qint64(targetSeconds * 1e6));
        settle();
        // A paused load waits for the duration before its exact seek.
        if (start == QLatin1String("failed") && rig.active()) {
            rig.active()->reportDuration(10000000);
            QTRY_VERIFY(!rig.audio.isBusy());
        }

        QStringList told;
        // Gathers the active player's commands without stop ones, and shortens each open of a file
        // to its one-letter name, so open /m/b.wav reads open b.
        if (FakeAudioPlayer* p = rig.active())
            for (const QString& c : std::as_const(p->log))
                if (!c.startsWith(QLatin1String("stop")))
                    told << QString(c).replace(QRegularExpression(QStringLiteral("^open .*/(\\w)\\.\\w+$")),
                                               QStringLiteral("open \\1"));
        QCOMPARE(told.join(QLatin1Char(',')), commands);
        // An empty expected path means no current entry.
        QCOMPARE(rig.audio.currentPath(), path.isEmpty() ? std::nullopt : std::optional<QString>(pathOf(path)));
        QCOMPARE(int(rig.audio.state()), state);
        QCOMPARE(rig.audio.position(), qint64(positionSeconds * 1e6));
        QCOMPARE(rig.audio.streamSeekPending(), streamPending);
    }

    // While a paused load waits, a second seek is a plain one; the load
    // still lands on its own target, and a play meanwhile skips its seek.
    void seekDuringPausedLoad() {
        Rig rig;
        rig.audio.setPlayerFactory([&rig](QObject* parent) {
            auto* p = new FakeAudioPlayer(parent);
            // Only the first player fails its open, which gives the failed start the first seek
            // reloads from.
            p->failOpen = rig.players.isEmpty();
            rig.players << p;
            return p;
        });
        rig.queue.tracks << FakeTrackQueue::track(QStringLiteral("/m/a.wav"))
                         << FakeTrackQueue::track(QStringLiteral("/m/b.wav"));
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        for (FakeAudioPlayer* p : std::as_const(rig.players))
            p->failOpen = false;
        // The first seek after the failed open starts a paused load aimed at 2 s that waits for
        // the duration.
        rig.audio.seek(2000000);
        settle();
        // The second seek, made during that wait, reaches the player directly.
        rig.audio.seek(3000000);
        settle();
        QVERIFY2(rig.active()->log.contains(QStringLiteral("seek 3000000")), qPrintable(rig.active()->log.join(',')));
        // A play made while the paused load still waits.
        auto pending = rig.audio.play(QStringLiteral("/m/b.wav"));
        TestAsync::await(std::move(pending));
        // The duration arriving now is what the waiting load needed.
        rig.active()->reportDuration(10000000);
        QTRY_VERIFY(!rig.audio.isBusy());
        settle();
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/b.wav")));
        QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
        // The superseded 2-s target was never applied once b started playing.
        QVERIFY2(!rig.active()->log.contains(QStringLiteral("seek 2000000")), qPrintable(rig.active()->log.join(',')));
    }

    // The swap at the start of a fade: the new path, the incoming player's
    // known duration, no new load, a counted play; the last step lands on
    // the volume set during the fade.
    void crossfadeSwapAndVolumeDuringFade_data() {
        QTest::addColumn<QString>("during"); // what happens mid-fade
        QTest::addColumn<double>("finalVolume");
        // The service's volume reaches the player times 100: the untouched 0.5 ends at 50.0,
        // setVolume(0.2) at 20.0, mute at 0.0.
        QTest::newRow("nothing") << "" << 50.0;
        QTest::newRow("setVolume") << "volume" << 20.0;
        QTest::newRow("toggleMute") << "mute" << 0.0;
    }
    void crossfadeSwapAndVolumeDuringFade() {
        QFETCH(QString, during);
        QFETCH(double, finalVolume);
        Rig rig;
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/b.wav")};
        rig.audio.setCrossfadeEnabled(true);
        // A 1-s fade with 33-ms steps.
        rig.audio.setCrossfadeDuration(1);
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        FakeAudioPlayer* outgoing = rig.active();
        auto* incoming = static_cast<FakeAudioPlayer*>(rig.audio.inactivePlayer());
        const qint64 generation = rig.audio.loadGeneration();
        incoming->holdOpen = true;
        // The incoming file reports its length before the engine follows it.
        incoming->durationOnOpen = 4000000;
        outgoing->reportDuration(10000000);
        // 10 s minus 9.2 s leaves 0.8 s, inside the 1-s window, so the fade starts.
        outgoing->reportPosition(9200000);
        QVERIFY(rig.audio.isCrossfading());
        incoming->holdOpen = false;
        incoming->release();
        settle();
        // The swap at the start of the fade makes the incoming player active and b current.
        QCOMPARE(rig.audio.activePlayer(), incoming);
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/b.wav")));
        // The incoming player's 4000000 from its open becomes the service's duration.
        QCOMPARE(rig.audio.duration(), qint64(4000000));
        QCOMPARE(rig.audio.position(), qint64(0));
        // No new load: the fade reuses the incoming player and leaves loadGeneration as it was.
        QCOMPARE(rig.audio.loadGeneration(), generation);
        // Both plays are counted in the queue, a by the first play and b by the fade.
        QCOMPARE(rig.queue.counted, (QStringList{"/m/a.wav", "/m/b.wav"}));
        // The media session already follows the incoming player.
        QCOMPARE(rig.audio.mediaSession()->player(), incoming);
        // The engine stays busy until the fade's last step.
        QVERIFY(rig.audio.isBusy());
        // 400 ms into the 1-s fade, so the change lands mid-way.
        QTest::qWait(400);
        if (during == QLatin1String("volume"))
            rig.audio.setVolume(0.2);
        else if (during == QLatin1String("mute"))
            rig.audio.toggleMute();
        // Allows up to 3000 ms for the remaining steps.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.audio.isCrossfading(), 3000);
        QVERIFY(!rig.audio.isBusy());
        QCOMPARE(incoming->volumes.last(), finalVolume);
        // The outgoing player's last command is stop once the fade ends.
        QVERIFY(outgoing->log.last() == QLatin1String("stop"));
        QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
    }

    // play or stop during a fade cancels it: no step runs afterwards.
    void playOrStopDuringFade_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("play") << false;
        QTest::newRow("stop") << true;
    }
    void playOrStopDuringFade() {
        QFETCH(bool, stop);
        Rig rig;
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/b.wav"),
                            FakeTrackQueue::track("/m/c.wav")};
        rig.audio.setCrossfadeEnabled(true);
        rig.audio.setCrossfadeDuration(1);
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        FakeAudioPlayer* outgoing = rig.active();
        outgoing->reportDuration(10000000);
        outgoing->reportPosition(9200000);
        // The swap makes b current as soon as the fade starts.
        QTRY_COMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/b.wav")));
        // 150 ms into the 1-s fade.
        QTest::qWait(150);
        QVERIFY(rig.audio.isCrossfading());
        if (stop)
            TestAsync::await(rig.audio.stop());
        else
            TestAsync::await(rig.audio.play(QStringLiteral("/m/c.wav")));
        QVERIFY(!rig.audio.isCrossfading());
        QVERIFY(!rig.audio.isBusy());
        // stop disposes the players; the ones still there get no more steps.
        QList<QPointer<FakeAudioPlayer>> alive;
        QList<int> counts;
        for (FakeAudioPlayer* p : std::as_const(rig.players)) {
            alive << QPointer<FakeAudioPlayer>(p);
            counts << int(p->volumes.size());
        }
        QTest::qWait(200); // steps of 33 ms would have run meanwhile
        // Only players still alive are compared; a disposed one reads null.
        for (int i = 0; i < alive.size(); ++i)
            if (alive[i])
                QCOMPARE(int(alive[i]->volumes.size()), counts[i]);
        if (stop) {
            QCOMPARE(rig.audio.state(), AudioPlayerState::idle);
        } else {
            QCOMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/c.wav")));
            QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
        }
    }

    // A fade whose incoming open is overtaken by a play: the fade's abort
    // leaves the play's busy mark alone, and the play then finishes.
    void abortedFadeKeepsNewerBusy() {
        Rig rig;
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/b.wav"),
                            FakeTrackQueue::track("/m/c.wav")};
        rig.audio.setCrossfadeEnabled(true);
        // No duration is set, so the fade uses the service's default crossfade length.
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        FakeAudioPlayer* active = rig.active();
        auto* incoming = static_cast<FakeAudioPlayer*>(rig.audio.inactivePlayer());
        incoming->holdOpen = true;
        active->reportDuration(10000000);
        // 8 s of 10 s; the QVERIFY below confirms this position opens the window.
        active->reportPosition(8000000);
        QVERIFY(rig.audio.isCrossfading());
        // Holding the active player's open keeps the play of c busy.
        active->holdOpen = true;
        auto pending = rig.audio.play(QStringLiteral("/m/c.wav"));
        settle();
        QVERIFY(rig.audio.isBusy());
        // Registered before the release that aborts the fade, which logs this line.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^AudioService._startCrossfade aborted: ")));
        incoming->holdOpen = false;
        incoming->release();
        settle();
        QVERIFY(rig.audio.isBusy()); // still the play's
        // The aborted fade never swapped, so the active player is unchanged.
        QCOMPARE(rig.audio.activePlayer(), active);
        active->holdOpen = false;
        active->release();
        TestAsync::await(std::move(pending));
        QVERIFY(!rig.audio.isBusy());
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/c.wav")));
        QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
    }

    void noFadeIntoAVideoAndDurationClamp() {
        Rig rig;
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/v.mp4", true)};
        rig.audio.setCrossfadeEnabled(true);
        TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
        rig.active()->reportDuration(10000000);
        // 9 s of 10 s is inside the window, but the next entry is a video.
        rig.active()->reportPosition(9000000);
        settle();
        QVERIFY(!rig.audio.isCrossfading());
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/a.wav")));
        // Either no inactive player exists or it was never told to open anything.
        QVERIFY(!rig.audio.inactivePlayer() ||
                !static_cast<FakeAudioPlayer*>(rig.audio.inactivePlayer())->log.join(',').contains("open"));
        // The crossfade duration is clamped to 1 to 10 s: 0.2 becomes 1.0, 1.5 stays 1.5, 25
        // becomes 10.0.
        for (const auto& [asked, kept] : {std::pair{0.2, 1.0}, {1.5, 1.5}, {25.0, 10.0}}) {
            rig.audio.setCrossfadeDuration(asked);
            QCOMPARE(rig.audio.crossfadeSeconds(), kept);
        }
    }

    void initShowsStoppedAfterEndOfQueue() {
        {
            Rig rig;
            TestAsync::await(rig.audio.play(QStringLiteral("/m/a.wav")));
            // The first Rig is destroyed right after entering the end-of-queue state.
            rig.audio.enterEndOfQueueState();
        }
        Rig again;
        // A new Rig's init must show stopped with no path, not bring a back.
        TestAsync::await(again.audio.init());
        QCOMPARE(again.audio.state(), AudioPlayerState::stopped);
        QVERIFY(!again.audio.currentPath());
    }

    // What the ended player still reports after the end of the queue (its
    // pause as it goes idle, a last tick) leaves the engine stopped; the
    // play button then starts the queue's first entry.
    void endOfQueueOutlivesTheEndedPlayersReports() {
        Rig rig;
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/b.wav")};
        // b is the last entry and repeat is off, so its end finishes the queue.
        TestAsync::await(rig.audio.play(QStringLiteral("/m/b.wav")));
        FakeAudioPlayer* ended = rig.active();
        ended->reportDuration(2000000);
        // 1.99 s of a 2-s file, just before the completion.
        ended->reportPosition(1990000);
        ended->reportCompleted();
        settle();
        QCOMPARE(rig.audio.state(), AudioPlayerState::stopped);
        // The ended player's pause as it goes idle.
        emit ended->playingChanged(false);
        // A last tick at the file's end, which must not become the stopped engine's position.
        ended->reportPosition(2000000);
        settle();
        QCOMPARE(rig.audio.state(), AudioPlayerState::stopped);
        QCOMPARE(rig.audio.position(), qint64(0));
        QVERIFY(!rig.audio.currentPath());

        // With no current path the play button starts the queue's first entry.
        rig.audio.playOrPause();
        QTRY_COMPARE(rig.audio.state(), AudioPlayerState::playing);
        QCOMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/a.wav")));
    }

    // Reports the player sends for the file it is letting go of, after the
    // next load began, are not the new track's: it starts at zero with its
    // duration unknown until it reports its own, and Previous half a second
    // into it goes back to the entry before instead of restarting it.
    void lateReportsOfTheReplacedFileAreDropped_data() {
        QTest::addColumn<QString>("late");
        QTest::newRow("a tick of the old track") << "position";
        QTest::newRow("the old track's duration") << "duration";
        QTest::newRow("the old track not seekable") << "seekable";
    }
    void lateReportsOfTheReplacedFileAreDropped() {
        QFETCH(QString, late);
        Rig rig;
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/b.wav")};
        // The player now holds b's open, with a still playing at 27 s of 30 s.
        auto [p, pending] = startHeldHandover(rig, QStringLiteral("/m/a.wav"), QStringLiteral("/m/b.wav"));
        QVERIFY(p->log.contains(QStringLiteral("open /m/b.wav")));
        if (late == QLatin1String("position"))
            p->reportPosition(27100000);
        else if (late == QLatin1String("duration"))
            p->reportDuration(31000000);
        else
            emit p->seekableChanged(false);
        p->holdOpen = false;
        p->release();
        TestAsync::await(std::move(pending));
        QCOMPARE(rig.audio.state(), AudioPlayerState::playing);
        // The values are read after 500 ms and before previous, whose result depends on them: a
        // position near 27 s would restart b instead of going back to a.
        QTest::qWait(500);
        const qint64 position = rig.audio.position();
        const bool positionKnown = rig.audio.positionKnown();
        const qint64 duration = rig.audio.duration();
        const bool seekable = rig.audio.seekable();
        rig.controller.previous();
        // Going back to a shows b's position was taken as under 2 s, half a second in.
        QTRY_COMPARE(rig.audio.currentPath(), std::optional<QString>(QStringLiteral("/m/a.wav")));
        QCOMPARE(position, qint64(0));
        QVERIFY(!positionKnown);
        QCOMPARE(duration, qint64(0));
        QVERIFY(seekable);
    }

    // A stream that never connects, started while a track played: the old
    // track's ticks during the hand-over do not become the stream's time.
    void failedStreamKeepsNoTimeOfTheTrackBefore() {
        Rig rig;
        const QString stream = QStringLiteral("http://127.0.0.1:9/radio.mp3");
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track(stream)};
        // The stream gets 300 ms to connect before it counts as failed.
        rig.audio.setStreamWatchdogMs(300);
        // a plays at 27 s of 30 s and the stream's open is held, so it never connects.
        auto [p, pending] = startHeldHandover(rig, QStringLiteral("/m/a.wav"), stream);
        QVERIFY(p->log.contains(QStringLiteral("open ") + stream));
        // The controller shows the stream as current while its open is still held.
        QCOMPARE(rig.controller.currentPathText(), stream);
        // A late tick from a, which must not become the stream's position.
        p->reportPosition(27100000);
        // QTRY keeps the event loop running until the 300-ms watchdog marks the stream failed.
        QTRY_VERIFY_WITH_TIMEOUT(rig.audio.streamFailed(), 3000);
        // A failed stream leaves the service paused with the stream still current.
        QCOMPARE(rig.audio.state(), AudioPlayerState::paused);
        QCOMPARE(rig.audio.position(), qint64(0));
        QVERIFY(!rig.audio.positionKnown());
        QCOMPARE(rig.audio.duration(), qint64(0));
        QCOMPARE(rig.controller.currentPathText(), stream);
        // Releasing the held open lets the pending play end before the Rig is destroyed.
        p->holdOpen = false;
        p->release();
        TestAsync::await(std::move(pending));
    }
};

// No GUI application is needed, as the tests use only QCoreApplication's event loop.
QTEST_GUILESS_MAIN(TestAudioEngineRules)
#include "test_audio_engine_rules.moc"
