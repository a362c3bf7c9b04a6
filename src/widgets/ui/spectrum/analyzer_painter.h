#pragma once

#include "widgets/ui/spectrum/color_mesh.h"

#include <QColor>
#include <QImage>
#include <QVector>

#include <vector>

class AnalyzerState;

// The seven looks of the spectrum analyzer as scene-graph geometry (or, for
// the waterfall and the glow, one texture). Everything is in logical pixels
// of a W x H area; nothing is drawn when either is 0.
class AnalyzerPainter {
public:
    struct Slot {
        double x;
        double width;
    };

    // 0xFF00C853 to 0.5, 0xFFFFD600 at 0.7, 0xFFF44336 from 0.88, bottom up.
    static ColorRamp dawRamp(double h, int alpha = 255);
    // The level colour of a single value: red from 0.85, yellow from 0.6.
    static QColor dawStep(double v);
    static QColor towardsWhite(const QColor& c, double amount);

    static Slot barSlot(int i, int n, double w);
    static void bars(ColorMesh& mesh, const std::vector<double>& bars, double w, double h, const QColor& c, bool daw,
                     int dawAlpha = 255);
    static void peakHold(ColorMesh& mesh, const std::vector<double>& bars, const std::vector<double>& peaks, double w,
                         double h, const QColor& c, bool daw);
    static void dots(ColorMesh& mesh, const std::vector<double>& bars, double w, double h, const QColor& c, bool daw);
    static void filledWave(ColorMesh& mesh, const std::vector<double>& bars, double w, double h, const QColor& c,
                           bool daw);
    // The crisp top stroke of the glow; the halo is glowImage().
    static void glowStroke(ColorMesh& mesh, const std::vector<double>& bars, double w, double h, const QColor& c,
                           bool daw);
    // The two blurred strokes of the glow, premultiplied, at 1/scaleDown of
    // the logical size; a null image when nothing is drawn.
    static QImage glowImage(const std::vector<double>& bars, double w, double h, const QColor& c, bool daw);
    static constexpr int glowScaleDown = 3;
    static void oscilloscope(ColorMesh& mesh, const QVector<float>& samples, int channels, double w, double h,
                             const QColor& c, bool daw);
    // One texel per history cell, newest row at the bottom; null when empty.
    static QImage waterfallImage(const AnalyzerState& state, const QColor& c, bool daw);

    // The smoothed curve of the two curve looks through the bar values,
    // flattened into short segments: point i at x = i W / (m - 1),
    // y = H - v H k, joined by cubics with both control points at the
    // pair's horizontal midpoint.
    static std::vector<QPointF> curve(const std::vector<double>& bars, double w, double h, double k);
    // The first rising zero crossing in the first half of the frames, else 0.
    static int trigger(const QVector<float>& samples, int channels);
    // The oscilloscope's polyline; empty when nothing is drawn.
    static std::vector<QPointF> tracePoints(const QVector<float>& samples, int channels, double w, double h);
    static bool anyAbove(const std::vector<double>& v, double limit);
};
