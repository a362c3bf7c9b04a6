#include "widgets/ui/spectrum/analyzer_painter.h"

#include "widgets/ui/spectrum/analyzer_state.h"

#include <algorithm>
#include <cmath>

namespace {

const QColor dawGreen = QColor::fromRgba(0xFF00C853);
const QColor dawYellow = QColor::fromRgba(0xFFFFD600);
const QColor dawRed = QColor::fromRgba(0xFFF44336);

QColor withAlpha(QColor c, int a) {
    c.setAlpha(std::clamp(a, 0, 255));
    return c;
}

double mono(const QVector<float>& s, int channels, int f) {
    double sum = 0;
    for (int c = 0; c < channels; ++c)
        sum += s[f * channels + c];
    return sum / channels;
}

// Running-sum box blur of radius r along rows (step 1) or columns (step w),
// one pass, in place through a scratch line.
void boxBlur(std::vector<float>& buf, int w, int h, int r, bool horizontal, std::vector<float>& line) {
    const int len = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    const int stride = horizontal ? 1 : w;
    const float inv = 1.0f / float(2 * r + 1);
    line.resize(size_t(len));
    for (int l = 0; l < lines; ++l) {
        float* p = buf.data() + (horizontal ? l * w : l);
        for (int i = 0; i < len; ++i)
            line[size_t(i)] = p[i * stride];
        float acc = 0;
        for (int i = 0; i <= std::min(r, len - 1); ++i)
            acc += line[size_t(i)];
        for (int i = 0; i < len; ++i) {
            p[i * stride] = acc * inv;
            const int add = i + r + 1;
            const int sub = i - r;
            if (add < len)
                acc += line[size_t(add)];
            if (sub >= 0)
                acc -= line[size_t(sub)];
        }
    }
}

// Coverage of a round-capped stroke of half width `hw` stamped into an
// alpha buffer (maximum, so overlapping segments do not add up).
void stampStroke(std::vector<float>& buf, int w, int h, const std::vector<QPointF>& pts, double hw) {
    for (size_t s = 0; s + 1 < pts.size(); ++s) {
        const QPointF a = pts[s], b = pts[s + 1];
        const int x0 = std::max(int(std::floor(std::min(a.x(), b.x()) - hw - 1)), 0);
        const int x1 = std::min(int(std::ceil(std::max(a.x(), b.x()) + hw + 1)), w - 1);
        const int y0 = std::max(int(std::floor(std::min(a.y(), b.y()) - hw - 1)), 0);
        const int y1 = std::min(int(std::ceil(std::max(a.y(), b.y()) + hw + 1)), h - 1);
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double len2 = dx * dx + dy * dy;
        for (int y = y0; y <= y1; ++y) {
            float* row = buf.data() + y * w;
            const double py = y + 0.5;
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5;
                double t = len2 > 0 ? ((px - a.x()) * dx + (py - a.y()) * dy) / len2 : 0;
                t = std::clamp(t, 0.0, 1.0);
                const double ex = a.x() + dx * t - px, ey = a.y() + dy * t - py;
                const double cover = std::clamp(hw + 0.5 - std::sqrt(ex * ex + ey * ey), 0.0, 1.0);
                if (cover > row[x])
                    row[x] = float(cover);
            }
        }
    }
}

} // namespace

ColorRamp AnalyzerPainter::dawRamp(double h, int alpha) {
    return {{{0.0, withAlpha(dawGreen, alpha)},
             {0.5, withAlpha(dawGreen, alpha)},
             {0.7, withAlpha(dawYellow, alpha)},
             {0.88, withAlpha(dawRed, alpha)},
             {1.0, withAlpha(dawRed, alpha)}},
            h,
            0.0};
}

QColor AnalyzerPainter::dawStep(double v) { return v >= 0.85 ? dawRed : v >= 0.6 ? dawYellow : dawGreen; }

QColor AnalyzerPainter::towardsWhite(const QColor& c, double amount) {
    auto mix = [amount](int v) { return int(std::lround(v + (255 - v) * amount)); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()), c.alpha());
}

bool AnalyzerPainter::anyAbove(const std::vector<double>& v, double limit) {
    return std::any_of(v.begin(), v.end(), [limit](double x) { return x >= limit; });
}

AnalyzerPainter::Slot AnalyzerPainter::barSlot(int i, int n, double w) {
    const double slot = w / n;
    const double gap = std::clamp(0.2 * slot, 0.5, 2.0);
    return {i * slot + gap / 2, std::max(slot - gap, 0.5)};
}

void AnalyzerPainter::bars(ColorMesh& mesh, const std::vector<double>& bars, double w, double h, const QColor& c,
                           bool daw, int dawAlpha) {
    const int n = int(bars.size());
    if (w <= 0 || h <= 0 || n < 1)
        return;
    const ColorRamp ramp = daw ? dawRamp(h, dawAlpha) : ColorRamp::solid(c);
    for (int i = 0; i < n; ++i) {
        const double tall = bars[size_t(i)] * h;
        if (tall < 1.0)
            continue;
        const Slot s = barSlot(i, n, w);
        mesh.addRect(QRectF(s.x, h - tall, s.width, tall), ramp);
    }
}

void AnalyzerPainter::peakHold(ColorMesh& mesh, const std::vector<double>& bars, const std::vector<double>& peaks,
                               double w, double h, const QColor& c, bool daw) {
    const int n = int(bars.size());
    if (w <= 0 || h <= 0 || n < 1)
        return;
    AnalyzerPainter::bars(mesh, bars, w, h, withAlpha(c, 200), daw, 200);
    const QColor cap = towardsWhite(c, 0.45);
    for (int i = 0; i < n && i < int(peaks.size()); ++i) {
        const double p = peaks[size_t(i)];
        if (p <= 0.01)
            continue;
        const Slot s = barSlot(i, n, w);
        // Below 2 px of height the cap range is empty: the cap sits at the top.
        const double top = std::clamp(h - p * h, 0.0, std::max(h - 2.0, 0.0));
        mesh.addRect(QRectF(s.x, top, s.width, 2.0), ColorRamp::solid(daw ? dawStep(p) : cap));
    }
}

void AnalyzerPainter::dots(ColorMesh& mesh, const std::vector<double>& bars, double w, double h, const QColor& c,
                           bool daw) {
    const int n = int(bars.size());
    if (w <= 0 || h <= 0 || n < 1)
        return;
    const double slot = w / n;
    const double radius = std::max(0.4 * slot, 1.5);
    const ColorRamp ramp = daw ? dawRamp(h) : ColorRamp::solid(c);
    for (int i = 0; i < n; ++i) {
        const double v = bars[size_t(i)];
        if (v < 0.01)
            continue;
        const double y = h - v * h * 0.9;
        mesh.addDisc({i * slot + slot / 2, y}, radius, ramp.at(y));
    }
}

std::vector<QPointF> AnalyzerPainter::curve(const std::vector<double>& bars, double w, double h, double k) {
    const std::vector<double> v = AnalyzerState::smoothLows(bars);
    const int m = int(v.size());
    std::vector<QPointF> out;
    if (m < 2 || w <= 0 || h <= 0)
        return out;
    const double step = w / (m - 1);
    // A segment every ~2 px follows the cubic closely at any width.
    const int pieces = std::clamp(int(std::ceil(step / 2.0)), 1, 16);
    out.reserve(size_t((m - 1) * pieces + 1));
    QPointF prev(0, h - v[0] * h * k);
    out.push_back(prev);
    for (int i = 1; i < m; ++i) {
        const QPointF next(i * step, h - v[size_t(i)] * h * k);
        const double mid = (prev.x() + next.x()) / 2;
        const QPointF c1(mid, prev.y()), c2(mid, next.y());
        for (int s = 1; s <= pieces; ++s) {
            const double t = double(s) / pieces, u = 1 - t;
            const double x = u * u * u * prev.x() + 3 * u * u * t * c1.x() + 3 * u * t * t * c2.x() + t * t * t * next.x();
            const double y = u * u * u * prev.y() + 3 * u * u * t * c1.y() + 3 * u * t * t * c2.y() + t * t * t * next.y();
            out.emplace_back(x, y);
        }
        prev = next;
    }
    return out;
}

void AnalyzerPainter::filledWave(ColorMesh& mesh, const std::vector<double>& bars, double w, double h,
                                 const QColor& c, bool daw) {
    if (w <= 0 || h <= 0 || !anyAbove(bars, 0.001))
        return;
    const std::vector<QPointF> pts = curve(bars, w, h, 0.9);
    if (pts.size() < 2)
        return;
    // The outline runs from (0, H) to the first point and from the last to
    // (W, H); both are vertical, so the area under the curve is the fill.
    const ColorRamp fill = daw ? dawRamp(h, 150) : ColorRamp{{{0.0, withAlpha(c, 255)}, {1.0, withAlpha(c, 20)}}, 0, h};
    mesh.addArea(pts, h, fill);
    mesh.addStroke(pts, 1.5, daw ? dawRamp(h) : ColorRamp::solid(c));
}

void AnalyzerPainter::glowStroke(ColorMesh& mesh, const std::vector<double>& bars, double w, double h,
                                 const QColor& c, bool daw) {
    if (w <= 0 || h <= 0 || !anyAbove(bars, 0.001))
        return;
    const std::vector<QPointF> pts = curve(bars, w, h, 0.85);
    mesh.addStroke(pts, 1.6, daw ? dawRamp(h) : ColorRamp::solid(towardsWhite(c, 0.5)));
}

QImage AnalyzerPainter::glowImage(const std::vector<double>& bars, double w, double h, const QColor& c, bool daw) {
    if (w <= 0 || h <= 0 || !anyAbove(bars, 0.001))
        return {};
    const double k = 1.0 / glowScaleDown;
    const int bw = std::max(int(std::ceil(w * k)), 1);
    const int bh = std::max(int(std::ceil(h * k)), 1);
    std::vector<QPointF> pts = curve(bars, w, h, 0.85);
    for (QPointF& p : pts)
        p *= k;
    thread_local std::vector<float> wide, narrow, line;
    wide.assign(size_t(bw) * size_t(bh), 0.0f);
    narrow.assign(size_t(bw) * size_t(bh), 0.0f);
    stampStroke(wide, bw, bh, pts, 4.5 * k);
    stampStroke(narrow, bw, bh, pts, 2.0 * k);
    // Three box passes approximate the Gaussian: box width sqrt(4 sigma^2 + 1).
    auto radiusFor = [k](double sigma) {
        const double s = sigma * k;
        return std::max(int(std::lround((std::sqrt(4 * s * s + 1) - 1) / 2)), 1);
    };
    const int rWide = radiusFor(6.0), rNarrow = radiusFor(3.0);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(wide, bw, bh, rWide, true, line);
        boxBlur(wide, bw, bh, rWide, false, line);
        boxBlur(narrow, bw, bh, rNarrow, true, line);
        boxBlur(narrow, bw, bh, rNarrow, false, line);
    }
    QImage img(bw, bh, QImage::Format_RGBA8888_Premultiplied);
    const ColorRamp ramp = daw ? dawRamp(bh) : ColorRamp::solid(c);
    const double aWide = 55.0 / 255.0, aNarrow = 110.0 / 255.0;
    for (int y = 0; y < bh; ++y) {
        const QColor rc = ramp.at(y + 0.5);
        const float r = float(rc.redF()), g = float(rc.greenF()), b = float(rc.blueF());
        const float* pw = wide.data() + y * bw;
        const float* pn = narrow.data() + y * bw;
        uchar* out = img.scanLine(y);
        for (int x = 0; x < bw; ++x) {
            // The narrow stroke over the wide one, both in the same colour.
            const float a1 = float(aWide) * pw[x], a2 = float(aNarrow) * pn[x];
            const float a = a2 + a1 * (1.0f - a2);
            out[4 * x + 0] = uchar(std::lround(r * a * 255.0f));
            out[4 * x + 1] = uchar(std::lround(g * a * 255.0f));
            out[4 * x + 2] = uchar(std::lround(b * a * 255.0f));
            out[4 * x + 3] = uchar(std::lround(a * 255.0f));
        }
    }
    return img;
}

int AnalyzerPainter::trigger(const QVector<float>& samples, int channels) {
    if (channels <= 0)
        return 0;
    const int frames = int(samples.size()) / channels;
    for (int f = 1; f < frames / 2; ++f)
        if (mono(samples, channels, f - 1) <= 0 && mono(samples, channels, f) > 0)
            return f;
    return 0;
}

std::vector<QPointF> AnalyzerPainter::tracePoints(const QVector<float>& samples, int channels, double w, double h) {
    std::vector<QPointF> out;
    if (w <= 0 || h <= 0 || channels <= 0)
        return out;
    const int frames = int(samples.size()) / channels;
    if (frames < 2)
        return out;
    const int from = trigger(samples, channels);
    const int remaining = frames - from;
    if (remaining < 2)
        return out;
    out.reserve(size_t(remaining));
    for (int j = 0; j < remaining; ++j) {
        const double d = std::clamp(mono(samples, channels, from + j) * 3.5, -1.0, 1.0);
        out.emplace_back(w * j / (remaining - 1), h / 2 - d * h / 2);
    }
    return out;
}

void AnalyzerPainter::oscilloscope(ColorMesh& mesh, const QVector<float>& samples, int channels, double w, double h,
                                   const QColor& c, bool daw) {
    const std::vector<QPointF> pts = tracePoints(samples, channels, w, h);
    if (pts.size() < 2)
        return;
    const ColorRamp ramp = daw ? ColorRamp{{{0.0, dawRed},
                                            {0.075, dawYellow},
                                            {0.15, dawGreen},
                                            {0.85, dawGreen},
                                            {0.925, dawYellow},
                                            {1.0, dawRed}},
                                           0,
                                           h}
                               : ColorRamp::solid(c);
    mesh.addStroke(pts, 1.4, ramp);
}

QImage AnalyzerPainter::waterfallImage(const AnalyzerState& state, const QColor& c, bool daw) {
    const int rows = state.historyCount();
    if (rows == 0)
        return {};
    const int k = int(state.historyRow(rows - 1).size());
    QImage img(std::max(k, 1), rows, QImage::Format_RGBA8888_Premultiplied);
    img.fill(Qt::transparent);
    const double level = state.waterfallLevel();
    for (int j = 0; j < rows; ++j) {
        const std::vector<float>& row = state.historyRow(j);
        uchar* out = img.scanLine(rows - 1 - j);
        const int cols = std::min(k, int(row.size()));
        for (int col = 0; col < cols; ++col) {
            const double v = row[size_t(col)];
            const int a = std::clamp(int(std::lround(v * 255.0 * level)), 0, 255);
            if (a <= 2)
                continue;
            const QColor base = daw ? dawStep(v) : c;
            out[4 * col + 0] = uchar((base.red() * a + 127) / 255);
            out[4 * col + 1] = uchar((base.green() * a + 127) / 255);
            out[4 * col + 2] = uchar((base.blue() * a + 127) / 255);
            out[4 * col + 3] = uchar(a);
        }
    }
    return img;
}
