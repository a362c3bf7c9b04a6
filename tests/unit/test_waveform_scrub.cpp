/*
 * Drives a WaveformScrub through whole gestures with a clock the test moves by hand and sinks that
 * record every seek and every play request, then checks what was recorded. Each Rig owns the clock
 * value, both recording lists and the strip, and the clock and sink lambdas capture the Rig. A
 * gesture runs begin, then update for each pointer step, then end or cancel. end may leave a fling
 * running that only tick advances. The zoom cases use a bare strip with no clock or sinks.
 */
#include "modules/main/mediabar/waveform_scrub.h"

#include <QtTest>

#include <cmath>
#include <memory>

// The strip's gestures against a fake clock and recording sinks: throttled
// and final seeks, fling physics, pause restored, cancel, a new play, a strip
// torn down mid-gesture, and the zoom limits.
class TestWaveformScrub : public QObject {
    Q_OBJECT

    struct Rig {
        // Nanoseconds returned by the clock lambda; only advanceMs moves it, so no time passes
        // between calls unless a test says so.
        std::int64_t nowNs = 0;
        QList<std::int64_t> seeks;   // microseconds
        QList<bool> playing;
        // Declared after the lists so it is destroyed first: a seek or play request the strip
        // makes while being destroyed still lands in lists that are alive.
        std::unique_ptr<WaveformScrub> scrub = std::make_unique<WaveformScrub>();

        // 1000 buckets on 1000 px: fit is 1 px per bucket, 1000 px in all.
        explicit Rig(double durationMs = 10'000, bool paused = false) {
            scrub->setClock([this] { return nowNs; });
            scrub->setSinks([this](std::int64_t us) { seeks << us; }, [this](bool p) { playing << p; });
            scrub->setGeneration(1);
            scrub->setBucketCount(1000);
            scrub->setAvailableWidth(1000);
            scrub->setDurationMs(durationMs);
            // Starts at the middle, so progress reads 0.5 whenever no gesture overrides the
            // playback position.
            scrub->setPositionMs(durationMs / 2);
            scrub->setPaused(paused);
        }
        // The cast truncates: one 60 Hz frame of 16.667 ms adds 16,666,666 ns.
        void advanceMs(double ms) { nowNs += std::int64_t(ms * 1e6); }
        // A drag of dx px per step, one step every stepMs.
        void drag(int steps, double dx, double stepMs) {
            for (int i = 0; i < steps; ++i) {
                advanceMs(stepMs);
                scrub->update(dx);
            }
        }
        // Frames at 60 Hz until the fling stops (capped at 20 s).
        int runFling() {
            int frames = 0;
            // Stops at whichever comes first, the strip reporting no fling or 20 s of frame time,
            // so a fling that never ends cannot hang the test. tick gets seconds since the loop
            // began while the clock advances by the same frame.
            for (double t = 0; scrub->flinging() && t < 20; t += 1.0 / 60, ++frames) {
                advanceMs(1000.0 / 60);
                scrub->tick(t);
            }
            return frames;
        }
    };

private slots:
    // 1000 updates 1 ms apart span one second, and one seek per 15 ms allows at most 66.7, hence
    // 67 plus the single seek end adds; the lower bound of 60 leaves room for timing at the window
    // edges.
    void scrubSeeksAtMostEvery15msThenOnceExactly() {
        Rig rig;
        rig.scrub->begin();
        // 1000 steps of -0.2 px add up to 200 px, a fifth of the 1000 px strip.
        rig.drag(1000, -0.2, 1); // 1 ms moves for one second, leftwards (forward)
        // The release comes 200 ms after the last move, and the test expects no coast after it.
        advanceToRest(rig);
        rig.scrub->end();
        QVERIFY(!rig.scrub->flinging());
        QVERIFY2(rig.seeks.size() <= 67 + 1, qPrintable(QString::number(rig.seeks.size())));
        QVERIFY(rig.seeks.size() >= 60);
        // 200 px of 1000 forward from the middle: 0.7 of 10 s.
        QCOMPARE(rig.seeks.last(), std::int64_t(7'000'000));
        QVERIFY(!rig.scrub->scrubbing());
        QCOMPARE(rig.scrub->progress(), 0.5); // back to the playback position
    }

    // 10 steps of 9 px 100 ms apart is 90 px in one second. Positive dx moves backward, so the
    // final seek is (0.5 - 0.09) of 10 s, 4,100,000 µs.
    void slowReleaseDoesNotCoast() {
        Rig rig;
        rig.scrub->begin();
        rig.drag(10, 9, 100); // 90 px/s
        rig.scrub->end();
        QVERIFY(!rig.scrub->flinging());
        QCOMPARE(rig.seeks.last(), std::llround((0.5 - 90.0 / 1000) * 10'000'000));
    }

    void fastFlingDecaysAndEndsWithOneSeek() {
        // A 100 s track keeps the 20 px drag and its coast well away from both ends.
        Rig rig(100'000);
        rig.scrub->begin();
        rig.drag(10, -2, 10); // 200 px/s forward, 20 px in all
        const double releasedAt = rig.scrub->progress();
        rig.scrub->end();
        QVERIFY(rig.scrub->flinging());
        // v0 = 200 / 1000 * 0.65 fractions per second, decaying by e^(-3.4 t).
        const double v0 = 200.0 / 1000 * 0.65;
        rig.scrub->tick(0); // the first frame only takes the time
        QCOMPARE(rig.scrub->progress(), releasedAt);
        // Mirrors the coast frame by frame: progress grows by the current velocity times dt, then
        // the velocity decays. The first frame adds 0.13 / 60, about 0.00217.
        double expected = releasedAt, v = v0;
        const double dt = 1.0 / 60;
        for (int i = 1; i <= 30; ++i) {
            rig.advanceMs(1000.0 / 60);
            rig.scrub->tick(i * dt);
            expected += v * dt;
            v *= std::exp(-3.4 * dt);
            QVERIFY(std::abs(rig.scrub->progress() - expected) < 1e-9);
        }
        const qsizetype before = rig.seeks.size();
        rig.runFling();
        QVERIFY(!rig.scrub->flinging());
        // Frame by frame the coast sums to v0 dt / (1 - e^(-3.4 dt)) at most.
        const double reach = v0 * dt / (1 - std::exp(-3.4 * dt));
        // Seeks are microseconds of a 100 s track, so fractions scale by 100,000,000; the last
        // seek must fall within the final tenth of the geometric sum.
        QVERIFY(rig.seeks.last() <= std::llround((releasedAt + reach) * 100'000'000));
        QVERIFY(rig.seeks.last() > std::llround((releasedAt + 0.9 * reach) * 100'000'000));
        QVERIFY(rig.seeks.size() > before);
    }

    // At 6000 px/s the coast runs far past the end, so the last seek is exactly the duration,
    // 10,000,000 µs.
    void flingStopsAtTheEnd() {
        Rig rig;
        rig.scrub->begin();
        rig.drag(10, -60, 10); // 6000 px/s forward
        rig.scrub->end();
        QVERIFY(rig.scrub->flinging());
        rig.runFling();
        QVERIFY(!rig.scrub->flinging());
        QCOMPARE(rig.seeks.last(), std::int64_t(10'000'000));
        QCOMPARE(rig.scrub->progress(), 0.5); // the engine's position again
        const qsizetype seeks = rig.seeks.size();
        // A late frame after the fling has ended must not seek again.
        rig.scrub->tick(30);
        QCOMPARE(rig.seeks.size(), seeks);
    }

    // A scrub that starts paused asks for play once at begin and for pause once at end.
    void scrubFromPausePlaysAndPausesAgain() {
        Rig rig(10'000, true);
        rig.scrub->begin();
        QCOMPARE(rig.playing, QList<bool>{true});
        rig.drag(5, 1, 20);
        advanceToRest(rig);
        rig.scrub->end();
        QCOMPARE(rig.playing, (QList<bool>{true, false}));
    }

    // cancel restores the pause and adds no seek beyond those the update already made.
    void cancelPausesAgainWithoutSeeking() {
        Rig rig(10'000, true);
        rig.scrub->begin();
        rig.scrub->update(5);
        const qsizetype seeks = rig.seeks.size();
        rig.scrub->cancel();
        QCOMPARE(rig.playing, (QList<bool>{true, false}));
        QCOMPARE(rig.seeks.size(), seeks);
        QVERIFY(!rig.scrub->scrubbing());
        QCOMPARE(rig.scrub->progress(), 0.5);
    }

    // A new generation ends the fling at once; the ticks, update and end after it record no seek,
    // and progress falls back to 0.5.
    void newPlayVoidsTheGesture() {
        Rig rig;
        rig.scrub->begin();
        rig.drag(10, -2, 10);
        rig.scrub->end();
        QVERIFY(rig.scrub->flinging());
        const qsizetype seeks = rig.seeks.size();
        rig.scrub->setGeneration(2);
        QVERIFY(!rig.scrub->flinging());
        rig.scrub->tick(0);
        rig.scrub->tick(0.1);
        rig.scrub->update(-5);
        rig.scrub->end();
        QCOMPARE(rig.seeks.size(), seeks);
        QCOMPARE(rig.scrub->progress(), 0.5);
    }

    void teardownEndsTheGesture_data() {
        QTest::addColumn<bool>("fling");
        QTest::newRow("mid-scrub") << false;
        QTest::newRow("mid-fling") << true;
    }
    // Destroying the strip mid-scrub or mid-fling issues one last seek at the progress shown then
    // and asks for pause again.
    void teardownEndsTheGesture() {
        QFETCH(bool, fling);
        Rig rig(10'000, true);
        rig.scrub->begin();
        rig.drag(10, -2, 10);
        if (fling)
            rig.scrub->end();
        QCOMPARE(rig.scrub->flinging(), fling);
        const double at = rig.scrub->progress();
        // Resets only the strip; the Rig and its lists stay alive to be checked.
        rig.scrub.reset();
        QCOMPARE(rig.seeks.last(), std::llround(at * 10'000'000));
        QCOMPARE(rig.playing, (QList<bool>{true, false}));
    }

    // Fit is width / buckets: 1000/500 = 2, 1000/4000 = 0.25 and 1000/100 = 10. A strip starts at
    // fit when fit is above 1, and at 1 otherwise.
    void zoom_data() {
        QTest::addColumn<int>("buckets");
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<int>>("wheel");
        QTest::addColumn<double>("zoom");
        QTest::newRow("starts at fit when fit is above 1") << 500 << 1000.0 << QList<int>{} << 2.0;
        QTest::newRow("starts at 1 when many buckets") << 4000 << 1000.0 << QList<int>{} << 1.0;
        // One 120-unit notch multiplies the zoom by 1.15.
        QTest::newRow("wheel up zooms in") << 4000 << 1000.0 << QList<int>{120} << 1.15;
        // Eleven notches down would reach 1 / 1.15^11, about 0.215, which is below the fit of
        // 0.25, so the zoom stops at fit.
        QTest::newRow("wheel down stops at fit") << 4000 << 1000.0 << QList<int>{-120, -120, -120, -120, -120, -120, -120, -120, -120, -120, -120} << 0.25;
        // Eight notches up would reach 1.15^8, about 3.06, so the zoom stops at 2.5.
        QTest::newRow("wheel up stops at 2.5") << 4000 << 1000.0 << QList<int>{120, 120, 120, 120, 120, 120, 120, 120} << 2.5;
        // A fit of 10 is above 2.5, and the zoom stays at fit whichever way the wheel turns.
        QTest::newRow("few buckets stay at fit") << 100 << 1000.0 << QList<int>{120, -120} << 10.0;
        QTest::newRow("zero delta does nothing") << 4000 << 1000.0 << QList<int>{0} << 1.0;
    }
    void zoom() {
        QFETCH(int, buckets);
        QFETCH(double, width);
        QFETCH(QList<int>, wheel);
        QFETCH(double, zoom);
        WaveformScrub scrub;
        scrub.setBucketCount(buckets);
        scrub.setAvailableWidth(width);
        for (int delta : wheel)
            scrub.wheel(delta);
        QVERIFY2(std::abs(scrub.zoomInUse() - zoom) < 1e-9, qPrintable(QString::number(scrub.zoomInUse())));
    }

private:
    // 200 ms of stillness on the fake clock before the release.
    static void advanceToRest(Rig& rig) { rig.advanceMs(200); }
};

QTEST_GUILESS_MAIN(TestWaveformScrub)
#include "test_waveform_scrub.moc"
