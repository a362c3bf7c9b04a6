#include "media_fixtures.h"
#include "player/analysis_tap.h"
#include "player/spectrum_analyzer.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace MediaFixtures;

namespace {
// The tap's counters once its worker has finished what it was doing.
std::pair<quint64, quint64> settledCounts(const AnalysisTap& tap) {
    // Stable across three looks, since a loaded machine may hold the
    // worker's last round back for a while.
    std::pair<quint64, quint64> last{~quint64(0), 0};
    int stable = 0;
    for (int i = 0; i < 60 && stable < 3; ++i) {
        const std::pair now{tap.wakeCount(), tap.transformCount()};
        stable = now == last ? stable + 1 : 0;
        last = now;
        QTest::qWait(40);
    }
    return last;
}

qint64 blockEndUs(const PcmBlock& b) {
    return b.timestampUs + qint64(b.samples.size() / b.channels) * 1000000 / b.sampleRate;
}
} // namespace

class TestAnalysisFeeds : public QObject {
    Q_OBJECT
private slots:
    // A pure tone peaks in the band that contains its frequency.
    void sinePeaksInItsBand_data() {
        QTest::addColumn<double>("frequency");
        QTest::newRow("100 Hz") << 100.0;
        QTest::newRow("1 hz") << 1000.0;
        QTest::newRow("8 hz") << 8000.0;
    }
    void sinePeaksInItsBand() {
        QFETCH(double, frequency);
        SpectrumSettings s;
        SpectrumAnalyzer analyzer(s, 44100);
        std::vector<float> window(size_t(s.fftSize));
        for (int i = 0; i < s.fftSize; ++i)
            window[size_t(i)] = float(0.5 * std::sin(2 * M_PI * frequency * i / 44100.0));
        SpectrumFrame frame;
        for (int i = 0; i < 20; ++i)
            frame = analyzer.analyze(window.data());
        QCOMPARE(frame.bands.size(), 128);
        const float peak = *std::max_element(frame.bands.begin(), frame.bands.end());
        const auto edges = SpectrumAnalyzer::bandEdges(s);
        int band = 0;
        while (edges[size_t(band) + 1] < frequency)
            ++band;
        // Bands narrower than a bin share it, so several may tie for the peak.
        QVERIFY2(frame.bands[band] >= peak - 1e-6f,
                 qPrintable(QStringLiteral("band %1 has %2, peak %3").arg(band).arg(frame.bands[band]).arg(peak)));
        QVERIFY(peak > 0.05f);
        // Far from the tone the spectrum is at the floor.
        const int far = frequency < 1000 ? 120 : 5;
        QVERIFY2(frame.bands[far] < 0.05f, qPrintable(QString::number(frame.bands[far])));
        for (float v : frame.bands)
            QVERIFY(v >= 0.0f && v <= 1.0f);
    }

    void silenceIsFloorAndAttackReleaseSmooth() {
        SpectrumSettings s;
        SpectrumAnalyzer analyzer(s, 44100);
        std::vector<float> silent(size_t(s.fftSize), 0.0f), tone(size_t(s.fftSize));
        for (int i = 0; i < s.fftSize; ++i)
            tone[size_t(i)] = float(0.5 * std::sin(2 * M_PI * 1000 * i / 44100.0));
        QCOMPARE(analyzer.analyze(silent.data()).bands[60], 0.0f);
        const auto edges = SpectrumAnalyzer::bandEdges(s);
        int band = 0;
        while (edges[size_t(band) + 1] < 1000)
            ++band;
        // Converged value first, then one frame from zero rises by 85 %.
        SpectrumAnalyzer steady(s, 44100);
        float target = 0;
        for (int i = 0; i < 40; ++i)
            target = steady.analyze(tone.data()).bands[band];
        const float risen = analyzer.analyze(tone.data()).bands[band];
        QVERIFY(qAbs(risen - 0.85f * target) < 0.01f);
        const float fallen = analyzer.analyze(silent.data()).bands[band];
        QVERIFY(qAbs(fallen - risen * 0.85f) < 0.01f);
    }

    void waveformOfSilenceThenNoise() {
        const QString path = silenceThenNoise(Format::wav, 2.0, 2.0);
        AnalysisTap tap;
        WaveformSummary last;
        connect(&tap, &AnalysisTap::waveformChanged, &tap, [&](WaveformSummary w) { last = w; });
        tap.open(path, {}, true);
        QTRY_VERIFY_WITH_TIMEOUT(last && std::all_of(last->filled.begin(), last->filled.end(), [](char c) { return c; }), 5000);
        const int n = last->size();
        QCOMPARE(n, AnalysisTap::bucketCount(4000000));
        for (int i = 0; i < n * 45 / 100; ++i)
            QVERIFY2(last->min[i] == 0.0f && last->max[i] == 0.0f, qPrintable(QString::number(i)));
        for (int i = n * 55 / 100; i < n; ++i)
            QVERIFY2(last->max[i] > 0.2f && last->min[i] < -0.2f, qPrintable(QString::number(i)));
    }

    // PCM blocks follow the position the player reports, and stop while it
    // is paused; a jump resyncs them.
    void pcmFollowsPosition() {
        const QString path = sine(Format::wav, 10.0, 1000);
        AnalysisTap tap;
        QList<PcmBlock> blocks;
        connect(&tap, &AnalysisTap::pcmBlock, &tap, [&](const PcmBlock& b) { blocks << b; });
        QSignalSpy frames(&tap, &AnalysisTap::spectrumFrame);
        tap.setActive(true);
        tap.open(path, {}, false);
        tap.follow(0, true);
        QTRY_VERIFY(blocks.size() > 5);
        QCOMPARE(blocks.first().channels, 2);
        QCOMPARE(blocks.first().sampleRate, 44100);
        QVERIFY(frames.count() > 0);
        tap.follow(6000000, true, true);
        QTest::qWait(100);
        const qint64 ts = blocks.last().timestampUs;
        QVERIFY2(ts >= 6000000 && ts < 6300000, qPrintable(QString::number(ts)));
        tap.follow(blocks.last().timestampUs, false);
        QTest::qWait(50);
        const qsizetype paused = blocks.size();
        QTest::qWait(150);
        QCOMPARE(blocks.size(), paused);
    }

    // A tap that is not needed (no consumer, the player paused, closed)
    // sleeps without waking at all; when needed again it starts where the
    // player is: no burst of what played meanwhile, no decoded samples from
    // before.
    void idleTapSleepsAndResumesAtThePosition_data() {
        QTest::addColumn<QString>("idle");
        QTest::newRow("no consumer") << "inactive";
        QTest::newRow("paused") << "paused";
        QTest::newRow("closed") << "closed";
        QTest::newRow("closed then reopened inactive") << "reopened";
    }
    void idleTapSleepsAndResumesAtThePosition() {
        QFETCH(QString, idle);
        const QString path = sine(Format::wav, 10.0, 1000);
        AnalysisTap tap;
        QList<PcmBlock> blocks;
        connect(&tap, &AnalysisTap::pcmBlock, &tap, [&](const PcmBlock& b) { blocks << b; });
        QSignalSpy frames(&tap, &AnalysisTap::spectrumFrame);

        // Opened and playing, but nobody consumes the feeds.
        tap.open(path, {}, false);
        tap.follow(0, true);
        QTest::qWait(200);
        QCOMPARE(tap.wakeCount(), quint64(0));
        QCOMPARE(tap.transformCount(), quint64(0));
        QVERIFY(blocks.isEmpty());

        tap.setActive(true);
        QTRY_VERIFY(tap.transformCount() > 5 && blocks.size() > 5);
        QTRY_VERIFY(frames.count() > 0);

        qint64 position = blockEndUs(blocks.last());
        if (idle == QLatin1String("inactive")) {
            tap.setActive(false);
        } else if (idle == QLatin1String("paused")) {
            tap.follow(position, false);
        } else {
            tap.close();
            if (idle == QLatin1String("reopened")) {
                tap.setActive(false);
                tap.open(path, {}, false);
                tap.follow(position, true);
            }
        }
        const auto asleep = settledCounts(tap);
        QTest::qWait(250);
        QCOMPARE(std::pair(tap.wakeCount(), tap.transformCount()), asleep);
        const qsizetype before = blocks.size();

        // The player went on by less than the tap's drift allowance: without
        // a resync the first block would replay the gap.
        position += 300000;
        if (idle == QLatin1String("closed"))
            tap.open(path, {}, false);
        tap.follow(position, true);
        tap.setActive(true);
        QTRY_VERIFY(blocks.size() > before + 2);
        const PcmBlock& first = blocks[before];
        QVERIFY2(first.timestampUs >= position && first.timestampUs < position + 200000,
                 qPrintable(QStringLiteral("%1 at %2").arg(first.timestampUs).arg(position)));
        QVERIFY2(blockEndUs(first) - first.timestampUs <= 100000,
                 qPrintable(QString::number(blockEndUs(first) - first.timestampUs)));
        QTRY_VERIFY(tap.transformCount() > asleep.second);
    }
};

QTEST_GUILESS_MAIN(TestAnalysisFeeds)
#include "test_analysis_feeds.moc"
