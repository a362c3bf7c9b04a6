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

// The halo buffer is mostly empty: a curve crosses each column once. The
// width is cut into tiles of `tileWidth` columns, and each tile records
// the rows that can hold anything once the strokes have been stamped and
// blurred; the passes touch only those rows and leave the rest at zero.
constexpr int tileWidth = 32;

struct Tile {
    int lo;
    int hi; // inclusive; lo > hi for a tile nothing reaches
};

// One box pass of radius r from `src` into `dst` (never the same buffer),
// inside the tiles' rows only. Reads outside them find zeros, which is
// what the blur would have left there.
void boxPass(const float* __restrict src, float* __restrict dst, int w, int h, int r, bool horizontal,
             const std::vector<Tile>& tiles, std::vector<float>& acc) {
    const float inv = 1.0f / float(2 * r + 1);
    for (size_t t = 0; t < tiles.size(); ++t) {
        const Tile& tile = tiles[t];
        const int x0 = int(t) * tileWidth, x1 = std::min(x0 + tileWidth, w);
        if (tile.lo > tile.hi)
            continue;
        if (horizontal) {
            for (int y = tile.lo; y <= tile.hi; ++y) {
                const float* __restrict s = src + size_t(y) * size_t(w);
                float* __restrict d = dst + size_t(y) * size_t(w);
                float sum = 0;
                for (int i = std::max(x0 - r, 0); i <= std::min(x0 + r, w - 1); ++i)
                    sum += s[i];
                for (int x = x0; x < x1; ++x) {
                    d[x] = sum * inv;
                    const float in = x + r + 1 < w ? s[x + r + 1] : 0.0f;
                    const float out = x - r >= 0 ? s[x - r] : 0.0f;
                    sum += in - out;
                }
            }
            continue;
        }
        const int n = x1 - x0;
        acc.assign(size_t(n), 0.0f);
        float* __restrict sum = acc.data();
        for (int i = std::max(tile.lo - r, 0); i <= std::min(tile.lo + r, h - 1); ++i) {
            const float* __restrict s = src + size_t(i) * size_t(w) + x0;
            for (int x = 0; x < n; ++x)
                sum[x] += s[x];
        }
        for (int y = tile.lo; y <= tile.hi; ++y) {
            float* __restrict d = dst + size_t(y) * size_t(w) + x0;
            for (int x = 0; x < n; ++x)
                d[x] = sum[x] * inv;
            const float* __restrict in = y + r + 1 < h ? src + size_t(y + r + 1) * size_t(w) + x0 : nullptr;
            const float* __restrict out = y - r >= 0 ? src + size_t(y - r) * size_t(w) + x0 : nullptr;
            if (in && out)
                for (int x = 0; x < n; ++x)
                    sum[x] += in[x] - out[x];
            else if (in)
                for (int x = 0; x < n; ++x)
                    sum[x] += in[x];
            else if (out)
                for (int x = 0; x < n; ++x)
                    sum[x] -= out[x];
        }
    }
}

// Three horizontal and three vertical box passes, ping-ponging through
// `scratch` (zero outside the tiles, like `buf`); the result ends in `buf`.
void blur3(std::vector<float>& buf, std::vector<float>& scratch, int w, int h, int r, const std::vector<Tile>& tiles,
           std::vector<float>& acc) {
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(buf.data(), scratch.data(), w, h, r, true, tiles, acc);
        boxPass(scratch.data(), buf.data(), w, h, r, false, tiles, acc);
    }
}

// The rows each tile needs for a polyline stamped `hw` wide and then blurred
// by three passes of radius r in both directions.
void tileRows(const std::vector<QPointF>& pts, int w, int h, double hw, int r, std::vector<Tile>& tiles) {
    tiles.assign(size_t((w + tileWidth - 1) / tileWidth), Tile{h, -1});
    // Anything reaches 3r + hw (+1 for the stamp's fringe) from its point;
    // the segment to the next point adds at most the spacing (under 2 px).
    const double reach = 3 * r + hw + 3;
    for (const QPointF& p : pts) {
        const int t0 = std::max(int(std::floor((p.x() - reach) / tileWidth)), 0);
        const int t1 = std::min(int(std::floor((p.x() + reach) / tileWidth)), int(tiles.size()) - 1);
        const int lo = std::max(int(std::floor(p.y() - reach)), 0);
        const int hi = std::min(int(std::ceil(p.y() + reach)), h - 1);
        for (int t = t0; t <= t1; ++t) {
            tiles[size_t(t)].lo = std::min(tiles[size_t(t)].lo, lo);
            tiles[size_t(t)].hi = std::max(tiles[size_t(t)].hi, hi);
        }
    }
}

// Coverage of a round-capped stroke of half width `hw` stamped into an
// alpha buffer (maximum, so overlapping segments do not add up). Only the
// rows a segment can touch are visited, each over the span of x where the
// capsule can reach it.
void stampStroke(std::vector<float>& buf, int w, int h, const std::vector<QPointF>& pts, double hw) {
    const float reach = float(hw) + 0.5f;
    for (size_t s = 0; s + 1 < pts.size(); ++s) {
        const float ax = float(pts[s].x()), ay = float(pts[s].y());
        const float bx = float(pts[s + 1].x()), by = float(pts[s + 1].y());
        const int x0 = std::max(int(std::floor(std::min(ax, bx) - reach)), 0);
        const int x1 = std::min(int(std::ceil(std::max(ax, bx) + reach)), w - 1);
        const int y0 = std::max(int(std::floor(std::min(ay, by) - reach)), 0);
        const int y1 = std::min(int(std::ceil(std::max(ay, by) + reach)), h - 1);
        const float dx = bx - ax, dy = by - ay;
        const float len2 = dx * dx + dy * dy;
        const float inv = len2 > 0 ? 1.0f / len2 : 0.0f;
        const float hw5 = float(hw) + 0.5f;
        for (int y = y0; y <= y1; ++y) {
            float* row = buf.data() + size_t(y) * size_t(w);
            const float py = float(y) + 0.5f;
            for (int x = x0; x <= x1; ++x) {
                const float px = float(x) + 0.5f;
                const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) * inv, 0.0f, 1.0f);
                const float ex = ax + dx * t - px, ey = ay + dy * t - py;
                const float d2 = ex * ex + ey * ey;
                if (d2 >= hw5 * hw5)
                    continue;
                const float cover = std::min(hw5 - std::sqrt(d2), 1.0f);
                if (cover > row[x])
                    row[x] = cover;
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
        mesh.addDisc({i * slot + slot / 2, y}, radius, daw ? ramp.at(y) : c);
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
    // The curve is flattened for full size; at a third of it every third
    // point (still under a pixel apart) traces the same line.
    const std::vector<QPointF> full = curve(bars, w, h, 0.85);
    thread_local std::vector<QPointF> pts;
    pts.clear();
    for (size_t i = 0; i < full.size(); i += glowScaleDown)
        pts.push_back(full[i] * k);
    if (pts.empty() || pts.back() != full.back() * k)
        pts.push_back(full.back() * k);
    // Buffers live across frames: a frame costs no allocation.
    thread_local std::vector<float> wide, narrow, scratch, acc;
    thread_local std::vector<Tile> tiles;
    const size_t cells = size_t(bw) * size_t(bh);
    wide.assign(cells, 0.0f);
    narrow.assign(cells, 0.0f);
    scratch.assign(cells, 0.0f);
    stampStroke(wide, bw, bh, pts, 4.5 * k);
    stampStroke(narrow, bw, bh, pts, 2.0 * k);
    // Three box passes approximate the Gaussian: box width sqrt(4 sigma^2 + 1).
    auto radiusFor = [k](double sigma) {
        const double s = sigma * k;
        return std::max(int(std::lround((std::sqrt(4 * s * s + 1) - 1) / 2)), 1);
    };
    const int rWide = radiusFor(6.0), rNarrow = radiusFor(3.0);
    // The wide stroke reaches furthest; its rows hold the narrow one too.
    tileRows(pts, bw, bh, 4.5 * k, std::max(rWide, rNarrow), tiles);
    blur3(wide, scratch, bw, bh, rWide, tiles, acc);
    blur3(narrow, scratch, bw, bh, rNarrow, tiles, acc);
    // Reuse last frame's image unless someone (an unuploaded texture) still
    // holds it.
    thread_local QImage img;
    if (img.size() != QSize(bw, bh) || !img.isDetached())
        img = QImage(bw, bh, QImage::Format_RGBA8888_Premultiplied);
    const ColorRamp ramp = daw ? dawRamp(bh) : ColorRamp::solid(c);
    const float aWide = 55.0f / 255.0f, aNarrow = 110.0f / 255.0f;
    for (int y = 0; y < bh; ++y) {
        const QColor rc = ramp.at(y + 0.5);
        const float r = float(rc.redF()) * 255.0f, g = float(rc.greenF()) * 255.0f, b = float(rc.blueF()) * 255.0f;
        const float* pw = wide.data() + size_t(y) * size_t(bw);
        const float* pn = narrow.data() + size_t(y) * size_t(bw);
        uchar* out = img.scanLine(y);
        for (int x = 0; x < bw; ++x) {
            // The narrow stroke over the wide one, both in the same colour.
            const float a1 = aWide * pw[x], a2 = aNarrow * pn[x];
            const float a = a2 + a1 * (1.0f - a2);
            out[4 * x + 0] = uchar(r * a + 0.5f);
            out[4 * x + 1] = uchar(g * a + 0.5f);
            out[4 * x + 2] = uchar(b * a + 0.5f);
            out[4 * x + 3] = uchar(a * 255.0f + 0.5f);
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
