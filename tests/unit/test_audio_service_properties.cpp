/*
 * Checks how AudioService presents its state to QML: each property has a NOTIFY signal of its own,
 * each change notifies once, position ticks notify only the position (and wait while no view shows
 * it), a stream seek raises and clears the transport-buffering flag, a volume preview is not
 * stored, and waveform summaries notify only themselves and compare by snapshot. Rig builds the
 * engine on FakeAudioPlayer instances that the tests drive by hand, with streams that resolve to
 * themselves. Step functions let one data-driven test set up and change any property. NotifySpies
 * attaches a QSignalSpy to every NOTIFY signal, so a test can see which signals fired and how
 * often. init() clears the engine's settings file before each row.
 */
#include "await_task.h"
#include "fake_audio_player.h"
#include "playback/audio_service.h"
#include "state/persistence_service.h"
#include "utils/async.h"

#include <QJSEngine>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString localA = QStringLiteral("/m/a.wav");
const QString localB = QStringLiteral("/m/b.wav");
// Streams resolve to these URLs unchanged (see the resolver in Rig), so no row ever needs a
// network answer.
const QString streamA = QStringLiteral("https://radio.example.invalid/a");
const QString streamB = QStringLiteral("https://radio.example.invalid/b");

// The engine on fake players; streams resolve to themselves.
struct Rig {
    AudioService audio;
    FakeTrackQueue queue;
    // The factory appends every player it builds, so a row can reach players other than the active
    // one, e.g. to hold or fail their opens.
    QList<FakeAudioPlayer*> players;
    Rig() {
        audio.setPlayerFactory([this](QObject* parent) {
            auto* p = new FakeAudioPlayer(parent);
            players << p;
            return p;
        });
        audio.setStreamResolver([](QString url) -> QCoro::Task<ResolvedStream> { co_return ResolvedStream{url, {}}; });
        audio.setTrackQueue(&queue);
    }
    // Releasing any held open lets its pending continuation finish before the engine and its
    // players are destroyed; processEvents runs the queued work that release starts.
    ~Rig() {
        // An open held by a row ends before the players go.
        for (FakeAudioPlayer* p : std::as_const(players)) {
            p->holdOpen = false;
            p->release();
        }
        QCoreApplication::processEvents();
    }
    // The cast is sound because the factory only builds FakeAudioPlayer; it returns null when the
    // engine has no active player, which the data-driven test checks for.
    FakeAudioPlayer* active() const { return static_cast<FakeAudioPlayer*>(audio.activePlayer()); }
    void play(const QString& path) { TestAsync::await(audio.play(path)); }
    // Reports count positions 100 ms apart, in microseconds; ticks(2000000, 10) reports 2.0 s
    // through 2.9 s.
    void ticks(qint64 fromUs, int count) {
        for (int i = 0; i < count; ++i)
            active()->reportPosition(fromUs + i * 100000);
    }
};

using Step = std::function<void(Rig&)>;

// Every bucket is filled, with minimum -0.5 and maximum 0.5. Each call makes new shared data, so
// two calls with the same size still compare unequal (see summaryEquality).
WaveformSummary summaryOf(int buckets) {
    auto d = std::make_shared<WaveformData>();
    d->min.fill(-0.5f, buckets);
    d->max.fill(0.5f, buckets);
    d->filled.fill(1, buckets);
    return WaveformSummary(std::move(d));
}

// Spies on the NOTIFY signal of every QML property of an object.
struct NotifySpies {
    // Held through shared_ptr because QSignalSpy cannot be copied, while QHash values must be
    // copyable; the key is the property name.
    QHash<QByteArray, std::shared_ptr<QSignalSpy>> spies;
    explicit NotifySpies(QObject* o) {
        const QMetaObject* mo = o->metaObject();
        // Starting at propertyOffset skips the properties inherited from QObject, such as
        // objectName, so only the class's own properties are watched.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (p.hasNotifySignal())
                spies.insert(p.name(), std::make_shared<QSignalSpy>(o, p.notifySignal()));
        }
    }
    // The name must be a property with a NOTIFY signal, since only those get a spy.
    int count(const QByteArray& name) const { return spies.value(name)->count(); }
    // Names of the properties whose signal fired at least once, sorted so the result can be
    // compared with a fixed list regardless of hash order.
    QStringList fired() const {
        QStringList out;
        for (auto it = spies.begin(); it != spies.end(); ++it)
            if (!it.value()->isEmpty())
                out << QString::fromLatin1(it.key());
        out.sort();
        return out;
    }
    void clear() {
        for (auto& s : spies)
            s->clear();
    }
};

} // namespace

class TestAudioServiceProperties : public QObject {
    Q_OBJECT
private slots:
    // The engine's own settings file, not the test program's.
    void init() { QSettings(QStringLiteral("marrowleaf"), QStringLiteral("sonavell")).clear(); }

    // No property shares its NOTIFY with another: a screen bound to one never
    // re-evaluates for the others.
    void everyPropertyHasItsOwnSignal() {
        // Both objects are created with new and deleted at the end of their own iteration.
        // Constant properties are skipped because they never change and need no signal; the rest
        // must each use a notify index not seen before.
        for (QObject* o : std::initializer_list<QObject*>{new AudioService, new AudioOutput}) {
            const QMetaObject* mo = o->metaObject();
            QSet<int> seen;
            for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
                const QMetaProperty p = mo->property(i);
                if (p.isConstant())
                    continue;
                QVERIFY2(p.hasNotifySignal(), p.name());
                QVERIFY2(!seen.contains(p.notifySignalIndex()), p.name());
                seen.insert(p.notifySignalIndex());
            }
            delete o;
        }
    }

    // Each row names a property, a setup Step that brings the engine to a state where the property
    // can change, and a change Step that changes it.
    void propertyNotifiesOncePerChange_data() {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<Step>("setup");
        QTest::addColumn<Step>("change");
        // Whether doing the change again leaves the value as it is (a toggle
        // flips it back, so it has no such repeat).
        QTest::addColumn<bool>("repeatable");
        const Step none = [](Rig&) {};
        const Step playingLocal = [](Rig& r) { r.play(localA); };
        const Step playingStream = [](Rig& r) { r.play(streamA); };
        const WaveformSummary wave = summaryOf(8);
        // Duration 9 s, position 1.5 s and an 8-bucket summary give the frozen properties
        // non-default values to capture when the reload freezes.
        const Step withWave = [wave](Rig& r) {
            r.play(localA);
            r.active()->reportDuration(9000000);
            r.active()->reportPosition(1500000);
            emit r.active()->waveformChanged(wave);
        };
        const Step freeze = [](Rig& r) { r.audio.beginEditReload(); };

        QTest::newRow("state") << QByteArray("state") << playingLocal
                               << Step([](Rig& r) { emit r.active()->playingChanged(false); }) << true;
        QTest::newRow("currentPath") << QByteArray("currentPath") << none << Step([](Rig& r) { r.play(localA); })
                                     << true;
        QTest::newRow("durationMs") << QByteArray("durationMs") << playingLocal
                                    << Step([](Rig& r) { r.active()->reportDuration(5000000); }) << true;
        QTest::newRow("positionKnown") << QByteArray("positionKnown") << playingLocal
                                       << Step([](Rig& r) { r.active()->reportPosition(700000); }) << true;
        // Not repeatable: every new load bumps the generation again.
        QTest::newRow("loadGeneration") << QByteArray("loadGeneration") << playingLocal
                                        << Step([](Rig& r) { r.play(localB); }) << false;
        QTest::newRow("volume") << QByteArray("volume") << none << Step([](Rig& r) { r.audio.setVolume(0.3); }) << true;
        QTest::newRow("volume preview") << QByteArray("volume") << playingLocal
                                        << Step([](Rig& r) { r.audio.previewVolume(0.7); }) << true;
        // Toggles flip the value back on a second call, so they cannot pass the repeat check.
        QTest::newRow("muted") << QByteArray("muted") << none << Step([](Rig& r) { r.audio.toggleMute(); }) << false;
        QTest::newRow("repeatMode") << QByteArray("repeatMode") << none << Step([](Rig& r) { r.audio.cycleRepeat(); })
                                    << false;
        QTest::newRow("crossfadeEnabled") << QByteArray("crossfadeEnabled") << none
                                          << Step([](Rig& r) { r.audio.setCrossfadeEnabled(true); }) << true;
        QTest::newRow("crossfadeDurationMs") << QByteArray("crossfadeDurationMs") << none
                                             << Step([](Rig& r) { r.audio.setCrossfadeDurationMs(5000); }) << true;
        QTest::newRow("mono") << QByteArray("mono") << none << Step([](Rig& r) { r.audio.toggleMono(); }) << false;
        QTest::newRow("crossfeed") << QByteArray("crossfeed") << none << Step([](Rig& r) { r.audio.toggleCrossfeed(); })
                                   << false;
        // The held opens make the stream's open wait, so play is started without awaiting it; the
        // await would not return until Rig's destructor releases the hold.
        QTest::newRow("streamConnecting") << QByteArray("streamConnecting")
                                          << Step([](Rig& r) {
                                                 r.play(localA);
                                                 for (FakeAudioPlayer* p : std::as_const(r.players))
                                                     p->holdOpen = true;
                                             })
                                          << Step([](Rig& r) { fireAndForget(r.audio.play(streamA), QStringLiteral("test.play")); })
                                          << false;
        // With every player failing its open, the stream load fails and the property moves to
        // failed.
        QTest::newRow("streamFailed") << QByteArray("streamFailed")
                                      << Step([](Rig& r) {
                                             r.play(localA);
                                             for (FakeAudioPlayer* p : std::as_const(r.players))
                                                 p->failOpen = true;
                                         })
                                      << Step([](Rig& r) { r.play(streamA); }) << false;
        QTest::newRow("seekable") << QByteArray("seekable") << playingLocal
                                  << Step([](Rig& r) { emit r.active()->seekableChanged(false); }) << true;
        QTest::newRow("buffering") << QByteArray("buffering") << playingLocal
                                   << Step([](Rig& r) { emit r.active()->bufferingChanged(true); }) << true;
        // A file has a waveform and a stream does not, so switching from one to the other changes
        // the property.
        QTest::newRow("waveformAvailable") << QByteArray("waveformAvailable") << playingLocal
                                           << Step([](Rig& r) { r.play(streamA); }) << true;
        QTest::newRow("currentStreamKind") << QByteArray("currentStreamKind") << playingStream
                                           << Step([](Rig& r) { emit r.active()->seekableChanged(false); }) << true;
        QTest::newRow("isLiveStream") << QByteArray("isLiveStream") << playingStream
                                      << Step([](Rig& r) { emit r.active()->seekableChanged(false); }) << true;
        QTest::newRow("isTransportBuffering") << QByteArray("isTransportBuffering") << playingStream
                                              << Step([](Rig& r) { emit r.active()->bufferingChanged(true); }) << true;
        QTest::newRow("waveform") << QByteArray("waveform") << playingLocal
                                  << Step([wave](Rig& r) { emit r.active()->waveformChanged(wave); }) << true;
        // Loading another file after withWave clears the summary it had shown.
        QTest::newRow("waveform cleared") << QByteArray("waveform") << withWave
                                          << Step([](Rig& r) { r.play(localB); }) << true;
        // beginEditReload is the change in these four rows, so each frozen value has to differ
        // from what it was before the freeze.
        QTest::newRow("editReload") << QByteArray("editReload") << playingLocal << freeze << true;
        QTest::newRow("frozenWaveform") << QByteArray("frozenWaveform") << withWave << freeze << true;
        QTest::newRow("frozenDurationMs") << QByteArray("frozenDurationMs") << withWave << freeze << true;
        QTest::newRow("frozenPositionMs") << QByteArray("frozenPositionMs") << withWave << freeze << true;
    }
    // The spies are attached after setup, so only the change is counted. The value must really
    // differ from before, a repeatable change must not signal again, and ten later ticks (2.0–2.9
    // s) must not re-signal either: e.g. positionKnown, once true, stays silent on further ticks.
    void propertyNotifiesOncePerChange() {
        QFETCH(QByteArray, property);
        QFETCH(Step, setup);
        QFETCH(Step, change);
        QFETCH(bool, repeatable);
        Rig rig;
        setup(rig);
        const QVariant before = rig.audio.property(property);
        NotifySpies spies(&rig.audio);
        change(rig);
        QCOMPARE(spies.count(property), 1);
        QVERIFY2(rig.audio.property(property) != before, "the signal went out for an unchanged value");
        if (repeatable) {
            change(rig);
            QCOMPARE(spies.count(property), 1);
        }
        if (rig.active()) {
            rig.ticks(2000000, 10);
            QCOMPARE(spies.count(property), 1);
        }
    }

    // A run of ticks on a playing stream and on a playing file moves the
    // position and nothing else QML sees.
    void positionTicksNotifyOnlyThePosition_data() {
        // One row plays a local file and one a stream, so both paths must keep ticks limited to
        // positionMs.
        QTest::addColumn<QString>("path");
        QTest::newRow("file") << localA;
        QTest::newRow("stream") << streamA;
    }
    void positionTicksNotifyOnlyThePosition() {
        QFETCH(QString, path);
        Rig rig;
        rig.play(path);
        rig.active()->reportDuration(60000000);
        // The load's first tick also tells that its position is known.
        rig.ticks(500000, 1);
        NotifySpies spies(&rig.audio);
        QSignalSpy playback(&rig.audio, &AudioService::playbackChanged);
        // Twenty ticks must give exactly twenty positionMs signals, no other NOTIFY, and no
        // playbackChanged.
        rig.ticks(1000000, 20);
        QCOMPARE(spies.fired(), QStringList{QStringLiteral("positionMs")});
        QCOMPARE(spies.count("positionMs"), 20);
        QCOMPARE(playback.count(), 0);
    }

    // While no view shows the position (window minimised), ticks move it and
    // reach C++ listeners but do not notify QML; showing again announces the
    // latest position once, and only when a tick was held back.
    void positionTicksWaitWhileNotShown_data() {
        // The second column is how many positionChanged signals showing the position again should
        // emit: one if any tick was held back, none otherwise.
        QTest::addColumn<int>("hiddenTicks");
        QTest::addColumn<int>("announcedOnShow");
        QTest::newRow("ticks while hidden") << 5 << 1;
        QTest::newRow("no tick while hidden") << 0 << 0;
    }
    // While hidden, each tick still fires changed but not positionChanged. Ticks from 2 s step by
    // 100 ms, so with 5 ticks the last one is 2000 + 4 × 100 = 2400 ms. Setting the same
    // visibility twice announces nothing.
    void positionTicksWaitWhileNotShown() {
        QFETCH(int, hiddenTicks);
        QFETCH(int, announcedOnShow);
        Rig rig;
        rig.play(localA);
        rig.active()->reportDuration(60000000);
        rig.ticks(1000000, 2);
        QSignalSpy position(&rig.audio, &AudioService::positionChanged);
        QSignalSpy changed(&rig.audio, &AudioService::changed);
        rig.audio.setPositionShown(false);
        QVERIFY(!rig.audio.positionShown());
        rig.ticks(2000000, hiddenTicks);
        QCOMPARE(position.count(), 0);
        QCOMPARE(changed.count(), hiddenTicks);
        if (hiddenTicks > 0)
            QCOMPARE(rig.audio.positionMs(), 2000.0 + (hiddenTicks - 1) * 100.0);
        rig.audio.setPositionShown(false); // no change: nothing announced
        QCOMPARE(position.count(), 0);
        rig.audio.setPositionShown(true);
        QCOMPARE(position.count(), announcedOnShow);
        rig.audio.setPositionShown(true);
        QCOMPARE(position.count(), announcedOnShow);
        rig.ticks(3000000, 3); // shown again: every tick notifies
        QCOMPARE(position.count(), announcedOnShow + 3);
    }

    // A seek in a playing stream shows as transport buffering until a tick
    // passes the target; that tick clears it and says so.
    void streamSeekFlagFlipsInsideATick() {
        // Three ticks (1.0–1.2 s) settle the stream before the seek, so the flag starts cleared.
        // seekMs(30000) sets it with one signal. A tick at 1.3 s and one at 30.1 s leave it set;
        // the tick at 30.4 s clears it with the second signal.
        Rig rig;
        rig.play(streamA);
        rig.ticks(1000000, 3);
        QVERIFY(!rig.audio.isTransportBuffering());
        QSignalSpy flips(&rig.audio, &AudioService::isTransportBufferingChanged);
        rig.audio.seekMs(30000);
        QCOMPARE(flips.count(), 1);
        QVERIFY(rig.audio.isTransportBuffering());
        rig.active()->reportPosition(1300000); // before the target: still seeking
        rig.active()->reportPosition(30100000);
        QCOMPARE(flips.count(), 1);
        rig.active()->reportPosition(30400000); // past it
        QCOMPARE(flips.count(), 2);
        QVERIFY(!rig.audio.isTransportBuffering());
    }

    // A drag previews the volume on the player without writing it; the
    // commit at its end writes it once.
    void volumePreviewIsNotStored() {
        // The engine passes the volume to the player scaled by 100 (0.35 reaches it as 35.0),
        // while the store keeps the last committed 0.5. Committing 0.35 after the preview sends no
        // volumeChanged, since the preview already announced that value, but it does store 0.35.
        Rig rig;
        rig.play(localA);
        rig.audio.setVolume(0.5);
        for (double v : {0.45, 0.4, 0.35})
            rig.audio.previewVolume(v);
        QCOMPARE(rig.active()->volumes.last(), 35.0);
        QCOMPARE(PersistenceService().loadVolume(), 0.5);
        QSignalSpy volume(&rig.audio, &AudioService::volumeChanged);
        rig.audio.setVolume(0.35);
        QCOMPARE(volume.count(), 0);
        QCOMPARE(PersistenceService().loadVolume(), 0.35);
    }

    // Building summaries arrive often: they notify the waveform only, never
    // the generic signals that the rest of the engine's listeners follow.
    void partialWaveformUpdateNotifiesOnlyTheWaveform() {
        // Three summaries of growing size must notify waveform three times, and changed or
        // playbackChanged not at all; the latest summary, size 3, is the one kept.
        Rig rig;
        rig.play(localA);
        NotifySpies spies(&rig.audio);
        QSignalSpy playback(&rig.audio, &AudioService::playbackChanged);
        QSignalSpy changed(&rig.audio, &AudioService::changed);
        for (int i = 1; i <= 3; ++i)
            emit rig.active()->waveformChanged(summaryOf(i));
        QCOMPARE(spies.fired(), QStringList{QStringLiteral("waveform")});
        QCOMPARE(spies.count("waveform"), 3);
        QCOMPARE(playback.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(rig.audio.waveform().size(), 3);
    }

    // Freezing for an edit reload and thawing switch the summary a view
    // shows: both notify the waveform.
    void freezeAndThawNotifyTheWaveform() {
        // beginEditReload captures the summary then in use, sharing the same snapshot so the two
        // compare equal, and notifies once; endEditReload drops the frozen copy and notifies
        // again.
        Rig rig;
        rig.play(localA);
        emit rig.active()->waveformChanged(summaryOf(4));
        QSignalSpy waveform(&rig.audio, &AudioService::waveformChanged);
        rig.audio.beginEditReload();
        QCOMPARE(waveform.count(), 1);
        QCOMPARE(rig.audio.frozenWaveform(), rig.audio.waveform());
        rig.audio.endEditReload();
        QCOMPARE(waveform.count(), 2);
        QVERIFY(!rig.audio.frozenWaveform());
    }

    // Equal means "the same snapshot": copies share it, a new snapshot with
    // the same buckets is a new picture.
    void summaryEquality() {
        // Equality follows the shared data, so a copy points to the same object; two empty
        // summaries are equal, and the equality survives wrapping in QVariant.
        const WaveformSummary a = summaryOf(4);
        const WaveformSummary copy = a;
        QCOMPARE(copy, a);
        QCOMPARE(&*copy, &*a);
        QVERIFY(summaryOf(4) != a);
        QCOMPARE(WaveformSummary(), WaveformSummary());
        QVERIFY(WaveformSummary() != a);
        QCOMPARE(QVariant::fromValue(copy), QVariant::fromValue(a));
    }

    // What a QML binding reads from the summary and the enum properties.
    void qmlReadsSummaryAndNamedEnums() {
        // Bucket 0 is filled and bucket 1 is not; index 7 lies beyond the two buckets, and
        // filledAt returns false for it as well.
        QJSEngine js;
        auto d = std::make_shared<WaveformData>();
        d->min = {-0.25f, -0.5f};
        d->max = {0.25f, 0.75f};
        d->filled = QByteArray("\x01\x00", 2);
        const QJSValue v = js.toScriptValue(WaveformSummary(d));
        QCOMPARE(v.property("available").toBool(), true);
        QCOMPARE(v.property("size").toInt(), 2);
        QCOMPARE(v.property("maximums").property(1).toNumber(), 0.75);
        js.globalObject().setProperty("w", v);
        QCOMPARE(js.evaluate("w.minAt(1)").toNumber(), -0.5);
        QCOMPARE(js.evaluate("w.filledAt(0) && !w.filledAt(1) && !w.filledAt(7)").toBool(), true);
        QCOMPARE(js.toScriptValue(WaveformSummary()).property("size").toInt(), 0);

        // These three properties must be registered as enums, so QML reads names rather than plain
        // integers.
        const QMetaObject& mo = AudioService::staticMetaObject;
        for (const char* name : {"state", "repeatMode", "currentStreamKind"}) {
            const QMetaProperty p = mo.property(mo.indexOfProperty(name));
            QVERIFY2(p.isEnumType(), name);
        }
        Rig rig;
        rig.play(localA);
        const QMetaProperty state = mo.property(mo.indexOfProperty("state"));
        // After a fake play the state's key must read "playing", found through the property's
        // enumerator.
        QCOMPARE(QByteArray(state.enumerator().valueToKey(rig.audio.property("state").toInt())), QByteArray("playing"));
    }
};

// Builds main() on a QCoreApplication; QJSEngine and the spies need no GUI application.
QTEST_GUILESS_MAIN(TestAudioServiceProperties)
#include "test_audio_service_properties.moc"
