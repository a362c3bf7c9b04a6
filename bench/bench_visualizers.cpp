// Step plus geometry per display frame for each look at 1600 x 600 (dpr 1
// and 2), and the waveform strip at 1600 x 200 over 20,000 buckets.
#include "widgets/ui/spectrum/analyzer_painter.h"
#include "widgets/ui/spectrum/analyzer_state.h"
#include "widgets/ui/waveform/waveform_painter_item.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cmath>
#include <cstdio>

using Sonavell::SpectrumType;

namespace {

// 128 bins ranging 0.05 to 0.95, the pattern moving with t.
QVector<float> liveFrame(int t) {
    QVector<float> f(128);
    for (int i = 0; i < 128; ++i)
        f[i] = float(0.5 + 0.45 * std::sin(i * 0.21 + t * 0.37));
    return f;
}

// 1024 interleaved stereo frames with both channels equal.
QVector<float> liveBlock(int t) {
    QVector<float> s(2 * 1024);
    for (int i = 0; i < 1024; ++i)
        s[2 * i] = s[2 * i + 1] = float(0.3 * std::sin((i + t * 37) * 0.05));
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const double w = 1600, h = 600;
    const int frames = 300;
    const char* names[] = {"filledWave", "glowCurve", "bars", "peakHold", "dots", "oscilloscope", "waterfall"};
    // Milliseconds per frame, indexed by look in the same order as names.
    const double limits[] = {1.0, 1.5, 0.3, 0.3, 0.3, 0.3, 0.3};
    for (double dpr : {1.0, 2.0}) {
        // The cast relies on SpectrumType's values 0 to 6 matching the order of names and limits.
        for (int type = 0; type < 7; ++type) {
            // A fresh state per look and dpr, so smoothing and peaks never carry over from the
            // previous look.
            AnalyzerState state(128);
            state.setSmoothing(0.55);
            state.setType(SpectrumType(type));
            ColorMesh mesh;
            // The fringe shrinks with dpr, 0.5 at dpr 1 and 0.25 at dpr 2, while w and h stay
            // logical.
            mesh.setFringe(0.5 / dpr);
            const QColor c(0, 200, 180, 180);
            QElapsedTimer timer;
            qint64 ns = 0;
            for (int t = 0; t < frames; ++t) {
                state.feedSpectrum(liveFrame(t));
                state.feedPcm(liveBlock(t), 2);
                // Started after feeding, so only the step and the geometry or image build are
                // timed.
                timer.start();
                state.step();
                mesh.clear();
                // The glow and waterfall looks also build an image, and its cost is inside the
                // timing.
                QImage image;
                switch (SpectrumType(type)) {
                case SpectrumType::filledWave: AnalyzerPainter::filledWave(mesh, state.bars(), w, h, c, false); break;
                case SpectrumType::glowCurve:
                    image = AnalyzerPainter::glowImage(state.bars(), w, h, c, false);
                    AnalyzerPainter::glowStroke(mesh, state.bars(), w, h, c, false);
                    break;
                case SpectrumType::bars: AnalyzerPainter::bars(mesh, state.bars(), w, h, c, false); break;
                case SpectrumType::peakHold:
                    AnalyzerPainter::peakHold(mesh, state.bars(), state.peaks(), w, h, c, false);
                    break;
                case SpectrumType::dots: AnalyzerPainter::dots(mesh, state.bars(), w, h, c, false); break;
                case SpectrumType::oscilloscope:
                    AnalyzerPainter::oscilloscope(mesh, state.samples(), state.channels(), w, h, c, false);
                    break;
                case SpectrumType::waterfall: image = AnalyzerPainter::waterfallImage(state, c, false); break;
                }
                ns += timer.nsecsElapsed();
            }
            // Mean per frame, e.g. 90,000,000 ns over 300 frames is 0.3 ms.
            const double ms = double(ns) / frames / 1e6;
            std::printf("%-13s dpr %.0f  %.3f ms/frame (limit %.1f)  %s\n", names[type], dpr, ms, limits[type],
                        ms <= limits[type] ? "ok" : "OVER");
        }
    }
    // The oscilloscope on loud, bright material: every frame turns back, so
    // every joint is a rounded hairpin.
    for (double dpr : {1.0, 2.0}) {
        ColorMesh mesh;
        mesh.setFringe(0.5 / dpr);
        QVector<float> zigzag(2 * 1024);
        QElapsedTimer timer;
        qint64 ns = 0;
        int vertices = 0;
        for (int t = 0; t < frames; ++t) {
            for (int i = 0; i < 1024; ++i)
                zigzag[2 * i] = zigzag[2 * i + 1] = float((i + t) % 2 ? 0.9 : -0.9) * float(0.5 + 0.5 * std::sin(i * 0.01));
            timer.start();
            mesh.clear();
            AnalyzerPainter::oscilloscope(mesh, zigzag, 2, w, h, QColor(0, 200, 180, 180), false);
            ns += timer.nsecsElapsed();
            // The largest vertex count of any frame is what gets printed.
            vertices = std::max(vertices, mesh.vertexCount());
        }
        const double ms = double(ns) / frames / 1e6;
        std::printf("zig-zag scope dpr %.0f  %.3f ms/frame (limit 0.3)  %s  %d vertices\n", dpr, ms,
                    ms <= 0.3 ? "ok" : "OVER", vertices);
    }
    WaveformData data;
    const int n = 20000;
    data.min.resize(n);
    data.max.resize(n);
    data.filled = QByteArray(n, 1);
    for (int i = 0; i < n; ++i) {
        // An envelope of |sin| scaled to 0.8, mirrored into min.
        data.max[i] = float(std::abs(std::sin(i * 0.01)) * 0.8);
        data.min[i] = -data.max[i];
    }
    for (double b : {0.08, 1.0, 4.0}) {
        ColorMesh mesh;
        QElapsedTimer timer;
        qint64 ns = 0;
        for (int t = 0; t < frames; ++t) {
            timer.start();
            mesh.clear();
            // The position argument advances from 0 to 299/300 across the frames.
            WaveformPainterItem::build(mesh, &data, double(t) / frames, QColor(0, 200, 180), b, 1600, 200);
            ns += timer.nsecsElapsed();
        }
        const double ms = double(ns) / frames / 1e6;
        std::printf("waveform      b %.2f  %.3f ms/frame (limit 0.5)  %s\n", b, ms, ms <= 0.5 ? "ok" : "OVER");
    }
    // The limits are only printed; the exit status does not depend on them.
    return 0;
}
