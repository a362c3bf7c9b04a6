/*
 * Qt Test cases that drive the visualiser's analyzer, meter and scope state classes frame by frame
 * and check the numbers they produce. The state cases feed spectrum frames or interleaved samples,
 * call step() once per display frame, and read back bars, peaks, levels, points or history rows. A
 * step() result of true means the frame needs a repaint, and settled() means further steps change
 * nothing. The painter cases call static AnalyzerPainter functions into a ColorMesh, QSGGeometry
 * or QImage and inspect vertices and pixels. The waveform cases turn a WaveformData summary into
 * columns with waveformColumns and waveformGroup.
 */
#include "widgets/ui/spectrum/analyzer_painter.h"
#include "widgets/ui/spectrum/analyzer_state.h"
#include "widgets/ui/spectrum/meter_state.h"
#include "widgets/ui/spectrum/scope_state.h"
#include "widgets/ui/waveform/waveform_columns.h"

#include <QSGGeometry>
#include <QtTest>

#include <cmath>

using Sonavell::SpectrumType;

namespace {

// Builds a spectrum frame of `length` zeros with one entry set; a negative index leaves every
// entry zero.
QVector<float> frameWith(int length, int index, float value) {
    QVector<float> f(length, 0.0f);
    if (index >= 0)
        f[index] = value;
    return f;
}

// Builds a waveform summary of n buckets, each spanning -amp..amp, with one filled flag byte per
// bucket, all set or all cleared.
WaveformData summary(int n, float amp, bool filled = true) {
    WaveformData d;
    d.min.fill(-amp, n);
    d.max.fill(amp, n);
    d.filled = QByteArray(n, filled ? 1 : 0);
    return d;
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows that its namesake
// fetches with QFETCH.
class TestVisualizerState : public QObject {
    Q_OBJECT
private slots:
    // Smoothing weighs the previous value: 0 -> 1 reaches 0.45, then 0.6975.
    void smoothingApproach() {
        AnalyzerState s(1);
        s.setSmoothing(0.55);
        s.setType(SpectrumType::bars);
        // Only one frame is fed, so the second step keeps smoothing toward that same held
        // spectrum.
        s.feedSpectrum(frameWith(1, 0, 1.0f));
        QVERIFY(s.step());
        // The first value is 0.55 * 0 + 0.45 * 1. The second, 0.55 * 0.45 + 0.45, is checked with
        // an explicit tolerance because the product carries rounding.
        QCOMPARE(s.bars()[0], 0.45);
        QVERIFY(s.step());
        QVERIFY(qAbs(s.bars()[0] - 0.6975) < 1e-12);
    }

    // A peak holds 55 frames, then falls 0.009 a frame; only peakHold
    // repaints for it.
    void peakHoldAndFall_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("repaints");
        QTest::newRow("peakHold") << int(SpectrumType::peakHold) << true;
        QTest::newRow("bars") << int(SpectrumType::bars) << false;
    }
    void peakHoldAndFall() {
        QFETCH(int, type);
        QFETCH(bool, repaints);
        AnalyzerState s(1);
        s.setType(SpectrumType(type));
        // With the default settings one step is enough to show the full 0.5 on both the bar and
        // the peak.
        s.feedSpectrum(frameWith(1, 0, 0.5f));
        QVERIFY(s.step());
        s.feedSpectrum(frameWith(1, 0, 0.0f));
        QVERIFY(s.step()); // the bar drops
        // The drop step plus these 54 quiet steps make up the hold, and the hold counter ends at
        // zero without asking for a repaint.
        for (int i = 0; i < 54; ++i) {
            QVERIFY(!s.step());
            QCOMPARE(s.peaks()[0], 0.5);
        }
        QCOMPARE(s.holds()[0], 0);
        // The next step starts the fall, 0.5 - 0.009 = 0.491; the bars type moves the peak without
        // reporting a repaint.
        QCOMPARE(s.step(), repaints);
        QVERIFY(qAbs(s.peaks()[0] - 0.491) < 1e-12);
    }

    // A held frame in peakHold stops repainting once the peaks stand still.
    void heldFrameRedraw_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("frames");
        // Spectrum types are named by their enum number, and every row runs 200 held steps.
        for (SpectrumType t : {SpectrumType::bars, SpectrumType::peakHold, SpectrumType::dots,
                               SpectrumType::filledWave, SpectrumType::glowCurve, SpectrumType::waterfall})
            QTest::newRow(qPrintable(QString::number(int(t)))) << int(t) << 200;
        QTest::newRow("oscilloscope") << int(SpectrumType::oscilloscope) << 200;
    }
    void heldFrameRedraw() {
        QFETCH(int, type);
        QFETCH(int, frames);
        AnalyzerState s(4);
        s.setType(SpectrumType(type));
        // Four magnitudes plus three stereo PCM frames, so every type, the oscilloscope included,
        // has data to hold.
        s.feedSpectrum({0.2f, 0.9f, 0.4f, 0.1f});
        s.feedPcm({0.1f, 0.1f, -0.1f, -0.1f, 0.2f, 0.2f}, 2);
        QVERIFY(s.step());
        int redraws = 0;
        // No new input is fed during these steps, so each true result is a repaint of an unchanged
        // frame.
        for (int i = 0; i < frames; ++i)
            redraws += s.step() ? 1 : 0;
        // The waterfall repaints until every row is the held one; everything
        // else at once stands still.
        if (SpectrumType(type) == SpectrumType::waterfall)
            QCOMPARE(redraws, AnalyzerState::historyRows - 1);
        else
            QCOMPARE(redraws, 0);
        // settled() has to agree with the quiet steps: nothing is left to animate.
        QVERIFY(s.settled());
        if (SpectrumType(type) == SpectrumType::oscilloscope) {
            // Fresh PCM makes the oscilloscope repaint again, which shows that the earlier
            // stillness came from the held frame and not from a dead state.
            s.feedPcm({0.3f, 0.3f, 0.1f, 0.1f}, 2);
            QVERIFY(s.step());
        }
    }

    // Before any spectrum: zero rows and a waterfall fade of 50 frames.
    void preSpectrumFade() {
        AnalyzerState s(8);
        s.setType(SpectrumType::waterfall);
        // Without a spectrum the waterfall still repaints for 50 steps while its fade level falls
        // to zero.
        for (int i = 0; i < 49; ++i)
            QVERIFY(s.step());
        QVERIFY(s.waterfallLevel() > 0);
        QVERIFY(s.step());
        QCOMPARE(s.waterfallLevel(), 0.0);
        QVERIFY(!s.step());
        // Each of the 51 steps pushed a history row, even the last one that reported no repaint,
        // and with no spectrum row 0 is all zeros.
        QCOMPARE(s.historyCount(), 51);
        QCOMPARE(s.historyRow(0), std::vector<float>(8, 0.0f));
    }

    // L magnitudes over n bars: groups of L div n, the largest one, clamped.
    void grouping_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("lit");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("bar");
        QTest::addColumn<double>("expected");
        // 256 magnitudes over 128 bars give pairs, so index 9 lands in bar 4 together with index
        // 8.
        QTest::newRow("L256 pairs") << 256 << 9 << 0.7f << 4 << 0.7;
        // With fewer magnitudes than bars each of the 100 fills one bar, and bars 100..127 stay
        // empty.
        QTest::newRow("L100 one each") << 100 << 99 << 0.3f << 99 << 0.3;
        QTest::newRow("L100 rest empty") << 100 << 99 << 0.3f << 100 << 0.0;
        QTest::newRow("clamp high") << 128 << 3 << 1.7f << 3 << 1.0;
        QTest::newRow("clamp low") << 128 << 3 << -0.5f << 3 << 0.0;
    }
    void grouping() {
        QFETCH(int, length);
        QFETCH(int, lit);
        QFETCH(float, value);
        QFETCH(int, bar);
        QFETCH(double, expected);
        AnalyzerState s(128);
        s.setType(SpectrumType::bars);
        s.feedSpectrum(frameWith(length, lit, value));
        // The default smoothing lets a single step show the full grouped value.
        s.step();
        QVERIFY(qAbs(s.bars()[size_t(bar)] - expected) < 1e-6);
    }

    // Radius 3 for 0..6, 2 for 7..19, 1 for 20..31, none from 32 (m 128).
    void smoothLowsRadius_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("radius");
        // For 128 values each row sits just on one side of a radius change.
        for (auto [i, r] : {std::pair{6, 3}, {7, 2}, {19, 2}, {20, 1}, {31, 1}, {32, 0}})
            QTest::newRow(qPrintable(QString::number(i))) << i << r;
    }
    void smoothLowsRadius() {
        QFETCH(int, index);
        QFETCH(int, radius);
        // A single spike: the smoothed value at `index` shows its weight.
        for (int off = 0; off <= 4; ++off) {
            std::vector<double> v(128, 0.0);
            v[size_t(index + off)] = 1.0;
            const double got = AnalyzerState::smoothLows(v)[size_t(index)];
            double want = off == 0 ? 1.0 : 0.0;
            if (radius > 0) {
                double total = 0;
                // Weights run 1 up to radius + 1 and back down, and neighbours below zero leave
                // the total. For radius 2 the total is 9 and offset 1 weighs 2/9.
                for (int o = -radius; o <= radius; ++o)
                    if (index + o >= 0)
                        total += radius - std::abs(o) + 1;
                want = off <= radius ? (radius - off + 1) / total : 0.0;
            }
            QVERIFY2(qAbs(got - want) < 1e-12, qPrintable(QStringLiteral("off %1: %2 vs %3").arg(off).arg(got).arg(want)));
        }
    }

    void smoothLowsShapes() {
        // 1-2-3-2-1 for radius 2 at index 10 of 128.
        std::vector<double> v(128, 0.0);
        for (int i = 8; i <= 12; ++i)
            v[size_t(i)] = i;
        // The weights 1, 2, 3, 2, 1 sum to 9.
        const double expected = (8 * 1 + 9 * 2 + 10 * 3 + 11 * 2 + 12 * 1) / 9.0;
        QCOMPARE(AnalyzerState::smoothLows(v)[10], expected);
        const std::vector<double> three{0.1, 0.9, 0.3};
        // Three values come back unchanged.
        QCOMPARE(AnalyzerState::smoothLows(three), three);
        // m 15: count 5, base round(0.375) = 0 -> 1: 0..4 smoothed with radius
        // round(1 - i/5) (1 for 0..2, 0 for 3, 4); index 5 never.
        std::vector<double> s(15, 0.0);
        s[1] = 1;
        s[6] = 1;
        const std::vector<double> out = AnalyzerState::smoothLows(s);
        // At index 0 with radius 1, index -1 drops out and the weights are 2 and 1 (total 3), so
        // the spike at 1 contributes 1/3.
        QCOMPARE(out[0], 1.0 / 3.0);
        // At index 2 with radius 1 the weights are 1, 2, 1 (total 4); the spike at 1 weighs 1,
        // giving 1/4.
        QCOMPARE(out[2], 1.0 / 4.0);
        // Radius 0 at index 4 copies the input, which is zero there.
        QCOMPARE(out[4], 0.0);
        // Index 5 is not smoothed, so the spike at 6 does not leak into it.
        QCOMPARE(out[5], 0.0);
        // Index 6 lies beyond the smoothed range and keeps its value.
        QCOMPARE(out[6], 1.0);
    }

    // Bars at 1280: x = 10 i + 1, 8 wide; under 1 px tall: not drawn.
    void barGeometry() {
        for (int i : {0, 1, 32, 127}) {
            // 1280 px over 128 bars gives a 10 px slot with a 1 px gap on each side of an 8 px
            // bar.
            const AnalyzerPainter::Slot s = AnalyzerPainter::barSlot(i, 128, 1280);
            QCOMPARE(s.x, 10.0 * i + 1);
            QCOMPARE(s.width, 8.0);
        }
        ColorMesh mesh;
        std::vector<double> bars(128, 0.0);
        bars[5] = 0.009; // 0.9 px of 100
        AnalyzerPainter::bars(mesh, bars, 1280, 100, Qt::white, false);
        QCOMPARE(mesh.vertexCount(), 0);
        // 0.01 of 100 px is exactly 1 px, which is drawn.
        bars[5] = 0.01;
        AnalyzerPainter::bars(mesh, bars, 1280, 100, Qt::white, false);
        QVERIFY(mesh.vertexCount() > 0);
        // The first call left the mesh empty, so every vertex here belongs to bar 5, whose slot is
        // 51..59.
        double lo = 1e9, hi = -1e9;
        for (const ColorMesh::Vertex& v : mesh.vertices()) {
            lo = std::min(lo, double(v.x));
            hi = std::max(hi, double(v.x));
        }
        QCOMPARE(lo, 50.5); // the fringe, half a pixel outside 51..59
        QCOMPARE(hi, 59.5);
    }

    // The geometry a mesh fills: room for every vertex and little more (the
    // spare vertices are drawn too, as degenerate transparent triangles);
    // a mesh that grows or shrinks by a few vertices a frame keeps its
    // buffer; one that shrinks far gives the room back.
    void meshGeometryRoom_data() {
        QTest::addColumn<QList<int>>("rects"); // rectangles per frame
        QTest::addColumn<int>("maxAllocations");
        QTest::newRow("a meter: six rects") << QList<int>{6} << 1;
        // Sixty frames, each one rect larger than the last: the geometry may grow, but at most
        // five times.
        QTest::newRow("bars growing a rect a frame") << [] {
            QList<int> l;
            for (int n = 100; n < 160; ++n)
                l << n;
            return l;
        }() << 5;
        QTest::newRow("flickering around one size") << QList<int>{40, 41, 40, 41, 40, 41, 40, 41} << 1;
        // A drop from 128 rects to 2 is large enough that the geometry shrinks, which is the
        // second allocation.
        QTest::newRow("a full analyzer, then a quiet one") << QList<int>{128, 2} << 2;
    }
    void meshGeometryRoom() {
        QFETCH(QList<int>, rects);
        QFETCH(int, maxAllocations);
        QSGGeometry geometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
        ColorMesh mesh;
        int allocations = 0;
        for (int n : rects) {
            // The mesh is rebuilt every frame while the same geometry is reused across frames.
            mesh.clear();
            for (int i = 0; i < n; ++i)
                mesh.addRect(QRectF(i * 4, 10, 3, 20), ColorRamp::solid(Qt::white));
            // A change in the geometry's vertex count is counted as a reallocation.
            const int before = geometry.vertexCount();
            mesh.copyTo(&geometry);
            if (geometry.vertexCount() != before)
                ++allocations;
            const int count = mesh.vertexCount();
            QVERIFY2(geometry.vertexCount() >= count, qPrintable(QString::number(n)));
            // The room stays below max(2 * count, count + 96) + 96, so growth has headroom but a
            // shrunken mesh cannot keep a large buffer.
            QVERIFY2(geometry.vertexCount() <= std::max(2 * count, count + 96) + 96, qPrintable(QString::number(n)));
            // The geometry holds whole triangles only.
            QCOMPARE(geometry.vertexCount() % 3, 0);
            const auto* v = static_cast<const ColorMesh::Vertex*>(geometry.vertexData());
            for (int i = 0; i < count; ++i)
                QVERIFY(v[i].x == mesh.vertices()[size_t(i)].x && v[i].a == mesh.vertices()[size_t(i)].a);
            // Spare vertices are zeroed, so their triangles collapse at the origin with no alpha.
            for (int i = count; i < geometry.vertexCount(); ++i)
                QVERIFY(v[i].a == 0 && v[i].x == 0 && v[i].y == 0);
        }
        QVERIFY2(allocations <= maxAllocations, qPrintable(QString::number(allocations)));
    }

    // Caps are 2 px: a full peak sits at H - 2, not above the top.
    void capClamp() {
        ColorMesh mesh;
        // With the fringe off, the vertices mark the cap's exact edges.
        mesh.setFringe(0);
        // With the bar at zero, the y range measured below comes from the cap alone.
        std::vector<double> bars(1, 0.0), peaks(1, 1.0);
        AnalyzerPainter::peakHold(mesh, bars, peaks, 10, 50, Qt::white, false);
        double top = 1e9, bottom = -1e9;
        for (const ColorMesh::Vertex& v : mesh.vertices()) {
            top = std::min(top, double(v.y));
            bottom = std::max(bottom, double(v.y));
        }
        // y grows downward, so a full peak's cap spans 0..2 inside the 50 px height.
        QCOMPARE(top, 0.0);
        QCOMPARE(bottom, 2.0);
    }

    void oscilloscopeTrigger_data() {
        QTest::addColumn<QVector<float>>("mono");
        QTest::addColumn<int>("trigger");
        // The mean goes from -0.2 to 0.3 at index 2, the first rise from at most zero to above
        // zero.
        QTest::newRow("rising at 2") << QVector<float>{0.5f, -0.2f, 0.3f, 0.4f, -0.1f, 0.2f} << 2;
        QTest::newRow("zero counts as below") << QVector<float>{0.0f, 0.1f, 0.2f, 0.3f} << 1;
        // The only rise, -0.1 to 0.3, is at index 4 of 6, in the second half, so the trace starts
        // at 0.
        QTest::newRow("only in second half") << QVector<float>{0.2f, 0.1f, 0.05f, -0.1f, 0.3f, 0.1f} << 0;
        QTest::newRow("never") << QVector<float>{-0.2f, -0.1f, -0.3f, -0.4f} << 0;
    }
    void oscilloscopeTrigger() {
        QFETCH(QVector<float>, mono);
        QFETCH(int, trigger);
        QVector<float> stereo;
        for (float v : mono)
            stereo << v + 0.1f << v - 0.1f; // the mean of the channels is v
        QCOMPARE(AnalyzerPainter::trigger(stereo, 2), trigger);
        const std::vector<QPointF> pts = AnalyzerPainter::tracePoints(stereo, 2, 100, 40);
        // The trace has one point per frame from the trigger onward, spread from x 0 to the full
        // width.
        QCOMPARE(int(pts.size()), mono.size() - trigger);
        QCOMPARE(pts.front().x(), 0.0);
        QCOMPARE(pts.back().x(), 100.0);
        // Samples are scaled by 3.5, clamped to ±1 and mapped around the middle of the 40 px
        // height. For "rising at 2", 0.3 * 3.5 = 1.05 clamps to 1, so y = 0.
        const double d = std::clamp(mono[trigger] * 3.5, -1.0, 1.0);
        QVERIFY(qAbs(pts.front().y() - (20 - d * 20)) < 1e-5);
        QVERIFY(AnalyzerPainter::tracePoints({0.5f, 0.5f}, 2, 100, 40).empty()); // one frame
        // Zero channels give no trace.
        QVERIFY(AnalyzerPainter::tracePoints(stereo, 0, 100, 40).empty());
    }

    // Waterfall texels: newest row at the bottom, alpha <= 2 left out.
    void waterfallCells() {
        AnalyzerState s(4);
        s.setType(SpectrumType::waterfall);
        // 0.005 * 255 = 1.275 rounds to alpha 1, which falls under the cutoff.
        s.feedSpectrum({1.0f, 0.005f, 0.5f, 0.0f});
        s.step();
        QImage one = AnalyzerPainter::waterfallImage(s, QColor(255, 0, 0), false);
        QCOMPARE(one.size(), QSize(4, 1)); // one row: stretched over the full height
        s.feedSpectrum({0.0f, 0.0f, 0.0f, 0.8f});
        s.step();
        const QImage img = AnalyzerPainter::waterfallImage(s, QColor(255, 0, 0), false);
        QCOMPARE(img.size(), QSize(4, 2));
        QCOMPARE(qAlpha(img.pixel(3, 1)), 204); // newest at the bottom
        QCOMPARE(qAlpha(img.pixel(0, 0)), 255);
        QCOMPARE(qAlpha(img.pixel(1, 0)), 0);   // round(0.005 * 255) = 1
        // 0.5 * 255 = 127.5 rounds up to 128.
        QCOMPARE(qAlpha(img.pixel(2, 0)), 128);
        // With the flag set the colour follows the level instead of the base colour; each channel
        // is compared within 2.
        const QImage daw = AnalyzerPainter::waterfallImage(s, QColor(255, 0, 0), true);
        auto near = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
        };
        QVERIFY(near(daw.pixelColor(0, 0), QColor::fromRgba(0xFFF44336))); // 1.0: red
        QVERIFY(near(daw.pixelColor(2, 0), QColor::fromRgba(0xFF00C853))); // 0.5: green
    }

    // ------------------------------------------------------------- meter
    void meterInput_data() {
        QTest::addColumn<QVector<float>>("samples");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::newRow("stereo") << QVector<float>{0.2f, -0.6f, -0.4f, 0.1f} << 2 << 0.4 << 0.6;
        // One channel feeds both sides, and the level is the largest magnitude, 0.5.
        QTest::newRow("mono on both") << QVector<float>{0.3f, -0.5f} << 1 << 0.5 << 0.5;
        // Only the first two of three channels are read: left is max(0.1, 0.3) = 0.3 and right is
        // max(0.2, 0.1) = 0.2.
        QTest::newRow("three channels") << QVector<float>{0.1f, 0.2f, 0.9f, 0.3f, 0.1f, 0.9f} << 3 << 0.3 << 0.2;
        QTest::newRow("clamped") << QVector<float>{1.5f, -2.0f} << 2 << 1.0 << 1.0;
        QTest::newRow("empty") << QVector<float>{} << 2 << 0.0 << 0.0;
        QTest::newRow("no channels") << QVector<float>{0.5f} << 0 << 0.0 << 0.0;
    }
    void meterInput() {
        QFETCH(QVector<float>, samples);
        QFETCH(int, channels);
        QFETCH(double, left);
        QFETCH(double, right);
        MeterState m;
        // feed takes the sample count across all channels, plus the channel count.
        m.feed(samples.constData(), int(samples.size()), channels);
        m.step();
        QVERIFY(qAbs(m.left().level - left) < 1e-6);
        QVERIFY(qAbs(m.right().level - right) < 1e-6);
        // By the end of the step the input has already fallen once by 0.004, floored at zero.
        QVERIFY(qAbs(m.left().input - std::max(left - 0.004, 0.0)) < 1e-6);
    }

    void meterSilenceDecay() {
        MeterState m;
        const QVector<float> loud{0.8f, 0.8f};
        m.feed(loud.constData(), 2, 2);
        m.step();
        const QVector<float> silence(64, 0.0f);
        // A silent block does not drop the level to zero; the level falls 0.018 a step and the
        // peak 0.004.
        m.feed(silence.constData(), 64, 2);
        QVERIFY(m.step());
        QVERIFY(qAbs(m.left().level - (0.8 - 0.018)) < 1e-6);
        QVERIFY(qAbs(m.right().peak - (0.8 - 0.004)) < 1e-6);
        QVERIFY(m.step());
        QVERIFY(qAbs(m.left().level - (0.8 - 2 * 0.018)) < 1e-6);
        QVERIFY(qAbs(m.left().peak - (0.8 - 2 * 0.004)) < 1e-6);
        // 0.8 / 0.004 = 200 steps bring the peak to zero, well within 400.
        for (int i = 0; i < 400; ++i)
            m.step();
        QVERIFY(m.settled());
        QVERIFY(!m.step());
    }

    // Two blocks within one frame: the louder one counts, not the last one.
    void meterTwoBlocksOneFrame() {
        MeterState m;
        const QVector<float> loud{0.9f, 0.7f}, quiet{0.1f, 0.1f};
        m.feed(loud.constData(), 2, 2);
        m.feed(quiet.constData(), 2, 2);
        // Blocks fed between two steps are combined by their maximum.
        m.step();
        QVERIFY(qAbs(m.left().level - 0.9) < 1e-6);
        QVERIFY(qAbs(m.right().level - 0.7) < 1e-6);
    }

    // A steady signal holds a steady level and peak line: blocks of the
    // same peak (or one a hair lower) move nothing after the first frame,
    // nor does one frame that falls between two late blocks; a falling
    // signal takes the level down no further than its own peak.
    void meterSteadyLevel_data() {
        QTest::addColumn<QList<double>>("blocks"); // one per frame; < 0: no block that frame
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("peak");
        QTest::addColumn<bool>("lastMoved");
        QTest::newRow("same peak") << QList<double>{0.5, 0.5, 0.5, 0.5} << 0.5 << 0.5 << false;
        // Each block is within one fall step of the last, so the level and peak land on it
        // exactly, and that counts as a move.
        QTest::newRow("a hair lower") << QList<double>{0.5, 0.49999, 0.49998} << 0.49998 << 0.49998 << true;
        // A single frame with no block leaves the input where it was, so nothing moves.
        QTest::newRow("one frame without a block") << QList<double>{0.5, 0.5, -1.0} << 0.5 << 0.5 << false;
        // The input has fallen once (0.004): both stop on it.
        QTest::newRow("two frames without a block") << QList<double>{0.5, 0.5, -1.0, -1.0} << 0.5 - 0.004
                                                    << 0.5 - 0.004 << true;
        // 0.49 is within one 0.018 step of 0.5, so the level stops on it, while the peak line
        // falls its 0.004.
        QTest::newRow("falls to the input") << QList<double>{0.5, 0.49} << 0.49 << 0.5 - 0.004 << true;
        // 0.2 is far below, so the level drops one 0.018 step and the peak one 0.004 step.
        QTest::newRow("falls a step") << QList<double>{0.5, 0.2} << 0.5 - 0.018 << 0.5 - 0.004 << true;
    }
    void meterSteadyLevel() {
        QFETCH(QList<double>, blocks);
        QFETCH(double, level);
        QFETCH(double, peak);
        QFETCH(bool, lastMoved);
        MeterState m;
        bool moved = false;
        for (const double b : blocks) {
            if (b >= 0) {
                const QVector<float> block{float(b), float(b)};
                m.feed(block.constData(), 2, 2);
            }
            // Only the last frame's result is compared.
            moved = m.step();
        }
        QVERIFY2(qAbs(m.left().level - level) < 1e-6, qPrintable(QString::number(m.left().level)));
        QVERIFY2(qAbs(m.left().peak - peak) < 1e-6, qPrintable(QString::number(m.left().peak)));
        QCOMPARE(moved, lastMoved);
    }

    // A full cloud of one point (silence) that gets more of the same has
    // not moved; a different point, or a cloud still filling, has.
    void scopeCloudMoved() {
        ScopeState s;
        s.setPlaying(true);
        const QVector<float> silence(2 * 300, 0.0f);
        s.feed(silence.constData(), int(silence.size()), 2);
        // 300 frames, under 440, keep every frame as a point.
        QVERIFY(s.takeCloudMoved());
        for (int i = 0; i < 3; ++i)
            s.feed(silence.constData(), int(silence.size()), 2);
        // Four feeds of 300 points have filled the cloud to 900.
        QVERIFY(s.takeCloudMoved()); // filled up to 900 on the way
        s.feed(silence.constData(), int(silence.size()), 2);
        // The cloud was already full of silence, so more silence does not change it.
        QVERIFY(!s.takeCloudMoved());
        const QVector<float> click{0.5f, 0.1f};
        s.feed(click.constData(), 2, 2);
        QVERIFY(s.takeCloudMoved());
    }

    // ------------------------------------------------------------- scope
    void scopePoints_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("points");
        // Blocks under 440 frames keep every frame, from 440 every second frame, and from 660
        // every third. 659 frames at a stride of 2 give 330 points.
        QTest::newRow("439") << 439 << 439;
        QTest::newRow("440") << 440 << 220;
        QTest::newRow("659") << 659 << 330;
        QTest::newRow("660") << 660 << 220;
    }
    void scopePoints() {
        QFETCH(int, frames);
        QFETCH(int, points);
        ScopeState s;
        QVector<float> block(frames * 2, 0.25f);
        s.feed(block.constData(), int(block.size()), 2);
        QCOMPARE(s.count(), points);
        QCOMPARE(s.writeIndex(), points % ScopeState::ringSize);
    }

    void scopeMono() {
        ScopeState s;
        const QVector<float> mono{0.5f, 0.2f, -0.1f};
        s.feed(mono.constData(), 3, 1);
        QCOMPARE(s.correlation(), 1.0);
        QCOMPARE(s.count(), 0);
    }

    void scopeAntiphase() {
        ScopeState s;
        QVector<float> block;
        for (int f = 0; f < 100; ++f) {
            const float l = std::sin(f * 0.3f) * 0.5f;
            block << l << -l;
        }
        s.feed(block.constData(), int(block.size()), 2);
        // The correlation moves a quarter of the way toward the block's -1 each feed: 0 gives
        // -0.25, then -0.25 * 0.75 - 0.25 = -0.4375.
        QCOMPARE(s.correlation(), -0.25);
        s.feed(block.constData(), int(block.size()), 2);
        QCOMPARE(s.correlation(), -0.4375);
        for (int i = 0; i < 10; ++i)
            QVERIFY(qAbs(s.mid(i)) < 1e-6); // on the horizontal axis
        // -0.4375 is below the -0.1 threshold, so the colour is the red one whatever the base.
        QCOMPARE(ScopeState::correlationColor(s.correlation(), Qt::white), QColor::fromRgba(0xFFEF5350));
    }

    void scopeColourThresholds_data() {
        QTest::addColumn<double>("correlation");
        QTest::addColumn<QColor>("color");
        const QColor base(10, 20, 30);
        // Below -0.1 the colour is red, from -0.1 up to 0.35 it is green, and from 0.35 on it is
        // the given base colour.
        QTest::newRow("-0.11 red") << -0.11 << QColor::fromRgba(0xFFEF5350);
        QTest::newRow("-0.1 green") << -0.1 << QColor::fromRgba(0xFF66BB6A);
        QTest::newRow("0.349 green") << 0.349 << QColor::fromRgba(0xFF66BB6A);
        QTest::newRow("0.35 base") << 0.35 << base;
    }
    void scopeColourThresholds() {
        QFETCH(double, correlation);
        QFETCH(QColor, color);
        QCOMPARE(ScopeState::correlationColor(correlation, QColor(10, 20, 30)), color);
    }

    void scopePauseDrains() {
        ScopeState s;
        QVector<float> block(439 * 2);
        for (int f = 0; f < 439; ++f)
            block[2 * f] = block[2 * f + 1] = std::sin(f * 0.1f);
        for (int i = 0; i < 3; ++i)
            s.feed(block.constData(), int(block.size()), 2);
        // 3 * 439 = 1317 points are fed, but the count stops at 900.
        QCOMPARE(s.count(), 900);
        s.setPlaying(true);
        QVERIFY(s.step()); // the blocks above
        QVERIFY(!s.step());
        s.setPlaying(false);
        const double start = s.correlation();
        // While paused, each step drops 30 points and scales the correlation by 0.92, so 900 / 30
        // = 30 steps empty the cloud.
        for (int i = 1; i <= 30; ++i) {
            QVERIFY(s.step());
            QCOMPARE(s.count(), 900 - 30 * i);
        }
        QVERIFY(qAbs(s.correlation() - start * std::pow(0.92, 30)) < 1e-9);
        QVERIFY(s.settled());
        QVERIFY(!s.step());
        QVERIFY(s.correlation() > 0); // the bar stays at its last length
    }

    // ------------------------------------------------------------- waveform
    void waveformGroups_data() {
        QTest::addColumn<double>("b");
        QTest::addColumn<int>("g");
        QTest::newRow("0.25") << 0.25 << 4;
        // Each row fits round(1 / b) with a minimum of 1: 1/0.4 = 2.5 rounds to 3.
        QTest::newRow("0.4") << 0.4 << 3; // round(2.5) away from zero
        // 1/2.5 rounds to 0, and the group never goes below one bucket.
        QTest::newRow("2.5") << 2.5 << 1;
    }
    void waveformGroups() {
        QFETCH(double, b);
        QFETCH(int, g);
        QCOMPARE(waveformGroup(b), g);
        // b is the pixel width of one bucket; buckets are merged in groups of g, so neighbouring
        // columns sit g * b px apart.
        const std::vector<WaveformColumn> cols = waveformColumns(summary(1000, 0.5f), 0.5, 200, b);
        QVERIFY(cols.size() >= 2);
        QCOMPARE(cols[1].x - cols[0].x, g * b);
    }

    void waveformRange_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("firstX");
        QTest::addColumn<double>("lastX");
        // 100 buckets of 2 px in a 200 px strip, g 1; one bucket beyond
        // each visible end, none before the first or after the last.
        QTest::newRow("0: starts at the playhead") << 0.0 << 101.0 << 203.0;
        QTest::newRow("0.5: fills the strip") << 0.5 << 1.0 << 199.0;
        // At progress 1 the last bucket ends at the playhead, and x -1 is the one bucket before
        // the left edge.
        QTest::newRow("1: ends at the playhead") << 1.0 << -1.0 << 99.0;
    }
    void waveformRange() {
        QFETCH(double, progress);
        QFETCH(double, firstX);
        QFETCH(double, lastX);
        const std::vector<WaveformColumn> cols = waveformColumns(summary(100, 0.5f), progress, 200, 2.0);
        QVERIFY(!cols.empty());
        QCOMPARE(cols.front().x, firstX);
        QCOMPARE(cols.back().x, lastX);
        // Every bucket spans ±0.5, so after normalising to the loudest the peak reads 1.
        QCOMPARE(cols.front().peak, 1.0);
    }

    void waveformValues() {
        WaveformData d = summary(4, 0.5f);
        d.filled[1] = 0;
        d.max[2] = 0.25f;
        d.min[2] = -0.1f;
        d.min[1] = -0.9f; // unfilled: ignored in the normalisation too
        // Four buckets of 1 px in an 8 px strip at progress 0.5 fit entirely, one column each.
        const std::vector<WaveformColumn> cols = waveformColumns(d, 0.5, 8, 1.0);
        QCOMPARE(int(cols.size()), 4);
        QCOMPARE(cols[1].peak, 0.0);
        QCOMPARE(cols[1].rms, 0.0);
        QCOMPARE(cols[0].peak, 1.0);
        // Bucket 2's largest magnitude, 0.25, is halved by the 0.5 normalisation.
        QCOMPARE(cols[2].peak, 0.5);
        // The rms of min and max is sqrt((0.01 + 0.0625) / 2) ≈ 0.19, which is about 0.38 after
        // dividing by 0.5.
        QVERIFY(qAbs(cols[2].rms - std::sqrt((0.01 + 0.0625) / 2) / 0.5) < 1e-6);
        // Silent: flat, not scaled up.
        const std::vector<WaveformColumn> quiet = waveformColumns(summary(4, 0.0005f), 0.5, 8, 1.0);
        // The peak keeps its raw 0.0005 instead of being normalised to 1.
        QVERIFY(qAbs(quiet[0].peak - 0.0005) < 1e-9);
    }

    void waveformBounded() {
        const WaveformData d = summary(20000, 0.5f);
        for (double b : {0.05, 0.25, 1.0, 2.5}) {
            for (double p : {0.0, 0.3, 1.0}) {
                const size_t cols = waveformColumns(d, p, 1600, b).size();
                const int g = waveformGroup(b);
                // The columns stay within the strip's groups plus a few at the ends. At b 0.05, g
                // is 20, so 1600 / 0.05 / 20 + 5 = 1605.
                QVERIFY2(double(cols) <= 1600 / b / g + 2 + 1 + 2 * 1, qPrintable(QString::number(cols)));
                QVERIFY(double(cols) <= 1600 / b + 2 * g + 1);
            }
        }
        // A zero, NaN or negative bucket width, or an empty summary, gives no columns.
        QVERIFY(waveformColumns(d, 0.5, 1600, 0.0).empty());
        QVERIFY(waveformColumns(d, 0.5, 1600, std::nan("")).empty());
        QVERIFY(waveformColumns(d, 0.5, 1600, -1.0).empty());
        QVERIFY(waveformColumns(WaveformData{}, 0.5, 1600, 1.0).empty());
    }
};

// Runs the tests with a core application only, and the moc include supplies the Q_OBJECT code for
// the class defined in this file.
QTEST_GUILESS_MAIN(TestVisualizerState)
#include "test_visualizer_state.moc"
