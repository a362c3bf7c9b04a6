#include "await_task.h"
#include "fake_audio_player.h"
#include "media_fixtures.h"
#include "player/analysis_tap.h"
#include "player/mpv_audio_player.h"
#include "playback/audio_service.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace MediaFixtures;

namespace {

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The engine on fake players: which player is told to run its feeds.
struct FakeRig {
    std::unique_ptr<AudioService> audio = std::make_unique<AudioService>();
    FakeTrackQueue queue;
    QList<FakeAudioPlayer*> players;
    FakeRig() {
        audio->setPlayerFactory([this](QObject* parent) {
            auto* p = new FakeAudioPlayer(parent);
            players << p;
            return p;
        });
        audio->setTrackQueue(&queue);
    }
    FakeAudioPlayer* active() const { return static_cast<FakeAudioPlayer*>(audio->activePlayer()); }
    FakeAudioPlayer* inactive() const { return static_cast<FakeAudioPlayer*>(audio->inactivePlayer()); }
};

// The engine on real libmpv players with the null output (real time).
struct RealRig {
    AudioService audio;
    FakeTrackQueue queue;
    QList<MpvAudioPlayer*> players;
    RealRig() {
        audio.setPlayerFactory([this](QObject* parent) {
            auto* p = new MpvAudioPlayer({{QStringLiteral("ao"), QStringLiteral("null")}}, parent);
            players << p;
            return p;
        });
        audio.setTrackQueue(&queue);
    }
    ~RealRig() { TestAsync::await(audio.stop()); }
    const AnalysisTap* tap(AudioPlayer* p) const { return static_cast<MpvAudioPlayer*>(p)->analysisTap(); }
};

// Waits until the engine's position is `us` further on: a window measured in
// playback, so a loaded machine stretches it rather than shortening it.
#define PLAY_FOR(rig, us)                                                                                              \
    do {                                                                                                               \
        const qint64 until = (rig).audio.position() + (us);                                                            \
        QTRY_VERIFY_WITH_TIMEOUT((rig).audio.position() >= until, 5000);                                               \
    } while (false)

// A tap's transform count once its worker has finished what it was doing.
quint64 settledTransforms(const AnalysisTap* tap) {
    // Stable across three looks, since a loaded machine may hold the
    // worker's last round back for a while.
    quint64 last = ~quint64(0);
    int stable = 0;
    for (int i = 0; i < 60 && stable < 3; ++i) {
        const quint64 now = tap->transformCount();
        stable = now == last ? stable + 1 : 0;
        last = now;
        QTest::qWait(40);
    }
    return last;
}

} // namespace

class TestFeedLeases : public QObject {
    Q_OBJECT
private slots:
    void init() { QSettings().clear(); }

    // Leases are counted: the active player runs its feeds while any lease
    // is held (moved, reset, from C++ or QML's pair), the other one never.
    void leasesAreCounted() {
        FakeRig rig;
        rig.queue.tracks = {FakeTrackQueue::track(QStringLiteral("/m/a.wav"))};
        AudioFeedLease early = rig.audio->acquireFeeds(); // before any player exists
        QVERIFY(early.isHeld());
        TestAsync::await(rig.audio->play(QStringLiteral("/m/a.wav")));
        QCOMPARE(rig.players.size(), 2);
        QVERIFY(rig.active()->feedsActive);
        QVERIFY(!rig.inactive()->feedsActive);

        AudioFeedLease moved = std::move(early);
        QVERIFY(!early.isHeld());
        early.reset(); // a moved-from lease releases nothing
        QCOMPARE(rig.audio->feedLeases(), 1);
        rig.audio->retainFeeds();
        moved.reset();
        QCOMPARE(rig.audio->feedLeases(), 1);
        QVERIFY(rig.active()->feedsActive);
        {
            AudioFeedLease scoped = rig.audio->acquireFeeds();
            QCOMPARE(rig.audio->feedLeases(), 2);
            scoped = rig.audio->acquireFeeds(); // the lease it held goes back
            QCOMPARE(rig.audio->feedLeases(), 2);
        }
        QCOMPARE(rig.audio->feedLeases(), 1);
        rig.audio->releaseFeeds();
        QCOMPARE(rig.audio->feedLeases(), 0);
        QVERIFY(!rig.active()->feedsActive);
        QVERIFY(!rig.inactive()->feedsActive);

        QTest::ignoreMessage(QtWarningMsg, "AudioService.releaseFeeds without a matching retainFeeds");
        rig.audio->releaseFeeds();
        QCOMPARE(rig.audio->feedLeases(), 0);
        rig.audio->retainFeeds();
        QCOMPARE(rig.audio->feedLeases(), 1);
        QVERIFY(rig.active()->feedsActive);
    }

    // After stop the engine makes new players, which get the feeds that are
    // still held; a lease may outlive the engine.
    void leaseOutlivesPlayersAndEngine() {
        FakeRig rig;
        rig.queue.tracks = {FakeTrackQueue::track(QStringLiteral("/m/a.wav"))};
        AudioFeedLease lease = rig.audio->acquireFeeds();
        TestAsync::await(rig.audio->play(QStringLiteral("/m/a.wav")));
        TestAsync::await(rig.audio->stop());
        settle();
        TestAsync::await(rig.audio->play(QStringLiteral("/m/a.wav")));
        QCOMPARE(rig.players.size(), 4);
        QVERIFY(rig.active()->feedsActive);
        QVERIFY(!rig.inactive()->feedsActive);
        TestAsync::await(rig.audio->stop());
        rig.audio.reset();
        QVERIFY(!lease.isHeld());
        lease.reset();
    }

    // A crossfade swap hands the feeds to the incoming player with the relay.
    void crossfadeHandsTheFeedsOver() {
        FakeRig rig;
        rig.queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/b.wav")};
        rig.audio->setCrossfadeEnabled(true);
        rig.audio->setCrossfadeDuration(1);
        AudioFeedLease lease = rig.audio->acquireFeeds();
        TestAsync::await(rig.audio->play(QStringLiteral("/m/a.wav")));
        FakeAudioPlayer* outgoing = rig.active();
        FakeAudioPlayer* incoming = rig.inactive();
        QSignalSpy relayed(rig.audio.get(), &AudioService::pcmBlock);
        outgoing->reportDuration(10000000);
        outgoing->reportPosition(9200000);
        QVERIFY(rig.audio->isCrossfading());
        settle();
        QCOMPARE(rig.audio->activePlayer(), incoming);
        QVERIFY(incoming->feedsActive);
        QVERIFY(!outgoing->feedsActive);
        // Whatever the outgoing tap still had queued stays off the relay.
        emit outgoing->pcmBlock(PcmBlock{9300000, 44100, 2, {}});
        emit incoming->pcmBlock(PcmBlock{0, 44100, 2, {}});
        QCOMPARE(relayed.count(), 1);
        QCOMPARE(relayed.first().first().value<PcmBlock>().timestampUs, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.audio->isCrossfading(), 3000);
        QVERIFY(incoming->feedsActive);
        QVERIFY(!outgoing->feedsActive);
    }

    // On real players: no lease, no decoding and no transform, and the
    // workers do not even wake; with one the active tap runs and the relay
    // carries its frames; after the release it stops again.
    void noConsumerNoWork() {
        const QString path = sine(Format::wav, 10.0, 1000);
        RealRig rig;
        rig.queue.tracks = {FakeTrackQueue::track(path)};
        QSignalSpy frames(&rig.audio, &AudioService::spectrumFrame);
        QSignalSpy blocks(&rig.audio, &AudioService::pcmBlock);
        TestAsync::await(rig.audio.play(path));
        PLAY_FOR(rig, 600000);
        const AnalysisTap* active = rig.tap(rig.audio.activePlayer());
        const AnalysisTap* inactive = rig.tap(rig.audio.inactivePlayer());
        for (const AnalysisTap* tap : {active, inactive}) {
            QCOMPARE(tap->wakeCount(), quint64(0));
            QCOMPARE(tap->transformCount(), quint64(0));
        }
        QCOMPARE(frames.count(), 0);
        QCOMPARE(blocks.count(), 0);

        AudioFeedLease lease = rig.audio.acquireFeeds();
        QTRY_VERIFY(frames.count() > 10 && blocks.count() > 10);
        QVERIFY(active->transformCount() >= quint64(frames.count()));
        QCOMPARE(inactive->transformCount(), quint64(0));
        QCOMPARE(inactive->wakeCount(), quint64(0));
        // The blocks follow the player's position, not the start of the file.
        const qint64 ts = blocks.last().first().value<PcmBlock>().timestampUs;
        QVERIFY2(qAbs(ts - rig.audio.position()) < 500000,
                 qPrintable(QStringLiteral("%1 at %2").arg(ts).arg(rig.audio.position())));

        lease.reset();
        const quint64 stopped = settledTransforms(active);
        const qsizetype relayed = frames.count();
        PLAY_FOR(rig, 400000);
        QCOMPARE(active->transformCount(), stopped);
        QCOMPARE(frames.count(), relayed);
    }

    // On real players through a crossfade: the outgoing tap stops working
    // while its player still fades out, and only the incoming file's blocks
    // (which start again from zero) reach the relay.
    void crossfadeRelaysOnlyTheIncomingPlayer() {
        const QString a = sine(Format::wav, 4.0, 440);
        const QString b = sine(Format::wav, 5.0, 660);
        RealRig rig;
        rig.queue.tracks = {FakeTrackQueue::track(a), FakeTrackQueue::track(b)};
        rig.audio.setCrossfadeEnabled(true);
        rig.audio.setCrossfadeDuration(2);
        AudioFeedLease lease = rig.audio.acquireFeeds();
        struct Relayed {
            qint64 timestampUs;
            AudioPlayer* active;
        };
        QList<Relayed> relayed;
        connect(&rig.audio, &AudioService::pcmBlock, &rig.audio,
                [&](const PcmBlock& block) { relayed << Relayed{block.timestampUs, rig.audio.activePlayer()}; });
        TestAsync::await(rig.audio.play(a));
        AudioPlayer* outgoing = rig.audio.activePlayer();
        AudioPlayer* incoming = rig.audio.inactivePlayer();
        QTRY_VERIFY(!relayed.isEmpty());
        QCOMPARE(rig.tap(incoming)->transformCount(), quint64(0));

        QTRY_VERIFY_WITH_TIMEOUT(rig.audio.activePlayer() == incoming, 5000);
        QVERIFY(rig.audio.isCrossfading());
        const quint64 outgoingStopped = settledTransforms(rig.tap(outgoing));
        const quint64 incomingFrom = rig.tap(incoming)->transformCount();
        QTRY_VERIFY(rig.tap(incoming)->transformCount() > incomingFrom + 15);
        // The outgoing player is still playing its fade-out.
        QVERIFY(outgoing->isPlaying());
        QCOMPARE(rig.tap(outgoing)->transformCount(), outgoingStopped);

        qsizetype before = 0, after = 0;
        for (const Relayed& r : std::as_const(relayed)) {
            if (r.active == outgoing) {
                ++before;
                continue;
            }
            ++after;
            QVERIFY2(r.timestampUs < 1500000, qPrintable(QString::number(r.timestampUs)));
        }
        QVERIFY(before > 10);
        QVERIFY(after > 5);
    }
};

QTEST_GUILESS_MAIN(TestFeedLeases)
#include "test_feed_leases.moc"
