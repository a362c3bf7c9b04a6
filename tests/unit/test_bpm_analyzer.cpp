/*
 * Checks the tempo analysis on synthetic audio at 11025 samples per second, covering the
 * whole-track entry point and the spectral-flux, tempo-from-flux and Hann-window helpers it is
 * built from. Deterministic click trains and drum loops are generated in memory and run through
 * TrackAnalyzer::analyze. Hand-built flux series pin the lag range, the rejection of flat or
 * NaN-bearing input and the frame counts at the length thresholds. A final case runs six analyses
 * on threads at once and requires each to match a serial run exactly.
 */
#include "analysis/bpm_analyzer.h"
#include "analysis/track_analyzer.h"

#include <QtTest>

#include <thread>

#include <cmath>
#include <functional>

using Samples = std::vector<float>;
Q_DECLARE_METATYPE(Samples)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

constexpr double rate = 11025.0;

// Deterministic noise in -1..1, so that every run sees the same signal.
struct Noise {
    quint32 state = 0x12345678u;
    float next() {
        state = state * 1664525u + 1013904223u;
        // state >> 8 keeps the top 24 bits, 0..16777215; dividing by 2^23 gives 0..2, and
        // subtracting 1 gives -1..1. The multiply and add wrap modulo 2^32 by unsigned overflow.
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

void addAt(Samples& s, double seconds, const std::function<float(double)>& voice, double length) {
    // The start is rounded to the nearest sample, but the count below is truncated; for example
    // 0.03 s gives 330.75, so 330 samples.
    const auto start = static_cast<std::size_t>(std::llround(seconds * rate));
    const auto count = static_cast<std::size_t>(length * rate);
    // Bounds check: a voice that starts near the end is cut off rather than writing past the
    // buffer.
    for (std::size_t i = 0; i < count && start + i < s.size(); ++i)
        s[start + i] += voice(i / rate);
}

// A short decaying noise click on every beat.
Samples clickTrain(double bpm, double seconds) {
    Samples s(static_cast<std::size_t>(seconds * rate), 0.0f);
    Noise noise;
    // Beats begin at time 0 and continue while t is below the length, so a partial last beat is
    // still placed and then clipped by addAt.
    for (double t = 0.0; t < seconds; t += 60.0 / bpm)
        addAt(
            s, t, [&](double x) { return 0.8f * noise.next() * static_cast<float>(std::exp(-x / 0.004)); },
            0.03);
    return s;
}

// A four-on-the-floor loop: a kick and a closed hat on every beat, an open hat
// on every off-beat.
Samples drumLoop(double bpm, double seconds) {
    Samples s(static_cast<std::size_t>(seconds * rate), 0.0f);
    Noise noise;
    const double beat = 60.0 / bpm;
    for (double t = 0.0; t < seconds; t += beat) {
        addAt(
            s, t,
            [](double x) {
                // Kick: a 60 Hz sine fading with a 60 ms time constant over 0.25 s.
                return 0.9f * static_cast<float>(std::sin(2 * M_PI * 60 * x) * std::exp(-x / 0.06));
            },
            0.25);
        addAt(
            s, t, [&](double x) { return 0.2f * noise.next() * static_cast<float>(std::exp(-x / 0.01)); },
            0.05);
        // The open hat starts half a beat late with a slower 50 ms decay; at 120 bpm it falls at
        // 0.25 s, 0.75 s and so on.
        addAt(
            s, t + beat / 2,
            [&](double x) { return 0.15f * noise.next() * static_cast<float>(std::exp(-x / 0.05)); }, 0.1);
    }
    return s;
}

// A flux series with a unit impulse every `spacing` frames.
std::vector<double> impulses(int length, int spacing) {
    std::vector<double> f(length, 0.0);
    // For example impulses(88, 43) has ones at 0, 43 and 86.
    for (int i = 0; i < length; i += spacing)
        f[i] = 1.0;
    return f;
}

} // namespace

class TestBpmAnalyzer : public QObject {
    Q_OBJECT

private slots:
    void tempoOfSignals_data();
    void tempoOfSignals();
    void fluxLength_data();
    void fluxLength();
    void tempoFromFlux_data();
    void tempoFromFlux();
    void window();
    void concurrentAnalyses();
};

// expected < 0 means no tempo.
void TestBpmAnalyzer::tempoOfSignals_data() {
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<double>("expected");

    for (double bpm : {90.0, 120.0, 128.0, 174.0}) {
        QTest::addRow("clicks %g", bpm) << clickTrain(bpm, 30) << bpm;
        QTest::addRow("drums %g", bpm) << drumLoop(bpm, 30) << bpm;
    }
    // A 240 bpm click train is expected to be reported at half speed, 120.
    QTest::newRow("clicks 240 fold to 120") << clickTrain(240, 30) << 120.0;
    QTest::newRow("silence") << Samples(30 * 11025, 0.0f) << -1.0;
    QTest::newRow("constant") << Samples(30 * 11025, 0.25f) << -1.0;
    const Samples clicks = clickTrain(120, 30);
    // Both 8191 and 8192 samples give no tempo here, although fluxLength shows 8192 samples
    // already yield flux values.
    QTest::newRow("8191 samples of clicks") << Samples(clicks.begin(), clicks.begin() + 8191) << -1.0;
    QTest::newRow("8192 samples of clicks") << Samples(clicks.begin(), clicks.begin() + 8192) << -1.0;
    QTest::newRow("empty") << Samples{} << -1.0;
}

void TestBpmAnalyzer::tempoOfSignals() {
    QFETCH(Samples, samples);
    QFETCH(double, expected);
    const std::optional<double> bpm = TrackAnalyzer::analyze(samples);
    if (expected < 0) {
        QVERIFY2(!bpm, qPrintable(QStringLiteral("got %1").arg(bpm.value_or(0))));
        return;
    }
    QVERIFY(bpm.has_value());
    // A tempo passes when it is within half a beat per minute of the expected one.
    QVERIFY2(std::abs(*bpm - expected) <= 0.5, qPrintable(QStringLiteral("got %1").arg(*bpm, 0, 'f', 4)));
}

void TestBpmAnalyzer::fluxLength_data() {
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("fluxValues");
    QTest::newRow("below the minimum") << 8191 << 0;
    // Compared with 8192, one extra sample raises the count from 56 to 57.
    QTest::newRow("minimum") << 8192 << 56;
    QTest::newRow("one sample starts a frame") << 8193 << 57;
    QTest::newRow("one short of the lag range") << 12160 << 87;
    QTest::newRow("first length with the whole lag range") << 12161 << 88;
}

void TestBpmAnalyzer::fluxLength() {
    QFETCH(int, samples);
    QFETCH(int, fluxValues);
    // The extra second keeps the buffer at least samples long; for 8192 that is about 1.74 s, or
    // 19216 samples.
    const Samples s = clickTrain(120, samples / rate + 1);
    QCOMPARE(BpmAnalyzer::spectralFlux(s.data(), samples).size(), std::size_t(fluxValues));
}

void TestBpmAnalyzer::tempoFromFlux_data() {
    QTest::addColumn<std::vector<double>>("flux");
    QTest::addColumn<double>("expected");
    // Frames per minute, so impulses every 43 frames mean fpm / 43 beats per minute.
    const double fpm = 60.0 * BpmAnalyzer::frameRate;

    QTest::newRow("15 values") << impulses(15, 5) << -1.0;
    QTest::newRow("constant") << std::vector<double>(500, 3.0) << -1.0;
    // With 87 and 88 values and the rejection of lag 87, these rows place the longest lag at 87
    // frames, so 88 values is the shortest series that can hold it.
    QTest::newRow("87 values cannot hold the longest lag") << impulses(87, 43) << -1.0;
    QTest::newRow("88 values") << impulses(88, 43) << fpm / 43;
    // Exact impulses have no neighbours to interpolate: the lag stays whole and
    // the tempo is not rounded.
    QTest::newRow("every 43 frames") << impulses(2000, 43) << fpm / 43;
    QTest::newRow("best lag at the slow end is not a tempo") << impulses(2000, 87) << -1.0;
    std::vector<double> withNan = impulses(2000, 43);
    // Index 500 lies between impulses at 473 and 516, so the NaN replaces a zero, and the result
    // must still be fpm / 43.
    withNan[500] = std::nan("");
    QTest::newRow("a value that is not a number") << withNan << fpm / 43;
}

void TestBpmAnalyzer::tempoFromFlux() {
    QFETCH(std::vector<double>, flux);
    QFETCH(double, expected);
    const std::optional<double> bpm = BpmAnalyzer::tempoFromFlux(flux, BpmAnalyzer::frameRate);
    if (expected < 0) {
        QVERIFY2(!bpm, qPrintable(QStringLiteral("got %1").arg(bpm.value_or(0))));
        return;
    }
    QVERIFY(bpm.has_value());
    QVERIFY2(std::abs(*bpm - expected) < 0.05,
             qPrintable(QStringLiteral("got %1 want %2").arg(*bpm).arg(expected)));
}

void TestBpmAnalyzer::window() {
    const std::vector<double> w = BpmAnalyzer::hannWindow();
    QCOMPARE(w.size(), std::size_t(1024));
    QCOMPARE(w[0], 0.0);
    QCOMPARE(w[1023], 0.0);
    QCOMPARE(w[511], w[512]);
    // The denominator is 1023, not 1024, so the window is symmetric: both ends are exactly 0 and
    // w[511] equals w[512].
    QVERIFY(std::abs(w[100] - (0.5 - 0.5 * std::cos(2 * M_PI * 100 / 1023))) < 1e-15);
}

// The pool runs several analyses at once; plans must not race.
void TestBpmAnalyzer::concurrentAnalyses() {
    const Samples s = clickTrain(128, 20);
    const std::optional<double> serial = TrackAnalyzer::analyze(s);
    QVERIFY(serial);
    std::vector<std::optional<double>> results(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = TrackAnalyzer::analyze(s); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        QCOMPARE(r, serial);
}

QTEST_GUILESS_MAIN(TestBpmAnalyzer)
#include "test_bpm_analyzer.moc"
